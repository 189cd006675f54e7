// A link that stalls rather than drops, for tests: a TCP port on the
// loopback that forwards each connection to the test server's socket and,
// once the client has sent a given number of bytes, stops forwarding both
// ways (or only the server's replies) while keeping both ends open, as a
// radio link that goes silent does.
// The kernel still acknowledges what fits in its buffers and answers
// keepalives, so only the client's own bounds end its waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace pgtest {

class PgServer;

class StallingProxy {
 public:
  enum class Stall { Both, Replies };
  // stallAfter: bytes from the client each connection forwards before it
  // stalls; 0 never stalls. Stall::Replies keeps forwarding the client's
  // bytes but none of the server's.
  StallingProxy(const PgServer& server, std::size_t stallAfter, Stall stall = Stall::Both);
  // Closes every connection and stops.
  ~StallingProxy();
  StallingProxy(const StallingProxy&) = delete;
  StallingProxy& operator=(const StallingProxy&) = delete;

  // A connection string for the database through the proxy.
  std::string ConnInfo(const std::string& database, const std::string& user = "") const;
  // Connections that stalled so far.
  int Stalled() const { return stalled_; }

 private:
  void Run();

  std::string target_;
  std::size_t stallAfter_;
  Stall stall_;
  int listener_ = -1, port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> stalled_{0};
  std::thread thread_;
};

}  // namespace pgtest
