// A vector map (plan or user map) stored as a GeoPackage through OGR, with
// its objects also held in memory under an R-tree for painting and picking.
// The file is the truth: every change is written in one durable transaction
// (write-ahead log, full sync) before the memory model takes it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "messages.h"

class GDALDataset;
class OGRLayer;
struct sqlite3;

namespace gis {

struct DatasetCloser {
  void operator()(GDALDataset* ds) const;
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// A plane point: metres, x north, y east.
struct PlanePoint {
  double x = 0, y = 0;
  bool operator==(const PlanePoint&) const = default;
};

struct PlaneBox {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // south, west, north, east
};

// The content of one object, as edited through a handle and as stored.
struct ObjectData {
  int32_t key = 0;  // 0 until stored
  int excode = 0;
  int local = 0;
  int layer = 0;
  int bot = 0, top = 0;
  std::vector<std::vector<PlanePoint>> parts{1};  // part 0 the main contour
  std::vector<std::string> texts;                  // UTF-8, by part
  std::map<int, std::string> semantics;            // code -> UTF-8 value
};

// The map's passport: what it is and where its sheet lies. Texts in UTF-8.
struct Passport {
  std::string kind = "plan";  // "plan" or "site"
  std::string title, nomenclature, sheetName, headerName, classifier;
  int scale = 0;
  int mapType = 5;
  int zone = 0;      // Gauss-Krueger zone of SK-42, 0 plain plane
  int siteKind = 0;  // the site record's kind field
  std::array<double, 4> parallels{};
  std::array<PlanePoint, 4> corners{};  // sheet frame (plans)
  bool hasBorder = false;
  PlaneBox border;
  // The map's own identifier (a random UUID), given when it is created, or
  // when an older map is first opened for writing; empty until then.
  std::string uid;
};

// Which file a path names, so that two spellings of one file (a link, "./",
// "..") are known for the same.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;  // 0, 0: no such file
  std::string canonical;                     // empty when it cannot be resolved
  static FileIdentity Of(const std::string& path);
  bool SameFile(const FileIdentity& other) const;
};

class Checkpointer;

class MapError : public std::runtime_error {
 public:
  MapError(Msg id, const std::string& what) : std::runtime_error(what), id_(id) {}
  Msg Id() const { return id_; }

 private:
  Msg id_;
};

class VectorMap {
 public:
  // Index boxes in single precision, rounded outwards: half the memory of
  // double boxes, and never smaller than the object.
  using Box = boost::geometry::model::box<boost::geometry::model::point<float, 2, boost::geometry::cs::cartesian>>;

  ~VectorMap();
  VectorMap(const VectorMap&) = delete;
  VectorMap& operator=(const VectorMap&) = delete;

  // Writes a new map file with its passport; never overwrites. Throws MapError.
  static void Create(const std::string& path, const Passport& passport);
  // Opens a map file (for writing when possible). Throws MapError.
  static std::unique_ptr<VectorMap> Open(const std::string& path);

  const std::string& Path() const { return path_; }
  const FileIdentity& Identity() const { return identity_; }
  const Passport& GetPassport() const { return passport_; }
  bool ReadOnly() const { return readOnly_; }
  PlaneBox Extent() const;

  // Stores the object (new when its key is 0, else an update): one durable
  // transaction. Closes open area contours first. Returns the key; throws
  // MapError when the file refuses, std::bad_alloc when memory cannot take
  // it (then the file is left as it was).
  int32_t Commit(ObjectData& object);
  void Delete(int32_t key);
  bool Read(int32_t key, ObjectData& out) const;
  std::vector<int32_t> Keys() const;
  // The keys of the live objects of one external code, in key order.
  std::vector<int32_t> KeysOfCode(int excode) const;
  std::size_t ObjectCount() const { return records_.size() - deadRecords_; }
  void SetBorder(const PlaneBox& border);
  void SetLog(bool on) { log_ = on; }

  // The outbox: once switched on (kept in the file), every commit and delete
  // of an object, by whichever program, also puts its key into the queue
  // table in the same transaction, so that a sender that takes the queue
  // misses nothing committed and sees nothing that was not. Switching on
  // queues every object the map holds. Throws MapError.
  void SetOutbox();
  bool Outbox() const;

  // A batch: the commits, deletes and border changes until EndBatch share one
  // transaction, so a bulk load pays one durable sync and lands whole or not
  // at all. EndBatch(false), or closing the map, drops the batch in the file
  // and in memory. Both throw MapError (BeginBatch when one is open already).
  void BeginBatch();
  void EndBatch(bool commit);
  bool InBatch() const { return batch_; }

  // Whether the file at the map's path is still the one opened (not deleted,
  // renamed or replaced meanwhile). One stat of the path; every change asks
  // it first and refuses with Msg::FileGone when not.
  bool FileInPlace() const;
  // Writes everything committed to the map, as this process sees it, into a
  // new GeoPackage file `path` (UTF-8); never overwrites. Works also when
  // the map's own file was deleted or renamed. Throws MapError.
  void WriteCopy(const std::string& path) const;
  // Checkpoints the background thread has made (tests and benchmarks).
  long Checkpoints() const;

  // What changed since a moment: a revision that grows with every object
  // stored, updated or deleted, and the keys of the latest changes. Keys
  // changed after revision `since` go into `keys` (a key may come more than
  // once); false when they are no longer all known (too many, or the map
  // was read anew after a dropped batch): then anything may have changed.
  uint64_t Revision() const { return revision_; }
  bool ChangedSince(uint64_t since, std::vector<int32_t>& keys) const;

  // Keys of the objects whose extent meets the box, for painting and picking.
  void Query(const PlaneBox& box, const std::function<void(int32_t)>& visit) const;

  // A stored object as painting sees it, without copying: valid until the
  // map changes. partEnds (end of each part, relative to points) and texts
  // are null when the object has one part and no texts.
  struct View {
    int32_t key = 0, excode = 0, bot = 0, top = 0;
    int layer = 0, local = 0;
    const PlanePoint* points = nullptr;
    uint32_t count = 0;
    const std::vector<uint32_t>* partEnds = nullptr;
    const std::vector<std::string>* texts = nullptr;
    const std::map<int, std::string>* semantics = nullptr;
    PlaneBox extent;  // from the index: never smaller than the points
  };
  // The objects whose extent meets the box, read in place.
  void Visit(const PlaneBox& box, const std::function<void(const View&)>& visit) const;
  // The same for the one object `key`, found by its key: an object drawn
  // alone costs the same however many lie around it.
  void VisitKey(int32_t key, const PlaneBox& box, const std::function<void(const View&)>& visit) const;

 private:
  // One stored object in memory: 32 bytes plus its points in coords_. A
  // deleted object stays as a dead record (no points, no extra) until the
  // records are compacted, so that positions in the index stay valid.
  struct Record {
    int32_t key;
    int32_t excode;
    int32_t bot;
    int32_t top;
    uint32_t first;  // index of the first point in coords_
    uint32_t count;  // number of points of all parts
    uint32_t extra;  // index in extras_ + 1, 0 when none
    uint16_t layer;
    uint8_t local;
    uint8_t live;  // 0 once deleted
  };
  // What only some objects have: further parts, texts, semantics.
  struct Extra {
    std::vector<uint32_t> partEnds;  // end of each part, relative to first
    std::vector<std::string> texts;
    std::map<int, std::string> semantics;
  };
  using IndexEntry = std::pair<Box, uint32_t>;  // position in records_
  // The spatial index: the objects west and east of a line, each half in a
  // tree of its own, so that the two are packed at once when a map is read.
  // While a batch is written its new entries wait in a list beside the
  // trees (an R* insertion costs many times a packed build's share per
  // entry) and go in at its end: one by one when they are few against the
  // trees, by packing everything anew when they are many.
  class SpatialIndex {
   public:
    void Build(std::vector<IndexEntry> entries);
    void Insert(const IndexEntry& e);
    void Remove(const IndexEntry& e);
    void Defer() { deferred_ = true; }
    void Flush();
    template <class F>
    void Query(const Box& box, F&& visit) const {
      for (const Tree& tree : halves_)
        for (auto it = tree.qbegin(boost::geometry::index::intersects(box)); it != tree.qend(); ++it) visit(*it);
      for (const IndexEntry& e : pending_)
        if (boost::geometry::intersects(e.first, box)) visit(e);
    }

   private:
    using Tree = boost::geometry::index::rtree<IndexEntry, boost::geometry::index::rstar<32>>;
    Tree& HalfOf(const IndexEntry& e);
    std::array<Tree, 2> halves_;
    float split_ = 0;  // east of it: the second half
    bool deferred_ = false;
    std::vector<IndexEntry> pending_;
  };

  VectorMap() = default;
  void LoadPassport();
  void LoadObjects();
  // Memory back to what the file holds (after a dropped batch).
  void Reload();
  // Makes room for an object of `points` points and its record before the
  // file is written, so that taking it into memory afterwards cannot fail
  // for want of room. Throws std::bad_alloc.
  void MakeRoom(std::size_t points);
  // Takes a stored object into memory: a new record, or an update of its own.
  void Remember(const ObjectData& object);
  uint32_t PlacePoints(const ObjectData& object, Record* old);
  uint32_t KeepExtra(Extra&& extra, uint32_t slot);
  void DropExtra(uint32_t slot);
  void Forget(Record& r);
  void CompactPoints();
  // Compacts once more points are dead than live (with some slack).
  void CompactPointsIfSparse();
  void CompactRecords();
  void BuildIndex();
  std::vector<Record>::iterator Find(int32_t key);
  std::vector<Record>::const_iterator Find(int32_t key) const;
  void ExtractData(const Record& r, ObjectData& out) const;
  Box BoxOf(const Record& r) const;
  View ViewOf(const Record& r, const Box& box) const;
  void WritePassport(bool create);
  // Gives an older map its identifier; a map that cannot take it keeps none.
  void StampUid();
  void AppendLog(int32_t key, const char* action);
  // Queues a changed object when the outbox is on (in the transaction).
  void Enqueue(int32_t key);
  void Exec(const char* sql);
  // Runs `write` in one transaction, committed durably; rolled back when it
  // throws or the commit fails (then throws MapError).
  void InTransaction(const std::function<void()>& write);
  // The object `key` changed (stored, updated, deleted); everything did.
  void NoteChange(int32_t key);
  void NoteEverythingChanged();
  // Refuses a change to a file that is no longer at the map's path.
  void CheckInPlace() const;
  // Why the last write of the map's connection failed, as the message to
  // give: the file gone, no room, no permission, a read-only file system.
  Msg FailureReason() const;

  std::string path_;
  FileIdentity identity_;
  DatasetPtr ds_;
  sqlite3* db_ = nullptr;  // the dataset's own connection: the queue, the checkpoints, why a write failed
  OGRLayer* objects_ = nullptr;
  OGRLayer* passportLayer_ = nullptr;
  OGRLayer* logLayer_ = nullptr;
  bool readOnly_ = false;
  bool log_ = false;
  bool batch_ = false;
  Passport passport_;
  std::vector<Record> records_;  // in key order, dead ones included
  std::size_t deadRecords_ = 0;
  std::vector<PlanePoint> coords_;
  std::size_t deadPoints_ = 0;      // points in coords_ no live record uses
  std::vector<Extra> extras_;
  std::vector<uint32_t> freeExtras_;  // slots (index + 1) to use again
  SpatialIndex index_;
  // The keys of revisions logFloor_ + 1 ... revision_, oldest first.
  uint64_t revision_ = 0, logFloor_ = 0;
  std::deque<int32_t> changeLog_;
  // Declared after ds_: stopped before the map's connection closes.
  std::unique_ptr<Checkpointer> checkpointer_;
};

// Registers GDAL's drivers once, when a file is first touched (programs that
// only set the language or start the library never pay for it).
void EnsureGdal();

// Opens an OGR dataset of ours (or any GeoPackage) quietly; nullptr when not.
DatasetPtr OpenGeoPackage(const std::string& path, bool update);

}  // namespace gis
