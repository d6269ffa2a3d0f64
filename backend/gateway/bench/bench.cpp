// norvane-bench: the same reads through the gateway (HTTP, keep-alive) and directly with
// libpq (the gateway's own statement and transaction), with N concurrent clients and a
// bounded number of operations; prints operations per second and latency percentiles.
#include "db.hpp"
#include "query_parse.hpp"
#include "schema_cache.hpp"
#include "sql_build.hpp"
#include "util.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// host has no flag, so it stays on loopback; the other strings stay empty unless passed.
struct Options {
  std::string host = "127.0.0.1", port, key, token, conninfo, urls_file;
  int clients = 8, ops = 2000;
  std::string label;
};

// ms holds one latency per operation from all clients, unsorted; seconds is the wall time of the
// whole run.
struct Stats {
  double seconds = 0;
  std::vector<double> ms;
};

// Stats is a copy, so this sort leaves the caller's unsorted; req/s multiplies the operation count
// by requests_per_op, the URLs fetched per operation.
void report(const std::string& name, Stats s, int requests_per_op) {
  std::sort(s.ms.begin(), s.ms.end());
  // The index is floor(p × count), clamped to the last element: 200 samples put p99 at index 198
  // and p50 at 100; an empty sample gives 0.
  auto pct = [&](double p) { return s.ms.empty() ? 0.0 : s.ms[std::min(s.ms.size() - 1, static_cast<std::size_t>(p * s.ms.size()))]; };
  std::printf("%-34s %8.0f ops/s %9.0f req/s  p50 %7.2f ms  p95 %7.2f ms  p99 %7.2f ms  (%zu ops)\n",
              name.c_str(), s.ms.size() / s.seconds, s.ms.size() * requests_per_op / s.seconds, pct(0.50), pct(0.95),
              pct(0.99), s.ms.size());
}

// Each thread builds its own worker, then claims operations from a shared counter until ops have
// been handed out, so exactly ops run in total. Worker setup, such as opening a connection, falls
// inside seconds but outside every latency; an exception from an operation leaves its thread and
// ends the process through std::terminate.
template <class Op>
Stats run_clients(int clients, int ops, Op make_worker) {
  std::atomic<int> next{0};
  std::vector<std::vector<double>> lat(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto op = make_worker();
      // fetch_add returns the old value: with ops 3, only the claims 0, 1 and 2 run and every
      // later claim ends its thread.
      while (next.fetch_add(1) < ops) {
        auto t0 = Clock::now();
        op();
        lat[static_cast<std::size_t>(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  Stats s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& l : lat) s.ms.insert(s.ms.end(), l.begin(), l.end());
  return s;
}

// One keep-alive HTTP connection doing GETs.
class HttpClient {
 public:
  // Connects at construction and throws on failure; ioc_ is declared before stream_, so it is
  // built first. o_ must outlive the client.
  explicit HttpClient(const Options& o) : o_(o), stream_(ioc_) {
    tcp::resolver resolver(ioc_);
    stream_.connect(resolver.resolve(o.host, o.port));
  }
  // One HTTP/1.1 GET on the kept-alive stream; buffer_ persists across reads on the same stream as
  // Beast requires, and any status but 200 throws.
  void get(const std::string& target) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, o_.host);
    req.set("apikey", o_.key);
    req.set(http::field::authorization, "Bearer " + o_.token);
    req.set("Accept-Profile", "public");
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    if (res.result_int() != 200) throw std::runtime_error("HTTP " + std::to_string(res.result_int()) + " for " + target + ": " + res.body());
  }

 private:
  const Options& o_;
  asio::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// A file that cannot be opened yields no lines; empty lines are skipped.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--port") o.port = v;
    else if (a == "--key") o.key = v;
    else if (a == "--token") o.token = v;
    else if (a == "--db") o.conninfo = v;
    else if (a == "--urls") o.urls_file = v;
    else if (a == "--clients") o.clients = std::stoi(v);
    else if (a == "--ops") o.ops = std::stoi(v);
    else if (a == "--label") o.label = v;
  }
  // Each line of the URL file: a scenario name, a tab, a /rest/v1/… target.
  std::vector<std::pair<std::string, std::vector<std::string>>> scenarios;
  for (const auto& line : read_lines(o.urls_file)) {
    auto tab = line.find('\t');
    // Without a tab, find gives npos and npos + 1 wraps to 0, so name and url are both the whole
    // line.
    std::string name = line.substr(0, tab), url = line.substr(tab + 1);
    // Only consecutive lines with one name form a scenario; a name that reappears later starts
    // another.
    if (scenarios.empty() || scenarios.back().first != name) scenarios.push_back({name, {}});
    scenarios.back().second.push_back(url);
  }
  // The middle segment of the token, between its first and last dots, base64url-decoded and
  // re-serialised; it is not verified here.
  const std::string claims =
      nlohmann::json::parse(norvane::base64url_decode(o.token.substr(o.token.find('.') + 1, o.token.rfind('.') - o.token.find('.') - 1))).dump();

  norvane::Connection schema_conn(o.conninfo);
  norvane::SchemaCache cache([&] {
    norvane::Schema s;
    auto r = schema_conn.exec(norvane::kSchemaQuery);
    for (const auto& row : r.rows) {
      auto& t = s.tables[*row[0]];
      t.name = *row[0];
      t.columns.push_back({*row[1], *row[2]});
    }
    return s;
  });
  auto schema = cache.get();

  for (const auto& [name, urls] : scenarios) {
    // The statements the gateway builds for these targets.
    std::vector<norvane::Statement> statements;
    for (const auto& url : urls) {
      auto q = url.find('?');
      // 9 is the length of "/rest/v1/": "/rest/v1/items?select=id" gives table "items" and query
      // "select=id".
      std::string table = url.substr(9, q - 9);
      auto shape = norvane::parse_query_params(norvane::parse_query(url.substr(q + 1)));
      statements.push_back(norvane::build_select(*schema->find(table), shape, {}));
    }
    // With --ops 2000, single-row runs 8000 operations and full-load 250; with 200, full-load
    // holds at its floor of 50.
    int ops = name == "single-row" ? o.ops * 4 : name == "full-load" ? std::max(50, o.ops / 8) : o.ops;
    // A quarter-length warm-up through the gateway, so neither side starts cold.
    auto gateway_warm = run_clients(o.clients, std::max(1, ops / 4), [&] {
      auto client = std::make_shared<HttpClient>(o);
      return [client, &urls] {
        for (const auto& u : urls) client->get(u);
      };
    });
    (void)gateway_warm;
    // Each thread has its own connection; one operation runs every statement as a separate
    // read-only transaction as authenticated.
    auto direct = run_clients(o.clients, ops, [&] {
      auto conn = std::make_shared<norvane::Connection>(o.conninfo);
      return [conn, &statements, &claims] {
        for (const auto& st : statements) {
          auto r = conn->run_as("authenticated", claims, st.sql, st.params, true);
          if (r.error) throw std::runtime_error(r.error->message);
        }
      };
    });
    auto gateway = run_clients(o.clients, ops, [&] {
      auto client = std::make_shared<HttpClient>(o);
      return [client, &urls] {
        for (const auto& u : urls) client->get(u);
      };
    });
    int n = static_cast<int>(urls.size());
    report(name + " direct SQL", direct, n);
    report(name + " gateway", gateway, n);
    std::sort(direct.ms.begin(), direct.ms.end());
    std::sort(gateway.ms.begin(), gateway.ms.end());
    // report sorted only its copies, hence these sorts; the median of 250 samples is index 125.
    double d50 = direct.ms[direct.ms.size() / 2], g50 = gateway.ms[gateway.ms.size() / 2];
    // A 1.2 ms gateway median against 1.0 ms direct prints 20 %.
    std::printf("%-34s gateway adds %.0f %% to the median (%d clients)\n\n", name.c_str(), (g50 / d50 - 1) * 100, o.clients);
  }
  return 0;
}
