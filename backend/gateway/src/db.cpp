// libpq connections. A request transaction is pipelined (BEGIN, role and claims, the
// statement, COMMIT, then one sync), so it costs one round trip to the server.
#include "db.hpp"

#include <stdexcept>

namespace norvane {

namespace {

// SQLSTATE, message, detail and hint come from the result when there is one; no SQLSTATE becomes
// 08006, and no message falls back to the connection's error text, or a fixed text without a
// connection.
DbError error_of(const PGresult* r, PGconn* conn) {
  auto field = [&](int code) {
    const char* v = r ? PQresultErrorField(r, code) : nullptr;
    return std::string(v ? v : "");
  };
  DbError e{field(PG_DIAG_SQLSTATE), field(PG_DIAG_MESSAGE_PRIMARY), field(PG_DIAG_MESSAGE_DETAIL),
            field(PG_DIAG_MESSAGE_HINT)};
  if (e.sqlstate.empty()) e.sqlstate = "08006";
  if (e.message.empty()) e.message = conn ? PQerrorMessage(conn) : "database connection failed";
  return e;
}

// SQL NULL becomes nullopt and values are copied by length; affected is the command tag's count, 0
// for commands without one.
void collect_rows(const PGresult* r, DbResult& out) {
  int n = PQntuples(r), m = PQnfields(r);
  out.rows.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::vector<std::optional<std::string>> row;
    row.reserve(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j) {
      if (PQgetisnull(r, i, j)) row.emplace_back(std::nullopt);
      else row.emplace_back(std::string(PQgetvalue(r, i, j), static_cast<std::size_t>(PQgetlength(r, i, j))));
    }
    out.rows.push_back(std::move(row));
  }
  const char* ct = PQcmdTuples(const_cast<PGresult*>(r));
  out.affected = ct && *ct ? std::atoll(ct) : 0;
}

}  // namespace

Connection::Connection(const std::string& conninfo) : conninfo_(conninfo) { ensure_connected(); }

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

// Runs before every exec and run_as, so a dropped connection is reopened lazily; a failed attempt
// frees the handle, leaves conn_ null and throws.
void Connection::ensure_connected() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
  if (conn_) PQfinish(conn_);
  conn_ = PQconnectdb(conninfo_.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw std::runtime_error("cannot connect to PostgreSQL: " + msg);
  }
}

bool Connection::healthy() { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

// Parameters and results use text format; a nullopt parameter is sent as SQL NULL, and any status
// other than rows or command-complete becomes error.
DbResult Connection::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
  ensure_connected();
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  DbResult out;
  auto st = PQresultStatus(r);
  if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) collect_rows(r, out);
  else out.error = error_of(r, conn_);
  PQclear(r);
  return out;
}

DbResult Connection::run_as(const std::string& role, const std::string& claims_json,
                            const std::string& sql, const std::vector<std::string>& params,
                            bool read_only) {
  ensure_connected();
  DbResult out;
  if (PQenterPipelineMode(conn_) != 1) {
    out.error = error_of(nullptr, conn_);
    return out;
  }
  // set_config with true is local to the transaction, so role and claims end at COMMIT or ROLLBACK
  // and the connection's next user starts without them.
  const char* setup_values[2] = {role.c_str(), claims_json.c_str()};
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p.c_str());
  bool sent =
      PQsendQueryParams(conn_, read_only ? "BEGIN READ ONLY" : "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
      PQsendQueryParams(conn_, "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                        2, nullptr, setup_values, nullptr, nullptr, 0) &&
      PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0) &&
      PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
      PQpipelineSync(conn_);
  // When sending fails the connection is dropped, and the next call reconnects.
  if (!sent) {
    out.error = error_of(nullptr, conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    return out;
  }
  // Four statements, each ending with a null result, then the sync marker.
  for (int stmt = 0; stmt < 4; ++stmt) {
    while (PGresult* r = PQgetResult(conn_)) {
      auto st = PQresultStatus(r);
      // Only the first failure is kept; after it libpq reports the remaining statements as
      // aborted, not fatal. Rows come only from index 2, the caller's statement.
      if (st == PGRES_FATAL_ERROR && !out.error) {
        out.error = error_of(r, conn_);
      } else if (stmt == 2 && (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK)) {
        collect_rows(r, out);
      }
      PQclear(r);
    }
  }
  if (PGresult* r = PQgetResult(conn_)) PQclear(r);  // PGRES_PIPELINE_SYNC
  PQexitPipelineMode(conn_);
  if (PQstatus(conn_) != CONNECTION_OK) {
    if (!out.error) out.error = error_of(nullptr, conn_);
    return out;
  }
  // After a failure the explicit transaction is left aborted rather than idle, so it is rolled
  // back before the connection is reused.
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    PGresult* r = PQexec(conn_, "ROLLBACK");
    PQclear(r);
  }
  return out;
}

// Every connection is opened up front, so construction throws if any fails.
Pool::Pool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)) {
  for (std::size_t i = 0; i < size; ++i) idle_.push_back(std::make_unique<Connection>(conninfo_));
}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mutex_);
  // Blocks until a connection is idle; the most recently released one is handed out first.
  cv_.wait(lock, [&] { return !idle_.empty(); });
  auto c = std::move(idle_.back());
  idle_.pop_back();
  return Lease(*this, std::move(c));
}

void Pool::release(std::unique_ptr<Connection> c) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
  }
  cv_.notify_one();
}

Pool::Lease::~Lease() {
  // A lease whose pool or connection is null returns nothing; a connection that has gone bad is
  // returned too and reconnects on its next use.
  if (pool_ && conn_) pool_->release(std::move(conn_));
}

}  // namespace norvane
