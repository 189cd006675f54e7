/*
 * Runs a throwaway PostgreSQL cluster in its own temporary folder. The constructor creates the
 * folder, gives it to the server's account, runs initdb through Spawn and Wait, writes pg_hba.conf
 * and calls Start. Start launches postgres with a socket only in that folder and polls until a
 * connection succeeds. ConnInfo, Sql and NewDatabase all reach the server through that socket.
 * Stop and the destructor shut it down and reap it, and the destructor then deletes the folder.
 */
#include "pgserver.h"

#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace pgtest {
namespace {

const char* const kBin = "/usr/lib/postgresql/15/bin";

// The user the server runs as: ourselves, or "nobody" when we are root
// (PostgreSQL refuses to run as root).
struct Account {
  // Both ids start as the caller's own, and the constructor replaces them with those of "nobody"
  // only when the uid is 0.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  Account() {
    if (uid != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody to run the server as");
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
};

// Forks a child that drops to the account, dies with its parent and runs
// the program; returns its pid.
pid_t Spawn(const Account& account, const std::vector<std::string>& args, const std::string& log) {
  // Taken before fork so the child can check getppid after prctl: if the parent died in between,
  // no death signal would ever come, so the child exits with 125.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // setgroups and setgid must come before setuid, since an unprivileged process can no longer
  // change its groups. Each failure exits with its own code (126, 125, 124, 127), which Wait
  // returns.
  if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0))
    ::_exit(126);
  // After the change of user, which would clear it.
  ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
  if (::getppid() != parent) ::_exit(125);
  // The test's own folder may be closed to the account.
  if (::chdir("/") != 0) ::_exit(124);
  // If the log cannot be opened, the child keeps the parent's stdout and stderr.
  if (FILE* f = std::fopen(log.c_str(), "a")) {
    ::dup2(fileno(f), 1);
    ::dup2(fileno(f), 2);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Gives the exit code, or -1 when the child ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

PgServer::PgServer() {
  char pattern[] = "/tmp/lotvel-pg-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
  dir_ = pattern;
  const Account account;
  // Needed because initdb, running as "nobody" under root, must create data inside this folder.
  if (::chown(dir_.c_str(), account.uid, account.gid) != 0) throw std::runtime_error("cannot give the folder away");
  const std::string log = dir_ + "/initdb.log";
  const int rc = Wait(Spawn(account,
                            {std::string(kBin) + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "-A", "trust",
                             "--no-sync", "-E", "UTF8", "--locale=C"},
                            log));
  if (rc != 0) throw std::runtime_error("initdb failed: " + ReadFile(log));
  // Runs while postmaster_ is still 0, so the file is only written, with no reload attempted.
  SetHba({});
  Start();
}

PgServer::~PgServer() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void PgServer::Start() {
  // Calling Start again while running does nothing.
  if (postmaster_ > 0) return;
  const Account account;
  // Only the socket in the folder; no fsync (a test's data need not
  // survive a power cut); room for many senders.
  postmaster_ = Spawn(account,
                      {std::string(kBin) + "/postgres", "-D", dir_ + "/data", "-k", dir_, "-c", "listen_addresses=",
                       "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                       "max_connections=60"},
                      dir_ + "/server.log");
  // 600 tries at 50 ms each give the 30 s named in the final error.
  for (int i = 0; i < 600; ++i) {
    PGconn* c = PQconnectdb(ConnInfo("postgres").c_str());
    const bool up = PQstatus(c) == CONNECTION_OK;
    PQfinish(c);
    if (up) return;
    int status = 0;
    // WNOHANG reaps a postmaster that exited early; resetting postmaster_ keeps Stop from waiting
    // on a pid that is already gone.
    if (::waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
      postmaster_ = 0;
      throw std::runtime_error("the server did not start: " + ReadFile(dir_ + "/server.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the server did not answer within 30 s: " + ReadFile(dir_ + "/server.log"));
}

void PgServer::Stop() {
  if (postmaster_ <= 0) return;
  ::kill(postmaster_, SIGINT);  // fast shutdown: sessions are ended
  // Blocks until the postmaster has finished its fast shutdown.
  Wait(postmaster_);
  postmaster_ = 0;
}

std::string PgServer::ConnInfo(const std::string& database, const std::string& user) const {
  // With host set to a folder, libpq connects to the socket for port 5432 inside it; no TCP is
  // used.
  return "host=" + dir_ + " port=5432 dbname=" + database + " user=" + (user.empty() ? "postgres" : user);
}

std::vector<std::string> PgServer::Sql(const std::string& database, const std::string& sql) const {
  PGconn* c = PQconnectdb(ConnInfo(database).c_str());
  PGresult* r = PQexec(c, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  std::vector<std::string> rows;
  // Only column 0 is kept; a command with no rows yields an empty vector.
  for (int i = 0; status == PGRES_TUPLES_OK && i < PQntuples(r); ++i) rows.emplace_back(PQgetvalue(r, i, 0));
  // Copied before PQclear frees the result.
  const std::string error = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) throw std::runtime_error(sql + ": " + error);
  return rows;
}

std::string PgServer::NewDatabase(bool postgis, const std::string& owner) {
  // The counter gives survey1, survey2 and so on, unique within this server object.
  const std::string name = "survey" + std::to_string(++databases_);
  Sql("postgres", "CREATE DATABASE " + name + (owner.empty() ? "" : " OWNER " + owner));
  if (postgis) Sql(name, "CREATE EXTENSION postgis");
  return name;
}

void PgServer::SetHba(const std::vector<std::string>& lines) {
  std::ofstream hba(dir_ + "/data/pg_hba.conf", std::ios::trunc);
  for (const auto& line : lines) hba << line << '\n';
  // Entries are matched first to last, so the given lines take precedence and this final line
  // admits any other socket connection.
  hba << "local all all trust\n";
  hba.close();
  // When stopped, the next Start reads the new file anyway.
  if (postmaster_ > 0) Sql("postgres", "SELECT pg_reload_conf()");
}

}  // namespace pgtest
