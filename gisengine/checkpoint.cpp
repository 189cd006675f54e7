#include "checkpoint.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gis {

Checkpointer::Checkpointer(sqlite3* writer, const std::string& path) : writer_(writer) {
  // A read first: a connection knows the file is in WAL mode (and opens its
  // log) only once it has read it; until then a checkpoint does nothing.
  if (sqlite3_open_v2(path.c_str(), &own_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_exec(own_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(own_);
    own_ = nullptr;
  }
  // Our hook replaces SQLite's automatic checkpoint, which would copy the log
  // back on the committing thread.
  sqlite3_wal_hook(writer_, &Checkpointer::OnCommit, this);
  if (own_) thread_ = std::thread([this] { Run(); });
}

Checkpointer::~Checkpointer() {
  sqlite3_wal_hook(writer_, nullptr, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  sqlite3_close(own_);
}

int Checkpointer::OnCommit(void* self, sqlite3* db, const char* name, int frames) {
  auto* c = static_cast<Checkpointer*>(self);
  if (c->own_) {
    {
      std::lock_guard<std::mutex> lock(c->mutex_);
      c->pending_ = true;
    }
    c->wake_.notify_one();
  }
  if (frames >= kCommitterFrames || !c->own_) {
    // Passive: copies what no reader needs, waits for nobody; what it cannot
    // copy now it copies later.
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

void Checkpointer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    // Commits that follow within the delay are copied by the same checkpoint.
    if (wake_.wait_for(lock, kDelay, [this] { return stop_; })) return;
    pending_ = false;
    lock.unlock();
    {
      std::lock_guard<std::mutex> use(connection_);
      sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    lock.lock();
    ++done_;
  }
}

long Checkpointer::Done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

bool Checkpointer::WriteCopy(const std::string& path, std::string& error) {
  if (!own_) {
    error = "no connection";
    return false;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    error = "file exists";
    return false;
  }
  std::lock_guard<std::mutex> use(connection_);
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(own_, "VACUUM INTO ?1", -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(own_);
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) ::unlink(path.c_str());  // no half copy is left behind
  return rc == SQLITE_DONE;
}

}  // namespace gis
