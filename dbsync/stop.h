// A stop asked for on one thread and seen at once by another that waits on
// the network: the waits poll its descriptor beside the connection's
// socket, so a sender blocked on a stalled link ends when it is stopped,
// not when the kernel gives up on the link.
#pragma once

namespace dbsync {

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Safe from any thread, any number of times.
  void Raise();
  bool Raised() const;
  // Readable once raised (for poll()).
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace dbsync
