// Phoenix-channel WebSocket sessions (protocol 2.0.0 array frames, 1.0.0 object frames)
// and the change dispatcher. A change reaches a channel when one of its bindings matches
// (event, schema, table, filter) and the channel's user may see the row: for inserts and
// updates PostgreSQL decides, by reading the row as that user.
#include "realtime.hpp"

#include "jwt.hpp"
#include "sql_build.hpp"
#include "util.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <libpq-fe.h>
#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <unordered_map>

namespace norvane {

namespace beast = boost::beast;
namespace asio = boost::asio;
namespace websocket = beast::websocket;
using json = nlohmann::json;

namespace {

// Runs WebSocket channel sessions and a background dispatcher that turns PostgreSQL notifications
// into pushed change frames. Each WsSession reads frames, keeps its joined channels in a
// mutex-guarded map and writes through a queue on its own executor, while the Hub holds weak
// pointers to accepted sessions. ChangeDispatcher's thread listens for notifications, parses each
// one into a Change, asks every session in a Hub snapshot to collect matching channels, then
// checks visibility per caller before sending. Binding ids come from this process-wide counter, so
// they differ across sessions and are echoed to clients in join replies.
std::atomic<long> next_binding_id{1};

// Unix time in seconds, the same scale as a token's exp claim.
long long now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Frame {
  json join_ref, ref;
  std::string topic, event;
  json payload;
};

std::optional<Frame> decode_frame(const std::string& text, bool v2) {
  try {
    json j = json::parse(text);
    Frame f;
    if (v2) {
      // Protocol 2 frames are five-element arrays [join_ref, ref, topic, event, payload] with
      // string topic and event. Protocol 1 frames are objects with those keys. A malformed frame
      // yields nullopt and on_read then ignores it without a reply.
      if (!j.is_array() || j.size() != 5 || !j[2].is_string() || !j[3].is_string()) return std::nullopt;
      f = {j[0], j[1], j[2].get<std::string>(), j[3].get<std::string>(), j[4]};
    } else {
      if (!j.is_object() || !j.value("topic", json()).is_string() || !j.value("event", json()).is_string()) return std::nullopt;
      f = {j.value("join_ref", json()), j.value("ref", json()), j["topic"].get<std::string>(),
           j["event"].get<std::string>(), j.value("payload", json::object())};
    }
    // A non-object payload becomes an empty object, so handlers can call value() on it without a
    // type error.
    if (!f.payload.is_object()) f.payload = json::object();
    return f;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string encode_frame(const Frame& f, bool v2) {
  // error_handler_t::replace substitutes invalid UTF-8 in row data instead of letting dump throw.
  if (v2) return json::array({f.join_ref, f.ref, f.topic, f.event, f.payload}).dump(-1, ' ', false, json::error_handler_t::replace);
  return json{{"join_ref", f.join_ref}, {"ref", f.ref}, {"topic", f.topic}, {"event", f.event}, {"payload", f.payload}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

// "user_id=eq.U" → column user_id, op eq, values {U}; in.(a,b) → several values.
struct Binding {
  long id = 0;
  json echo;  // what the client sent, answered back with the id
  // column and op stay empty when the subscription has no filter, and filter_matches then passes
  // every row.
  std::string event, schema, table, column, op;
  std::vector<std::string> values;
};

std::optional<Binding> parse_binding(const json& spec, std::string& error) {
  if (!spec.is_object()) {
    error = "postgres_changes entries must be objects";
    return std::nullopt;
  }
  Binding b;
  b.echo = spec;
  b.event = spec.value("event", "*");
  // The event is uppercased, so "insert" is accepted. A missing event, schema or table defaults to
  // "*", which matches anything.
  for (auto& c : b.event) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (b.event != "*" && b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE") {
    error = "unknown event " + b.event;
    return std::nullopt;
  }
  b.schema = spec.value("schema", "*");
  b.table = spec.value("table", "*");
  std::string filter = spec.contains("filter") && spec["filter"].is_string() ? spec["filter"].get<std::string>() : "";
  if (!filter.empty()) {
    auto eq = filter.find('=');
    // The column is the text before the first '=', the operator runs to the next dot and the value
    // is the rest. "user_id=eq.U" gives user_id, eq, U, and "x=eq.1.5" keeps the value "1.5".
    auto dot = eq == std::string::npos ? eq : filter.find('.', eq);
    if (dot == std::string::npos) {
      error = "invalid filter " + filter;
      return std::nullopt;
    }
    b.column = filter.substr(0, eq);
    b.op = filter.substr(eq + 1, dot - eq - 1);
    std::string value = filter.substr(dot + 1);
    static const std::vector<std::string> ops{"eq", "neq", "lt", "lte", "gt", "gte", "in"};
    if (std::find(ops.begin(), ops.end(), b.op) == ops.end()) {
      error = "unsupported filter operator " + b.op;
      return std::nullopt;
    }
    if (b.op == "in") {
      if (value.size() < 2 || value.front() != '(' || value.back() != ')') {
        error = "invalid filter " + filter;
        return std::nullopt;
      }
      std::string inner = value.substr(1, value.size() - 2), item;
      // The appended comma flushes the last item. There is no quote handling, and "in.()" yields
      // one empty value {""}.
      for (char c : inner + ",") {
        if (c == ',') {
          b.values.push_back(item);
          item.clear();
        } else {
          item.push_back(c);
        }
      }
    } else {
      b.values = {value};
    }
  }
  // An id is drawn only after the spec is fully validated.
  b.id = next_binding_id++;
  return b;
}

// Strings are taken raw, and other JSON values as their dump: 5 becomes "5" and true becomes
// "true".
std::string cell_text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

int compare_cells(const std::string& a, const std::string& b) {
  char* ea = nullptr;
  char* eb = nullptr;
  double da = std::strtod(a.c_str(), &ea), db = std::strtod(b.c_str(), &eb);
  // Values are compared as numbers only when both parse completely as doubles, so "10" vs "9" is
  // greater, not less as text. The emptiness test matters because strtod consumes nothing on ""
  // and would treat it as 0. Otherwise a byte-wise compare is used, and callers read only its
  // sign.
  if (!a.empty() && !b.empty() && *ea == '\0' && *eb == '\0') return da < db ? -1 : da > db ? 1 : 0;
  return a.compare(b);
}

bool filter_matches(const Binding& b, const json& row) {
  if (b.column.empty()) return true;
  // A missing column or a null value never matches, not even neq.
  if (!row.is_object() || !row.contains(b.column) || row[b.column].is_null()) return false;
  std::string v = cell_text(row[b.column]);
  // in compares text exactly, with no numeric conversion, so a value 5 does not match an item
  // "05".
  if (b.op == "in") return std::find(b.values.begin(), b.values.end(), v) != b.values.end();
  // Non-in bindings always carry exactly one value from parse_binding.
  int c = compare_cells(v, b.values.at(0));
  if (b.op == "eq") return c == 0;
  if (b.op == "neq") return c != 0;
  if (b.op == "lt") return c < 0;
  if (b.op == "lte") return c <= 0;
  if (b.op == "gt") return c > 0;
  // Only gte is left at this point.
  return c >= 0;
}

struct Channel {
  std::string topic;
  json join_ref;
  std::vector<Binding> bindings;
  // Replaced in place by an access_token push.
  Caller caller;
  long long expires_at = 0;  // 0: no expiry (publishable key)
};

// Caller of a channel from the token of its join or of a token update.
std::optional<Caller> caller_of(App& app, const json& token, long long& exp, std::string& error) {
  Caller c;
  std::string t = token.is_string() ? token.get<std::string>() : "";
  exp = 0;
  // A missing token, or the configured publishable key (compared in constant time), yields anon
  // with exp 0, i.e. a channel that never expires.
  if (t.empty() || constant_time_equal(t, app.config().publishable_key)) {
    c.role = "anon";
    c.claims = {{"role", "anon"}};
    return c;
  }
  // Otherwise the token must verify as HS256 at the current time, and its role must be one of the
  // three accepted below.
  auto check = jwt_verify_hs256(t, app.jwt_secret(), now_s());
  if (!check.payload) {
    error = check.error;
    return std::nullopt;
  }
  c.claims = *check.payload;
  c.role = c.claims.value("role", "");
  if (c.role != "anon" && c.role != "authenticated" && c.role != "service_role") {
    error = "JWT role is not allowed";
    return std::nullopt;
  }
  // Only a string sub becomes the user id. Without one, the dispatcher later delivers changes only
  // for service_role.
  if (c.claims.contains("sub") && c.claims["sub"].is_string()) c.user_id = c.claims["sub"].get<std::string>();
  // A token without exp gives 0, which collect treats as no expiry.
  exp = c.claims.value("exp", 0LL);
  return c;
}

}  // namespace

// One change, as the dispatcher sees it.
struct Change {
  std::string schema, table, type, commit_timestamp;
  json record, old_record;
  // User ids taken from the notification, which decide delivery for deletes and for rows already
  // gone.
  std::vector<std::string> audience;
};

// A channel that wants a change: where to send it and the ids of its matching bindings.
struct Target {
  // The shared_ptr keeps the session alive until send_frame is called, even if it leaves the hub
  // meanwhile.
  std::shared_ptr<WsSession> session;
  std::string topic;
  json join_ref;
  std::vector<long> ids;
  // A copy taken under the session mutex, so a later access_token update cannot change it
  // mid-dispatch.
  Caller caller;
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(asio::ip::tcp::socket&& socket, App& app, Hub& hub, bool v2)
      : ws_(std::move(socket)), app_(app), hub_(hub), v2_(v2) {}

  void run(Request req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Incoming messages are capped at 1 << 20 = 1,048,576 bytes.
    ws_.read_message_max(1 << 20);
    bool phoenix_protocol = false;
    auto proto = req.find(beast::http::field::sec_websocket_protocol);
    // The "phoenix" subprotocol is echoed only when the client's offer contains it.
    if (proto != req.end()) phoenix_protocol = std::string(proto->value()).find("phoenix") != std::string::npos;
    ws_.set_option(websocket::stream_base::decorator([phoenix_protocol](websocket::response_type& res) {
      res.set(beast::http::field::server, "norvane-backend");
      if (phoenix_protocol) res.set(beast::http::field::sec_websocket_protocol, "phoenix");
    }));
    // The request moves into a shared_ptr captured by the handler, so it outlives the asynchronous
    // accept.
    auto request = std::make_shared<Request>(std::move(req));
    ws_.async_accept(*request, [self = shared_from_this(), request](beast::error_code ec) { self->on_accept(ec); });
  }

  // Called by the dispatcher thread: the channels of this session that want `c`.
  void collect(const Change& c, std::vector<Target>& out) {
    // Runs on the dispatcher thread under the same mutex as join, leave and token updates.
    std::lock_guard lock(mutex_);
    // Deletes are matched against the old row, and inserts and updates against the new one.
    const json& row = c.type == "DELETE" ? c.old_record : c.record;
    for (const auto& [topic, ch] : channels_) {
      Target t{shared_from_this(), topic, ch.join_ref, {}, ch.caller};
      // An expired channel is skipped, not removed. A new access_token can revive it.
      if (ch.expires_at && ch.expires_at <= now_s()) continue;
      for (const auto& b : ch.bindings) {
        if (b.event != "*" && b.event != c.type) continue;
        if (b.schema != "*" && b.schema != c.schema) continue;
        if (b.table != "*" && b.table != c.table) continue;
        if (!filter_matches(b, row)) continue;
        t.ids.push_back(b.id);
      }
      // One Target per channel, carrying the ids of all its bindings that matched.
      if (!t.ids.empty()) out.push_back(std::move(t));
    }
  }

  // Thread-safe: queued on the session's strand, written in order.
  void send(std::string text) {
    // Posting to the websocket's executor serialises all queue_ access and writes. Only one
    // async_write is in flight, started when the queue goes from empty to one.
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->closed_) return;
      // A client that stopped reading is cut off rather than buffered without end.
      if (self->queue_.size() > 20000) return self->close();
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->do_write();
    });
  }

  void send_frame(const Frame& f) { send(encode_frame(f, v2_)); }

 private:
  void on_accept(beast::error_code ec) {
    // A failed handshake simply lets the last shared_ptr go once this handler returns.
    if (ec) return;
    // Sessions join the hub only after the handshake, so the dispatcher never sends before accept.
    hub_.join(shared_from_this());
    do_read();
  }

  void do_read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) {
      closed_ = true;
      // No further read is posted, so the session lives only while queued handlers or dispatcher
      // targets hold it.
      hub_.leave(this);
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    // The buffer is emptied so the next message starts fresh.
    buffer_.consume(buffer_.size());
    if (auto frame = decode_frame(text, v2_)) handle(*frame);
    do_read();
  }

  void do_write() {
    ws_.text(true);
    // asio::buffer refers to the string in the deque, so it must stay queued until on_write pops
    // it.
    ws_.async_write(asio::buffer(queue_.front()), beast::bind_front_handler(&WsSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) {
      closed_ = true;
      queue_.clear();
      hub_.leave(this);
      return;
    }
    queue_.pop_front();
    if (!queue_.empty()) do_write();
  }

  void close() {
    closed_ = true;
    queue_.clear();
    hub_.leave(this);
    // closed_ turns later send posts into no-ops.
    ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {});
  }

  void reply(const Frame& f, const std::string& status, json response) {
    // The reply reuses the request's join_ref, ref and topic, so the client can pair it with its
    // push.
    send_frame({f.join_ref, f.ref, f.topic, "phx_reply", {{"status", status}, {"response", std::move(response)}}});
  }

  void handle(const Frame& f) {
    // Heartbeats on the "phoenix" topic are answered before any channel lookup.
    if (f.topic == "phoenix" && f.event == "heartbeat") return reply(f, "ok", json::object());
    if (f.event == "phx_join") return join(f);
    bool joined;
    {
      std::lock_guard lock(mutex_);
      joined = channels_.count(f.topic) > 0;
    }
    if (!joined) return reply(f, "error", {{"reason", "unmatched topic"}});
    if (f.event == "phx_leave") {
      {
        std::lock_guard lock(mutex_);
        channels_.erase(f.topic);
      }
      reply(f, "ok", json::object());
      // phx_close carries the channel's join_ref as its ref.
      return send_frame({f.join_ref, f.join_ref, f.topic, "phx_close", json::object()});
    }
    if (f.event == "access_token") {
      long long exp = 0;
      std::string error;
      // A bad token leaves the channel's caller and expiry as they were. Success sends no reply.
      auto caller = caller_of(app_, f.payload.value("access_token", json()), exp, error);
      if (!caller) return reply(f, "error", {{"reason", error}});
      std::lock_guard lock(mutex_);
      auto& ch = channels_[f.topic];
      ch.caller = *caller;
      ch.expires_at = exp;
      return;
    }
    // Broadcast and presence are not offered; the push is acknowledged and dropped.
    reply(f, "ok", json::object());
  }

  void join(const Frame& f) {
    // Topics must start with "realtime:" and be at most 255 characters.
    if (f.topic.rfind("realtime:", 0) != 0 || f.topic.size() > 255) {
      return reply(f, "error", {{"reason", "topic must start with realtime:"}});
    }
    long long exp = 0;
    std::string error;
    auto caller = caller_of(app_, f.payload.value("access_token", json()), exp, error);
    if (!caller) return reply(f, "error", {{"reason", "Invalid token: " + error}});
    Channel ch;
    ch.topic = f.topic;
    // Protocol 1 clients may send no join_ref. The ref of the join then stands in, so later frames
    // carry it.
    ch.join_ref = f.join_ref.is_null() ? f.ref : f.join_ref;
    ch.caller = *caller;
    ch.expires_at = exp;
    json answer = json::array();
    json config = f.payload.value("config", json::object());
    json specs = config.is_object() ? config.value("postgres_changes", json::array()) : json::array();
    // At most 100 postgres_changes entries per join.
    if (!specs.is_array() || specs.size() > 100) return reply(f, "error", {{"reason", "invalid postgres_changes"}});
    for (const auto& spec : specs) {
      auto b = parse_binding(spec, error);
      // One invalid entry rejects the whole join. Ids already drawn for earlier entries are not
      // reused.
      if (!b) return reply(f, "error", {{"reason", error}});
      json echo = b->echo;
      echo["id"] = b->id;
      answer.push_back(echo);
      ch.bindings.push_back(std::move(*b));
    }
    {
      std::lock_guard lock(mutex_);
      // Joining a topic again replaces the earlier channel and all its bindings.
      channels_[f.topic] = std::move(ch);
    }
    reply(f, "ok", {{"postgres_changes", answer}});
    if (!answer.empty()) {
      // substr(9) drops the 9-character "realtime:" prefix.
      send_frame({f.join_ref, nullptr, f.topic, "system",
                  {{"channel", f.topic.substr(9)}, {"extension", "postgres_changes"},
                   {"message", "Subscribed to PostgreSQL"}, {"status", "ok"}}});
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  // Touched only on the websocket's executor, via send and the write handlers.
  std::deque<std::string> queue_;
  App& app_;
  Hub& hub_;
  bool v2_;
  bool closed_ = false;
  std::mutex mutex_;  // channels_, read by the dispatcher thread
  std::map<std::string, Channel> channels_;
};

void Hub::join(const std::shared_ptr<WsSession>& s) {
  std::lock_guard lock(mutex_);
  sessions_.push_back(s);
}

void Hub::leave(const WsSession* s) {
  std::lock_guard lock(mutex_);
  // Also drops weak pointers whose session no longer exists.
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [&](const std::weak_ptr<WsSession>& w) {
                                   auto p = w.lock();
                                   return !p || p.get() == s;
                                 }),
                  sessions_.end());
}

std::vector<std::shared_ptr<WsSession>> Hub::snapshot() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WsSession>> out;
  for (const auto& w : sessions_) {
    // Shared pointers are taken under the hub lock, so collect can then run without holding it.
    if (auto p = w.lock()) out.push_back(std::move(p));
  }
  return out;
}

void start_realtime_session(asio::ip::tcp::socket socket, Request req, App& app, Hub& hub) {
  std::string target(req.target());
  bool v2 = false;
  auto q = target.find('?');
  if (q != std::string::npos) {
    for (const auto& [k, v] : parse_query(target.substr(q + 1))) {
      // A vsn starting with "2." selects array frames, and the last vsn given wins. Otherwise
      // object frames are used.
      if (k == "vsn") v2 = v.rfind("2.", 0) == 0;
    }
  }
  std::make_shared<WsSession>(std::move(socket), app, hub, v2)->run(std::move(req));
}

ChangeDispatcher::ChangeDispatcher(App& app, Hub& hub) : app_(app), hub_(hub) {}

ChangeDispatcher::~ChangeDispatcher() {
  // run checks stopping_ after each select wait of at most 200 ms and before each reconnect sleep,
  // so the join below waits for that loop to notice.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ChangeDispatcher::start() { thread_ = std::thread([this] { run(); }); }

void ChangeDispatcher::run() {
  while (!stopping_) {
    // Outer reconnect loop: a failed connect, a select error or a lost connection ends in
    // PQfinish, a 500 ms pause and a new connection.
    PGconn* conn = PQconnectdb(app_.config().conninfo.c_str());
    if (PQstatus(conn) == CONNECTION_OK) {
      PGresult* r = PQexec(conn, "LISTEN norvane_changes");
      PQclear(r);
      while (!stopping_ && PQstatus(conn) == CONNECTION_OK) {
        int fd = PQsocket(conn);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // 200,000 µs is 0.2 s, the longest a quiet connection blocks before stopping_ is checked
        // again.
        timeval tv{0, 200000};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) < 0) break;
        if (!PQconsumeInput(conn)) break;
        // All queued notifications are drained, and the payload is copied before PQfreemem
        // releases it.
        while (PGnotify* n = PQnotifies(conn)) {
          std::string payload = n->extra;
          PQfreemem(n);
          // A payload that fails to parse or dispatch is logged and skipped, and listening goes
          // on.
          try {
            dispatch(payload);
          } catch (const std::exception& e) {
            std::cerr << "norvane-backend: realtime: " << e.what() << "\n";
          }
        }
      }
    }
    PQfinish(conn);
    if (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

void ChangeDispatcher::dispatch(const std::string& payload) {
  json n = json::parse(payload);
  Change c;
  // A missing schema defaults to "public". A missing record or old_record becomes JSON null.
  c.schema = n.value("schema", "public");
  c.table = n.value("table", "");
  c.type = n.value("type", "");
  c.commit_timestamp = n.value("commit_timestamp", "");
  c.record = n.value("record", json());
  c.old_record = n.value("old_record", json());
  for (const auto& u : n.value("audience", json::array())) {
    if (u.is_string()) c.audience.push_back(u.get<std::string>());
  }
  auto schema = app_.schema().get();
  const TableInfo* table = schema->find(c.table);
  // Changes to unknown tables, or to tables without a single-column primary key, are dropped,
  // since delivery checks look rows up by that one key.
  if (!table || table->primary_key.size() != 1) return;
  const std::string pk = table->primary_key[0];
  // Rows too large for a notification travel by key and are read here.
  if (n.value("too_large", false) && c.type != "DELETE") {
    auto key = c.record.is_object() && c.record.contains(pk) ? cell_text(c.record[pk]) : "";
    // The key is compared as text against the column's ::text form, so any key type matches its
    // textual value. If the row is gone or the query fails, the change is dropped.
    auto r = app_.pool().acquire()->run_as(
        "service_role", R"({"role":"service_role"})",
        "SELECT row_to_json(_t)::text FROM \"public\"." + quote_ident(c.table) + " AS _t WHERE _t." +
            quote_ident(pk) + "::text = $1",
        {key}, true);
    if (r.error || r.rows.empty() || !r.rows[0][0]) return;
    c.record = json::parse(*r.rows[0][0]);
  }

  std::vector<Target> targets;
  // Candidate channels are gathered from every live session before any visibility query runs.
  for (const auto& s : hub_.snapshot()) s->collect(c, targets);
  if (targets.empty()) return;

  const json& row = c.type == "DELETE" ? c.old_record : c.record;
  // For deletes the key comes from the old row. It is "" when the key column is absent.
  const std::string key = row.is_object() && row.contains(pk) ? cell_text(row[pk]) : "";
  json columns = json::array();
  for (const auto& col : table->columns) columns.push_back({{"name", col.name}, {"type", col.type}});
  json data{{"schema", c.schema},       {"table", c.table},    {"commit_timestamp", c.commit_timestamp},
            {"eventType", c.type},      {"type", c.type},      {"columns", columns},
            {"errors", nullptr}};
  if (c.type != "DELETE") data["record"] = c.record;
  // Old rows travel by key only, as with a default replica identity.
  if (c.type != "INSERT") data["old_record"] = json{{pk, key}};

  // Cached by user id, so each user's row check runs at most once per change.
  std::unordered_map<std::string, bool> visible;  // per user, for this change
  // A row deleted before its change is dispatched can no longer be checked as the user; the
  // audience, taken from the row's values when it changed, then decides, as it does for deletes.
  std::optional<bool> row_gone;
  // Runs its query at most once per change, and only when a user's own read fails. A query error
  // counts as the row still being there.
  auto gone = [&] {
    if (!row_gone) {
      auto r = app_.pool().acquire()->run_as(
          "service_role", R"({"role":"service_role"})",
          "SELECT 1 FROM \"public\"." + quote_ident(c.table) + " AS _t WHERE _t." + quote_ident(pk) + "::text = $1",
          {key}, true);
      row_gone = !r.error && r.rows.empty();
    }
    return *row_gone;
  };
  for (auto& t : targets) {
    bool ok = false;
    // service_role channels receive every matching change. Channels without a user id, such as
    // anon, receive none.
    if (t.caller.role == "service_role") {
      ok = true;
    } else if (!t.caller.user_id.empty() &&
               std::find(c.audience.begin(), c.audience.end(), t.caller.user_id) != c.audience.end()) {
      // Deleted rows can no longer be read as the user, so for deletes being in the audience is
      // enough.
      if (c.type == "DELETE") {
        ok = true;
      } else if (auto it = visible.find(t.caller.user_id); it != visible.end()) {
        ok = it->second;
      } else {
        // The row is read with the channel's role and claims, so PostgreSQL's row rules for that
        // user decide visibility.
        auto r = app_.pool().acquire()->run_as(
            t.caller.role, t.caller.claims.dump(),
            "SELECT 1 FROM \"public\"." + quote_ident(c.table) + " AS _t WHERE _t." + quote_ident(pk) +
                "::text = $1",
            {key}, true);
        // A row the user cannot read is still sent when it no longer exists at all, on the
        // strength of the audience check above.
        ok = !r.error && (!r.rows.empty() || gone());
        visible[t.caller.user_id] = ok;
      }
    }
    if (!ok) continue;
    // ref is null for pushed changes, and ids lists the channel's bindings that matched.
    Frame f{t.join_ref, nullptr, t.topic, "postgres_changes", {{"ids", t.ids}, {"data", data}}};
    t.session->send_frame(f);
  }
}

}  // namespace norvane
