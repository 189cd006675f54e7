// Sends a map's outbox to the office database: the queue in order, in
// batches, each batch one database transaction, taken off the queue only
// once the database committed it. The database keys objects by (map
// identifier, vessel, object key) and writes them with upserts, so a batch
// sent twice (a connection lost after the commit, a sender killed before it
// took the batch off the queue) leaves one copy, and copies of one map on
// several vessels stay apart.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "database.h"
#include "naming.h"
#include "outbox.h"
#include "status.h"
#include "stop.h"

namespace mapcli {
class PlaneToWgs84;
}

namespace dbsync {

struct Settings {
  std::string mapPath;   // the map file, its outbox on
  std::string conninfo;  // libpq connection string
  std::string password;  // empty: libpq's own (the string, PGPASSWORD, the password file)
  std::string vessel;
  Naming naming;  // the map's classifier names
  std::size_t batch = 1000;
  Limits limits;  // how long a connection waits
};

class Sender {
 public:
  // `stop` (may be null) ends a wait on the server at once.
  explicit Sender(Settings settings, std::shared_ptr<const StopSignal> stop = nullptr);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Sends one batch (connecting first when not connected) and returns how
  // many objects it held, 0 when the queue is empty. Throws SyncError; the
  // next call starts afresh (a new connection after a lost one).
  std::size_t SendBatch();
  // Objects in the queue now; throws SyncError.
  long long Queued();
  // The other vessels the database had this map from when the sender
  // connected (copies of it, kept apart from this vessel's).
  const std::vector<std::string>& OtherVessels() const { return otherVessels_; }

 private:
  // A batch as it goes to the database.
  struct Batch {
    std::size_t size = 0;
    int64_t lastSeq = 0;    // the queue place of its last object
    long long version = 0;  // the file's version when it was read
    std::string copyRows;
  };

  ObjectRow RowOf(const QueuedObject& o) const;
  // The next batch of the queue after place `afterSeq`.
  Batch Prepare(int64_t afterSeq);

  Settings settings_;
  std::shared_ptr<const StopSignal> stop_;
  std::vector<std::string> otherVessels_;
  std::optional<Batch> ahead_;  // read while the last batch was being written
  std::unique_ptr<Outbox> outbox_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<mapcli::PlaneToWgs84> toWgs84_;
  int timeCode_ = 0;
};

// A sender on a thread of its own: sends while there is something queued,
// looks for more every second (or when woken), waits out a missing
// connection with growing pauses (1 s, 2 s ... a minute), and reports its
// status after every step. A connection string that is not one stops it.
class SenderThread {
 public:
  using Report = std::function<void(const Status&)>;  // called on the sender's thread

  SenderThread(Settings settings, Report report);
  // Stops it: a batch under way is abandoned unacknowledged (its query
  // cancelled at the server), and no report comes after this returns.
  // Waits for the thread only a moment (kStopWait): one still busy (a
  // lookup of the server's name, the map file locked by another program)
  // ends on its own, holding nothing of its owner's.
  ~SenderThread();
  SenderThread(const SenderThread&) = delete;
  SenderThread& operator=(const SenderThread&) = delete;

  // The queue may have grown: look now.
  void Wake();

  static constexpr std::chrono::milliseconds kStopWait{100};

 private:
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace dbsync
