// The office database (PostgreSQL with PostGIS) through libpq: the tables
// every vessel sends into, prepared once by the office (OfficeSql), each
// batch of objects one transaction written with upserts keyed by (map
// identifier, vessel, object key), and the reading back.
//
// lotvel_maps: one row per map and vessel sending it: map_uid (uuid),
//   vessel (together the key: copies of one plan on several vessels are
//   several rows), title, kind, zone, srid of the plane, classifier,
//   first_sent, last_sent.
// lotvel_objects: one row per object of a vessel's map: id (a plain key for
//   GIS tools), map_uid, vessel, objkey (unique together: the upserts' key),
//   code, kind (classifier key), kind_name, local, layer, bot_scale,
//   top_scale, text, texts (jsonb array of the further contours' texts),
//   semantics (jsonb, by semantic key), time (the survey's UTC time, null
//   for an object without one), changed (UTC of the change aboard), sent,
//   deleted, geom (WGS-84, EPSG 4326) and geom_plane (the map's plane in
//   a coordinate system of Lotvel's own, registered by OfficeSql with the
//   survey's shift: PlaneSrid(zone)); indexed by geom, time,
//   changed and vessel.
//
// Every wait on the server is bounded (Limits) and ends at once when the
// StopSignal given is raised; the server is told to drop a session whose
// transaction or statement outlives them. A vessel's transaction never
// waits on the vessel while it holds rows others write: the objects go into
// a temporary table first, and the writes and the commit go as one message.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outbox.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace dbsync {

class StopSignal;

// One object as it goes into lotvel_objects.
struct ObjectRow {
  int32_t key = 0;
  bool deleted = false;
  int code = 0, local = 0, layer = 0, bot = 0, top = 0;
  std::string kind, kindName;
  std::string text;       // contour 0
  std::string moreTexts;  // JSON array, empty: none
  std::string semantics;  // JSON object by key, empty: none
  std::string time;       // ISO 8601 UTC, empty: none
  std::string changed;    // ISO 8601 UTC
  std::string wgs84;      // hex WKB, empty: none
  std::string plane;      // hex WKB, empty: none
};

// One object as read back.
struct StoredObject {
  std::string mapUid, vessel;
  int32_t key = 0;
  bool deleted = false;
  int code = 0, local = 0, layer = 0, bot = 0, top = 0;
  std::string text, moreTexts, semantics;  // as stored (JSON texts)
  std::vector<unsigned char> wgs84, plane;  // WKB, empty: none
  int planeZone = 0;
};

// How long a connection waits. A link that moves no byte for `stallSeconds`
// while an answer is due is taken as lost.
struct Limits {
  int connectSeconds = 10;
  int stallSeconds = 20;
  // Told to the server: it ends a statement running longer (a batch on a
  // slow link included) and drops a session idle inside its transaction
  // longer, so that a vessel gone silent holds nothing for long.
  int statementSeconds = 120;
  int idleInTransactionSeconds = 30;
};

class Database {
 public:
  // Connects; password empty: from the connection string, the environment
  // or the password file. `stop` (may be null) ends any wait at once.
  // Throws SyncError with the reason.
  Database(const std::string& conninfo, const std::string& password, const Limits& limits = {},
           std::shared_ptr<const StopSignal> stop = nullptr);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Checks the connection string without connecting; throws SyncError
  // (Reason::BadConnInfo) with libpq's words.
  static void CheckConnInfo(const std::string& conninfo);
  // The connection string without its password (rewritten as key=value
  // words; as it stands when it has none), the password into *password,
  // for keeping the string where a password must not go. Throws SyncError
  // as CheckConnInfo.
  static std::string WithoutPassword(const std::string& conninfo, std::string* password);

  // The SQL that prepares an office database once, as its owner: PostGIS,
  // the tables and indexes (an older layout brought up to this one), and
  // the coordinate systems of the planes registered in spatial_ref_sys.
  // Runs again harmlessly.
  static std::string OfficeSql();
  // The SRID of the plane of SK-42 Gauss-Krueger zone `zone` (0: a plain
  // plane, SRID 0).
  static int PlaneSrid(int zone);
  // The zones OfficeSql registers: 1 to this.
  static constexpr int kPlaneZones = 60;
  // Runs OfficeSql. Throws SyncError.
  void PrepareOffice();
  // Makes sure the tables are of this version's layout; prepares the
  // database as OfficeSql does when they are not and the user may (a
  // vessel's role may not: it is told to have the office prepare it). Runs
  // no DDL when they are. Throws SyncError.
  void PrepareTables();
  // The other vessels that sent the map (copies of it), in name order.
  std::vector<std::string> OtherVessels(const std::string& mapUid, const std::string& vessel);

  // The objects as the text Start takes (made apart from Start, so that a
  // sender makes the next batch's while the server writes this one).
  static std::string CopyRows(const std::vector<ObjectRow>& rows);
  // A batch, one transaction: copies the objects into a temporary table and
  // sends the writes (the map's row, the objects' upserts, each written only
  // when at least as new as the stored state) with the commit, without
  // waiting for them. Throws SyncError (the transaction rolled back). The
  // connection is busy until Finish.
  void Start(const MapInfo& map, const std::string& vessel, const std::string& copyRows);
  // Waits for the writes; returns only once the database committed the
  // batch. Throws SyncError (the transaction rolled back or the connection
  // lost).
  void Finish();
  // The objects of the vessels (all when none) changed at or after `since`
  // (ISO 8601, empty: all), deleted ones included.
  std::vector<StoredObject> Read(const std::vector<std::string>& vessels, const std::string& since);

 private:
  class Result;

  void Connect(const std::string& conninfo, const std::string& password);
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT); false
  // after `seconds`. Gives the connection up when stopped.
  bool Await(short events, int seconds);
  // The same within the stall limit; gives the connection up after it.
  void AwaitLink(short events);
  // Sends what libpq holds; the answers coming meanwhile are taken in.
  void Flush();
  // The next result of the query under way, null at its end.
  PGresult* Next();
  // Every result of the query under way: the first failed one, else the
  // last one.
  Result Collect();
  Result Query(const std::string& sql);
  Result Query(const std::string& sql, const std::vector<const char*>& params);
  // A literal for SQL sent without parameters.
  std::string Literal(const std::string& text);
  // Throws the failure with libpq's words (or `words`, when given).
  [[noreturn]] void Fail(const std::string& what, const std::string& words = {});
  // Gives up the connection: the query under way cancelled at the server
  // (without waiting on the link), the connection closed.
  [[noreturn]] void Abandon(const std::string& why);
  // Rolls a failed batch back when the connection still stands.
  void RollBack();

  PGconn* conn_ = nullptr;
  Limits limits_;
  std::shared_ptr<const StopSignal> stop_;
  bool tablesReady_ = false;
  bool started_ = false;  // a batch under way
};

}  // namespace dbsync
