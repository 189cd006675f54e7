// Copies a map's write-ahead log back into its file in the background, so
// that the file itself holds what was committed within a second or so and
// the log stays small over a day of commits. The checkpoints are passive
// (they never wait for the writer nor make it wait) and run on a thread of
// their own with a connection of their own, off the committing thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace gis {

class Checkpointer {
 public:
  // The log is copied back at most this long after a commit.
  static constexpr std::chrono::milliseconds kDelay{500};
  // A log of this many frames is copied back by the committing connection
  // itself, right after its commit: only a burst of commits faster than the
  // thread keeps up with gets there (about 1 MB of 4 KB pages).
  static constexpr int kCommitterFrames = 256;
  // After a checkpoint that let the log start over, its file is cut back to
  // this size.
  static constexpr long long kLogSizeLimit = 1 << 20;

  // `writer` is the map's own connection (GDAL's); `path` its file. Opens a
  // second connection to the same file; without one (not a SQLite file, out
  // of handles) the committing connection checkpoints alone.
  Checkpointer(sqlite3* writer, const std::string& path);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Writes a copy of the database as this connection sees it (every commit,
  // also when the file was deleted or renamed since it was opened) to a new
  // file; never overwrites. False with SQLite's words in `error`.
  bool WriteCopy(const std::string& path, std::string& error);

  // Checkpoints done by the thread so far (for tests and benchmarks).
  long Done() const;

 private:
  static int OnCommit(void* self, sqlite3* db, const char* name, int frames);
  void Run();

  sqlite3* writer_;
  sqlite3* own_ = nullptr;
  std::mutex connection_;  // own_: the thread's checkpoints, WriteCopy
  mutable std::mutex mutex_;  // what follows; never held while a checkpoint runs
  std::condition_variable wake_;
  bool pending_ = false;
  bool stop_ = false;
  long done_ = 0;
  std::thread thread_;
};

}  // namespace gis
