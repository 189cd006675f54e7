// What the tests of sending share: counts from the server's answers and the
// reports of a sender on its thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pgserver.h"
#include "sender.h"
#include "status.h"

namespace pgtest {

inline long long Number(const std::vector<std::string>& rows) { return rows.empty() ? -1 : std::stoll(rows[0]); }

// Objects in the database's table that meet `where`.
inline long long InDatabase(const std::string& database, const std::string& where = "true") {
  return Number(Server().Sql(database, "SELECT COUNT(*) FROM lotvel_objects WHERE " + where));
}

// A sender's settings for a survey map open as `map`, vessel "Бриз".
inline dbsync::Settings SettingsFor(HMAP map, const std::string& file, const std::string& conninfo,
                                    std::size_t batch = 1000) {
  dbsync::Settings s;
  s.mapPath = file;
  s.conninfo = conninfo;
  s.vessel = "Бриз";
  s.naming = dbsync::Naming::OfMap(map);
  s.batch = batch;
  return s;
}

// What a sender on its thread reported.
class Reports {
 public:
  std::function<void(const dbsync::Status&)> Sink() {
    return [this](const dbsync::Status& s) {
      std::lock_guard lock(mutex_);
      all_.push_back(s);
    };
  }
  bool Saw(dbsync::Reason reason) {
    std::lock_guard lock(mutex_);
    for (const auto& s : all_)
      if (s.reason == reason) return true;
    return false;
  }
  dbsync::Status Last() {
    std::lock_guard lock(mutex_);
    return all_.empty() ? dbsync::Status{} : all_.back();
  }
  // Waits until the last report meets `done`; false after `seconds`.
  bool WaitFor(const std::function<bool(const dbsync::Status&)>& done, int seconds = 90) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (done(Last())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<dbsync::Status> all_;
};

// A program run to its end or killed after `limit`: its exit status (-1
// when killed), its output (standard output and error together) and how
// long it ran.
struct Outcome {
  int status = -1;
  std::string output;
  double seconds = 0;
};

inline Outcome RunFor(const std::vector<std::string>& args, std::chrono::seconds limit) {
  char path[] = "/tmp/lotvel-run-XXXXXX";
  const int out = ::mkstemp(path);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Outcome run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  ::close(out);
  std::ifstream in(path);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  ::unlink(path);
  return run;
}

inline bool UpToDate(const dbsync::Status& s) {
  return s.state == dbsync::Status::State::UpToDate && s.queued == 0;
}

}  // namespace pgtest
