// Beast HTTP sessions with do_x / on_x steps. Handlers run on the worker pool; their
// answers come back to the connection's strand for writing.
#include "http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "util.hpp"

#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

namespace norvane {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool expected_ending(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
         ec == asio::error::connection_reset || ec == beast::error::timeout || ec == asio::error::eof;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, App& app, asio::thread_pool& workers, Hub& hub)
      : stream_(std::move(socket)), app_(app), workers_(workers), hub_(hub) {}

  void run() {
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
  }

 private:
  void do_read() {
    parser_.emplace();
    parser_->header_limit(64 * 1024);
    parser_->body_limit(app_.config().max_upload_bytes);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    // A declared length over the largest limit is refused while reading the header.
    if (ec == http::error::body_limit) return send_too_large();
    if (ec) return do_close(ec);
    // Uploads may be large; everything else is small JSON.
    std::string target(parser_->get().target());
    std::size_t limit = target.rfind("/storage/v1/object", 0) == 0 ? app_.config().max_upload_bytes
                        : target.rfind("/functions/v1/", 0) == 0   ? app_.config().max_function_bytes
                                                                    : app_.config().max_body_bytes;
    auto length = parser_->content_length();
    if (length && *length > limit) return send_too_large();
    parser_->body_limit(limit);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::body_limit) return send_too_large();
    if (ec) return do_close(ec);
    if (beast::websocket::is_upgrade(parser_->get())) return upgrade();
    auto req = std::make_shared<Request>(parser_->release());
    auto self = shared_from_this();
    asio::post(workers_, [self, req] {
      Response res = handle_request(self->app_, *req);
      // The stream (and its timer) belongs to the connection's strand.
      asio::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable {
        self->do_write(std::move(res));
      });
    });
  }

  // The realtime endpoint: the publishable key comes as the apikey query parameter,
  // because a browser cannot set headers on a WebSocket.
  void upgrade() {
    Request req = parser_->release();
    std::string target(req.target());
    auto q = target.find('?');
    std::string path = target.substr(0, q), key;
    if (q != std::string::npos) {
      for (const auto& [k, v] : parse_query(target.substr(q + 1))) {
        if (k == "apikey") key = v;
      }
    }
    if (key.empty()) {
      auto h = req.find("apikey");
      if (h != req.end()) key = std::string(h->value());
    }
    if (path != "/realtime/v1/websocket") {
      return do_write(error_response(req, ApiError(404, "NOT_FOUND", "No route for " + path)));
    }
    if (!constant_time_equal(key, app_.config().publishable_key)) {
      return do_write(error_response(req, ApiError(401, "PGRST000", key.empty() ? "No API key found in request" : "Invalid API key")));
    }
    beast::get_lowest_layer(stream_).expires_never();
    start_realtime_session(stream_.release_socket(), std::move(req), app_, hub_);
  }

  // The rest of the body is not read: the answer closes the connection.
  void send_too_large() {
    Request head;
    head.version(parser_->get().version());
    Response r = json_response(head, 413, render_error_json(ApiError(413, "PGRST413", "Payload Too Large")));
    r.set(http::field::access_control_allow_origin, "*");
    r.keep_alive(false);
    draining_ = true;
    do_write(std::move(r));
  }

  void do_write(Response res) {
    // Clients judge their clock against the server's: queued edits are stamped in server time.
    res.set(http::field::date, http_date(std::chrono::system_clock::now()));
    res_ = std::make_shared<Response>(std::move(res));
    res_->prepare_payload();
    stream_.expires_after(std::chrono::seconds(60));
    http::async_write(stream_, *res_, beast::bind_front_handler(&HttpSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) return do_close(ec);
    bool close = res_->need_eof();
    res_.reset();
    if (draining_) return do_drain();
    if (close) return do_close({});
    do_read();
  }

  // After refusing an oversized body the rest of it is read and dropped (for a while), so
  // that closing does not reset the connection before the client has read the answer.
  void do_drain() {
    stream_.expires_after(std::chrono::seconds(10));
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->do_drain();
    });
  }

  void do_close(beast::error_code ec) {
    if (ec && !expected_ending(ec)) {
      // Malformed requests and the like: nothing to answer on a broken stream.
    }
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> res_;
  bool draining_ = false;
  std::array<char, 65536> scratch_{};
  App& app_;
  asio::thread_pool& workers_;
  Hub& hub_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, tcp::endpoint ep, App& app, asio::thread_pool& workers, Hub& hub)
      : ioc_(ioc), acceptor_(asio::make_strand(ioc)), app_(app), workers_(workers), hub_(hub) {
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }
  void do_accept() {
    acceptor_.async_accept(asio::make_strand(ioc_),
                           beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
  }

 private:
  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      socket.set_option(tcp::no_delay(true));
      std::make_shared<HttpSession>(std::move(socket), app_, workers_, hub_)->run();
    }
    if (ec != asio::error::operation_aborted) do_accept();
  }
  asio::io_context& ioc_;
  tcp::acceptor acceptor_;
  App& app_;
  asio::thread_pool& workers_;
  Hub& hub_;
};

}  // namespace

void start_http_server(asio::io_context& ioc, asio::thread_pool& workers, App& app, Hub& hub) {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), app.config().port);
  std::make_shared<Listener>(ioc, ep, app, workers, hub)->do_accept();
}

}  // namespace norvane
