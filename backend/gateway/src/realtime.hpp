// Realtime change feeds over the Phoenix channel protocol: WebSocket sessions holding
// joined channels with postgres_changes bindings, the hub of live sessions, and the
// dispatcher that turns committed row changes (LISTEN) into messages for the
// subscribers whose bindings match and who may see the row.
#pragma once
#include "app.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvane {

class WsSession;

// Live sessions; the list is copied under the lock and sent to after releasing it.
class Hub {
 public:
  void join(const std::shared_ptr<WsSession>& s);
  void leave(const WsSession* s);
  std::vector<std::shared_ptr<WsSession>> snapshot();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<WsSession>> sessions_;
};

// Upgrades an HTTP request on `socket` to a realtime session (the key was checked).
void start_realtime_session(boost::asio::ip::tcp::socket socket, Request req, App& app, Hub& hub);

// Listens for change notifications and fans them out; runs on its own thread.
class ChangeDispatcher {
 public:
  ChangeDispatcher(App& app, Hub& hub);
  ~ChangeDispatcher();
  void start();

 private:
  void run();
  void dispatch(const std::string& payload);
  App& app_;
  Hub& hub_;
  std::thread thread_;
  bool stopping_ = false;
};

}  // namespace norvane
