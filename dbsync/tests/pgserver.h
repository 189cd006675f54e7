// A real PostgreSQL server with PostGIS for tests, in a temporary folder
// of its own, reached on a Unix socket only (no TCP port at all). Run as
// an unprivileged user when the tests run as root (as CI does). The server
// dies with the test process, whatever ends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pgtest {

class PgServer {
 public:
  // initdb and start; throws std::runtime_error when the server's programs
  // are missing or it does not come up.
  PgServer();
  // Stops the server and removes its folder.
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // A connection string for the database as the user (the superuser,
  // "postgres", when empty).
  std::string ConnInfo(const std::string& database, const std::string& user = "") const;
  // A new database (with PostGIS when asked), its name.
  std::string NewDatabase(bool postgis = true, const std::string& owner = "");
  // Runs SQL as the superuser; the first column of each row.
  std::vector<std::string> Sql(const std::string& database, const std::string& sql) const;
  // pg_hba.conf from these lines (before the last, which trusts all), reloaded.
  void SetHba(const std::vector<std::string>& lines);
  // Stops and starts the server (a fast shutdown, as a restart by the admin).
  void Stop();
  void Start();
  bool Running() const { return postmaster_ > 0; }
  const std::string& SocketFolder() const { return dir_; }

 private:
  std::string dir_;
  pid_t postmaster_ = 0;
  int databases_ = 0;
};

// The one server of a test program: started on first use, stopped when the
// program's tests end (a GoogleTest environment, pgserver_env.cpp).
PgServer& Server();

}  // namespace pgtest
