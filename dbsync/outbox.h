// The map file's side of sending: its passport and the queue of changed
// objects (the table the map library fills in the transaction of every
// change once the map's outbox is on). Read and acknowledged through a
// connection of its own to the file (SQLite, write-ahead log), so a sender
// on its own thread or in another process never waits on the program's map
// library, and the program waits on a sender at most for the delete of the
// rows sent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace dbsync {

struct MapInfo {
  std::string uid;  // the map's own identifier
  std::string kind, title, classifier;
  int zone = 0;  // SK-42 Gauss-Krueger zone, 0 a plain plane
};

// One queued object as the map holds it now.
struct QueuedObject {
  int64_t seq = 0;       // its place in the queue
  int32_t key = 0;       // the object key
  std::string queuedAt;  // UTC time of the change
  bool present = false;  // false: the object was deleted
  int code = 0, local = 0, layer = 0, bot = 0, top = 0;
  std::vector<std::string> texts;        // of contour 0, 1, ... (empty: none)
  std::map<int, std::string> semantics;  // code -> value
  std::vector<unsigned char> wkb;        // plane geometry, x east, y north; empty: none
};

class Outbox {
 public:
  // Opens the map file; throws SyncError (Reason::Map) when it is not a map
  // of ours, has no identifier yet or no outbox.
  explicit Outbox(const std::string& path);
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  const MapInfo& Info() const { return info_; }
  const std::string& Path() const { return path_; }
  // The first `limit` objects of the queue after place `afterSeq`, in
  // queue order.
  std::vector<QueuedObject> Read(std::size_t limit, int64_t afterSeq = 0);
  // Changes with every commit to the file by another connection (the map
  // library, another sender), not by this one's acknowledgements: a batch
  // read ahead is still the queue as it stands while this is unchanged.
  long long Version();
  // Takes the rows up to `lastSeq` off the queue: call only once the
  // database committed them. A row put back since (the object changed
  // again) has a later place and stays.
  void Acknowledge(int64_t lastSeq);
  long long Count();

 private:
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  sqlite3* db_ = nullptr;
  MapInfo info_;
};

}  // namespace dbsync
