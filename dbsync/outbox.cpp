/*
 * Opens a map file through its own SQLite connection, reads its passport once and serves the
 * lotvel_queue. Read joins queue rows with their current objects in one statement and unpacks
 * texts, semantics and GeoPackage geometry. Acknowledge deletes rows up to a place, and Version
 * and Count are single-row reads. Every failure goes through Fail, which throws
 * SyncError(Reason::Map) with the path.
 */
#include "outbox.h"

#include <sqlite3.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "status.h"

namespace dbsync {
namespace {

// A statement, finalized on every path.
class Statement {
 public:
  // When preparation fails, st_ stays null; finalizing null is a no-op, so the destructor holds
  // either way.
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Ok() const { return ok_; }
  sqlite3_stmt* operator*() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
  bool ok_ = false;
};

// SQL NULL becomes an empty string.
std::string Text(sqlite3_stmt* st, int column) {
  const auto* t = sqlite3_column_text(st, column);
  return t ? reinterpret_cast<const char*>(t) : std::string();
}

// The WKB inside a GeoPackage geometry blob (header "GP", version, flags,
// SRS id, envelope); empty for an empty geometry or a blob that is not one.
std::vector<unsigned char> WkbOfBlob(const unsigned char* blob, int size) {
  // Eight bytes cover magic, version, flags and the four-byte SRS id.
  if (!blob || size < 8 || blob[0] != 'G' || blob[1] != 'P') return {};
  const unsigned flags = blob[3];
  if (flags & 0x10) return {};  // empty geometry
  // Envelope sizes by indicator: none, xy, xyz, xym, xyzm. For example, flags 0x03 give indicator
  // 1, so the WKB starts at byte 40.
  static const int envelopes[] = {0, 32, 48, 48, 64};
  const unsigned envelope = (flags >> 1) & 7;
  if (envelope > 4) return {};
  const int start = 8 + envelopes[envelope];
  // A header with nothing after it counts as no geometry.
  if (size <= start) return {};
  return {blob + start, blob + size};
}

}  // namespace

Outbox::Outbox(const std::string& path) : path_(path) {
  // Opened without create, so a missing file fails instead of appearing empty.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail("cannot open the map");
  // The program's commits come first: a queue row's delete waits for them.
  sqlite3_busy_timeout(db_, 10000);
  // Taking rows off the queue need not survive a power cut: rows sent again
  // land on the same objects in the database.
  sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  Statement passport(db_, "SELECT map_uid, kind, title, classifier, zone FROM lotvel_passport LIMIT 1");
  if (!passport.Ok()) Fail("not a map, or a map without an identifier");
  if (sqlite3_step(*passport) != SQLITE_ROW) Fail("the map has no passport");
  info_.uid = Text(*passport, 0);
  info_.kind = Text(*passport, 1);
  info_.title = Text(*passport, 2);
  info_.classifier = Text(*passport, 3);
  info_.zone = sqlite3_column_int(*passport, 4);
  if (info_.uid.empty()) Fail("the map has no identifier yet (it gets one when opened for writing)");
  // Only the column's presence is checked; its table existing is what the outbox being on means
  // here.
  if (sqlite3_table_column_metadata(db_, "main", "lotvel_queue", "objkey", nullptr, nullptr, nullptr, nullptr,
                                    nullptr) != SQLITE_OK)
    Fail("the map's outbox is off");
}

Outbox::~Outbox() { sqlite3_close(db_); }

void Outbox::Fail(const std::string& what) const {
  std::string text = path_ + ": " + what;
  // SQLite's message is added only when its last code is an error, not a step's normal ROW or
  // DONE.
  if (db_ && sqlite3_errcode(db_) != SQLITE_OK && sqlite3_errcode(db_) != SQLITE_ROW &&
      sqlite3_errcode(db_) != SQLITE_DONE)
    text += std::string(" (") + sqlite3_errmsg(db_) + ")";
  throw SyncError(Reason::Map, text);
}

std::vector<QueuedObject> Outbox::Read(std::size_t limit, int64_t afterSeq) {
  // One statement: the queue and the objects as one snapshot of the file.
  Statement st(db_,
               "SELECT q.seq, q.objkey, q.time, o.objkey IS NOT NULL, o.code, o.local, o.layer, o.bot_scale, "
               "o.top_scale, o.text, o.texts, o.semantics, o.geom FROM lotvel_queue q "
               "LEFT JOIN objects o ON o.objkey = q.objkey WHERE q.seq > ?2 ORDER BY q.seq LIMIT ?1");
  // Parameters are bound by number: ?1 the limit, ?2 the place after which to read.
  if (!st.Ok() || sqlite3_bind_int64(*st, 1, static_cast<sqlite3_int64>(limit)) != SQLITE_OK ||
      sqlite3_bind_int64(*st, 2, afterSeq) != SQLITE_OK)
    Fail("cannot read the queue");
  std::vector<QueuedObject> out;
  int rc;
  while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
    QueuedObject o;
    o.seq = sqlite3_column_int64(*st, 0);
    o.key = sqlite3_column_int(*st, 1);
    o.queuedAt = Text(*st, 2);
    // With the LEFT JOIN, a queued key without an object row reads as deleted.
    o.present = sqlite3_column_int(*st, 3) != 0;
    if (o.present) {
      o.code = sqlite3_column_int(*st, 4);
      o.local = sqlite3_column_int(*st, 5);
      o.layer = sqlite3_column_int(*st, 6);
      o.bot = sqlite3_column_int(*st, 7);
      o.top = sqlite3_column_int(*st, 8);
      const std::string first = Text(*st, 9), more = Text(*st, 10);
      // Contour 0 goes first even when empty. Non-string entries become empty strings, so later
      // texts keep their contour positions.
      if (!first.empty() || !more.empty()) {
        o.texts.push_back(first);
        // Parsing without exceptions: bad JSON yields a discarded value and is ignored.
        const auto list = nlohmann::json::parse(more, nullptr, false);
        if (list.is_array())
          for (const auto& t : list) o.texts.push_back(t.is_string() ? t.get<std::string>() : std::string());
      }
      const auto semantics = nlohmann::json::parse(Text(*st, 11), nullptr, false);
      if (semantics.is_object())
        for (const auto& [code, value] : semantics.items()) {
          // Keys that are not positive numbers are dropped: "12" is kept, "TIME" becomes 0 and is
          // skipped.
          const int number = std::atoi(code.c_str());
          if (number > 0 && value.is_string()) o.semantics[number] = value.get<std::string>();
        }
      o.wkb = WkbOfBlob(static_cast<const unsigned char*>(sqlite3_column_blob(*st, 12)), sqlite3_column_bytes(*st, 12));
    }
    out.push_back(std::move(o));
  }
  // The loop also ends on an error code, which is reported here rather than returned as a short
  // list.
  if (rc != SQLITE_DONE) Fail("cannot read the queue");
  return out;
}

void Outbox::Acknowledge(int64_t lastSeq) {
  Statement st(db_, "DELETE FROM lotvel_queue WHERE seq <= ?1");
  if (!st.Ok() || sqlite3_bind_int64(*st, 1, lastSeq) != SQLITE_OK || sqlite3_step(*st) != SQLITE_DONE)
    Fail("cannot take the sent objects off the queue");
}

long long Outbox::Version() {
  Statement st(db_, "PRAGMA data_version");
  if (!st.Ok() || sqlite3_step(*st) != SQLITE_ROW) Fail("cannot read the map's version");
  return sqlite3_column_int64(*st, 0);
}

long long Outbox::Count() {
  Statement st(db_, "SELECT COUNT(*) FROM lotvel_queue");
  if (!st.Ok() || sqlite3_step(*st) != SQLITE_ROW) Fail("cannot count the queue");
  return sqlite3_column_int64(*st, 0);
}

}  // namespace dbsync
