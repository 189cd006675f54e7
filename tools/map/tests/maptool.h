// Running lotvel-map and GDAL's tools from tests: a folder of its own per
// test, exit status, standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
