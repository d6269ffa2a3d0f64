// norvane-backend: command line, the JWT secret of the data folder, and the event loop.
#include "app.hpp"
#include "http_server.hpp"
#include "util.hpp"

#include <boost/asio/signal_set.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

void usage() {
  std::cerr << "usage: norvane-backend --data DIR --db CONNINFO [--port N] [--publishable-key KEY]\n"
               "                       [--allowed-redirects LIST] [--pool N] [--max-body BYTES]\n"
               "                       [--max-upload BYTES]\n";
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so NORVANE_DB set to nothing falls back just like a missing
  // one.
  return v && *v ? std::string(v) : fallback;
}

// The secret is made once, on first start, readable by this user only; it never leaves
// the file except as signatures.
std::string load_or_create_secret(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto path = dir / "jwt_secret";
  // With O_EXCL the open succeeds only when no file exists yet, so an existing secret is never
  // overwritten; when the open fails, the existing file is read below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    // 32 random bytes, hex-encoded, give a 64-character secret.
    std::string secret = norvane::hex_encode(norvane::random_bytes(32));
    bool ok = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write the JWT secret file");
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read the JWT secret file");
  // A file with any group or other permission bits is narrowed to owner read and write before it
  // is read.
  if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string secret = ss.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == ' ')) secret.pop_back();
  // Trailing newlines and spaces were dropped, so a hand-edited file ending in a newline yields
  // the same key. Fewer than 32 characters left is an error.
  if (secret.size() < 32) throw std::runtime_error("the JWT secret file is too short");
  return secret;
}

std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) {
    // Empty items are dropped: "a,,b," gives a and b.
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Answers of a few hundred kilobytes are built and copied for every list read; served
  // from the heap they reuse memory instead of mapping (and faulting in) fresh pages.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  norvane::Config cfg;
  // Environment values are read first; the options parsed below override them.
  cfg.port = static_cast<unsigned short>(std::stoi(env_or("NORVANE_BACKEND_PORT", "54321")));
  cfg.publishable_key = env_or("NORVANE_PUBLISHABLE_KEY", "sb_publishable_norvane_local_default");
  cfg.conninfo = env_or("NORVANE_DB", "");
  cfg.data_dir = env_or("NORVANE_BACKEND_DATA", "");
  if (auto r = env_or("NORVANE_ALLOWED_REDIRECTS", ""); !r.empty()) cfg.allowed_redirects = split_list(r);
  cfg.refresh_reuse_seconds = std::stoi(env_or("NORVANE_REFRESH_REUSE_SECONDS", "10"));
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      auto next = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        // Consumes the following argument as the option's value, moving i past it.
        return argv[++i];
      };
      if (a == "--port") cfg.port = static_cast<unsigned short>(std::stoi(next()));
      else if (a == "--data") cfg.data_dir = next();
      else if (a == "--db") cfg.conninfo = next();
      else if (a == "--publishable-key") cfg.publishable_key = next();
      else if (a == "--allowed-redirects") cfg.allowed_redirects = split_list(next());
      else if (a == "--pool") cfg.pool_size = static_cast<std::size_t>(std::stoul(next()));
      else if (a == "--max-body") cfg.max_body_bytes = std::stoul(next());
      else if (a == "--max-upload") cfg.max_upload_bytes = std::stoul(next());
      else if (a == "--help" || a == "-h") { usage(); return 0; }
      else throw std::invalid_argument("unknown option " + a);
    }
    if (cfg.data_dir.empty() || cfg.conninfo.empty()) throw std::invalid_argument("--data and --db are required");
    if (cfg.publishable_key.empty()) throw std::invalid_argument("the publishable key is empty");
    // The worker pool is built from this count, so zero is raised to one thread.
    if (cfg.pool_size == 0) cfg.pool_size = 1;
  } catch (const std::exception& e) {
    std::cerr << "norvane-backend: " << e.what() << "\n";
    usage();
    // Exit status 2 marks a usage error, 1 a failure once startup began, and 0 help or a clean
    // stop.
    return 2;
  }
  try {
    std::string secret = load_or_create_secret(cfg.data_dir);
    norvane::App app(cfg, secret);
    // Called before the listener starts, so an exception from it ends with status 1 before any
    // request is accepted.
    app.schema().get();
    // The event loop runs on this thread only; blocking request handling goes to the worker
    // threads, whose count is cfg.pool_size.
    boost::asio::io_context ioc{1};
    boost::asio::thread_pool workers(cfg.pool_size);
    norvane::Hub hub;
    norvane::ChangeDispatcher dispatcher(app, hub);
    dispatcher.start();
    norvane::start_http_server(ioc, workers, app, hub);
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    // SIGINT or SIGTERM stops the loop, so run() returns; join then waits for the worker threads
    // to finish the work already posted to them.
    signals.async_wait([&](auto, auto) { ioc.stop(); });
    std::cerr << "norvane-backend: listening on http://127.0.0.1:" << cfg.port << "\n";
    ioc.run();
    workers.join();
  } catch (const std::exception& e) {
    std::cerr << "norvane-backend: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
