// A small pool of libpq connections and the two ways the gateway talks to PostgreSQL:
// a request transaction as the caller's role with the JWT claims set (one round trip,
// pipelined), and plain statements as the gateway's own role for auth bookkeeping.
#pragma once
#include <libpq-fe.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

struct DbError {
  std::string sqlstate, message, details, hint;
};

struct DbResult {
  std::optional<DbError> error;
  std::vector<std::vector<std::optional<std::string>>> rows;
  long long affected = 0;  // command tuples of the main statement
};

class Connection {
 public:
  explicit Connection(const std::string& conninfo);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement as the gateway's own role (autocommit unless inside begin()).
  DbResult exec(const std::string& sql, const std::vector<std::optional<std::string>>& params = {});
  // BEGIN; set role + claims; the statement; COMMIT — sent as one pipeline.
  DbResult run_as(const std::string& role, const std::string& claims_json, const std::string& sql,
                  const std::vector<std::string>& params, bool read_only);
  bool healthy();

 private:
  void ensure_connected();
  std::string conninfo_;
  PGconn* conn_ = nullptr;
};

class Pool {
 public:
  Pool(std::string conninfo, std::size_t size);
  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(&pool), conn_(std::move(c)) {}
    Lease(Lease&& o) noexcept = default;
    ~Lease();
    Connection* operator->() { return conn_.get(); }
    Connection& operator*() { return *conn_; }

   private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
  };
  Lease acquire();

 private:
  friend class Lease;
  void release(std::unique_ptr<Connection> c);
  std::string conninfo_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace norvane
