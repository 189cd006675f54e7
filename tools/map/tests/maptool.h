// Running lotvel-map and GDAL's tools from tests: a folder of its own per
// test, exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace maptool {

struct Result {
  int status;
  std::string out, err;
};

// Runs a command line, its standard error through a file in `dir`.
inline Result Shell(const std::string& command, const std::string& dir) {
  const std::string err = dir + "/stderr";
  Result r{};
  FILE* p = ::popen((command + " 2>" + err).c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream e(err, std::ios::binary);
  std::stringstream text;
  text << e.rdbuf();
  r.err = text.str();
  return r;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs lotvel-map with its standard error on a terminal, so that it draws
// its progress bar, and kills it (SIGKILL) as soon as the bar named `label`
// shows something done. What was seen of the bar goes to `seen`; true when
// the program was killed while it worked (false: it ended by itself, or
// showed no such bar).
inline bool KillWhileWorking(const std::vector<std::string>& args, const std::string& label, std::string& seen) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words{std::string(LOTVEL_BIN_DIR) + "/lotvel-map"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (!spawned) {
    ::close(master);
    return false;
  }
  // "LABEL [###...] done/total": wait until done is not 0.
  char buffer[256];
  bool working = false;
  while (!working) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    const auto bar = seen.rfind(label + " [");
    const auto count = bar == std::string::npos ? bar : seen.find("] ", bar);
    working = count != std::string::npos && seen.find('/', count) != std::string::npos && seen.substr(count + 2, 1) != "0";
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return working && WIFSIGNALED(status);
}

class MapTool : public ::testing::Test {
 protected:
  MapTool() {
    char pattern[] = "/tmp/lotvel-map-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~MapTool() override { std::filesystem::remove_all(dir); }

  Result Run(const std::string& args) { return Shell(std::string(LOTVEL_BIN_DIR) + "/lotvel-map " + args, dir); }
  Result Sh(const std::string& command) { return Shell(command, dir); }
  std::string Rsc() const { return std::string(LOTVEL_BIN_DIR) + "/plan501.rsc"; }

  std::string dir;
};

}  // namespace maptool
