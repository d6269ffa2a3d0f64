// The HTTP listener on 127.0.0.1: one session per connection reading a request, handing
// it to the worker pool (queries block), and writing the answer; one write in flight.
#pragma once
#include "app.hpp"
#include "realtime.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace norvane {

// Starts accepting on 127.0.0.1:port; throws when the port cannot be bound.
void start_http_server(boost::asio::io_context& ioc, boost::asio::thread_pool& workers, App& app, Hub& hub);

}  // namespace norvane
