// The office database (PostgreSQL with PostGIS) through libpq: the tables
// every vessel sends into, made on first use, each batch of objects one
// transaction written with upserts keyed by (map identifier, object key),
// and the reading back for a map.
//
// lotvel_maps: one row per map: map_uid (uuid, key), vessel, title, kind,
//   zone, srid of the plane, classifier, first_sent, last_sent.
// lotvel_objects: one row per object of a map: id (a plain key for GIS
//   tools), map_uid, objkey (unique together: the upserts' key), vessel, code, kind (classifier key), kind_name, local, layer,
//   bot_scale, top_scale, text, texts (jsonb array of the further contours'
//   texts), semantics (jsonb, by semantic key), time (the survey's UTC time
//   when the object has one, else that of its change), changed, sent,
//   deleted, geom (WGS-84, EPSG 4326) and geom_plane (the map's plane, SRID
//   28400 + zone, 0 for a plain plane); indexed by geom, geom_plane, time
//   and vessel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outbox.h"

typedef struct pg_conn PGconn;

namespace dbsync {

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

class Database {
 public:
  // Connects; password empty: from the connection string, the environment
  // or the password file. Throws SyncError with the reason.
  Database(const std::string& conninfo, const std::string& password);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Checks the connection string without connecting; throws SyncError
  // (Reason::BadConnInfo).
  static void CheckConnInfo(const std::string& conninfo);
  // The connection string without its password (rewritten as key=value
  // words; as it stands when it has none), the password into *password,
  // for keeping the string where a password must not go. Throws SyncError
  // as CheckConnInfo.
  static std::string WithoutPassword(const std::string& conninfo, std::string* password);

  // PostGIS and the tables, made when missing (several vessels may do it at
  // once). Throws SyncError.
  void PrepareTables();
  // The objects as the text Start takes (made apart from Start, so that a
  // sender makes the next batch's while the server writes this one).
  static std::string CopyRows(const std::vector<ObjectRow>& rows);
  // A batch, one transaction: begins it, writes the map's row, copies the
  // objects in and sends their upsert without waiting for it (`deletions`:
  // some rows are deleted objects). Throws SyncError (the transaction rolled
  // back). The connection is busy until Finish.
  void Start(const MapInfo& map, const std::string& vessel, const std::string& copyRows, bool deletions);
  // Waits for the upsert, marks the deleted objects and commits; returns
  // only once the database committed the batch. Throws SyncError (the
  // transaction rolled back or the connection lost).
  void Finish();
  // The objects of the vessels (all when none), with time at or after
  // `since` (ISO 8601, empty: all), deleted ones included.
  std::vector<StoredObject> Read(const std::vector<std::string>& vessels, const std::string& since);

 private:
  void Exec(const std::string& sql);
  // Throws the failure with libpq's words (or `words`, when given).
  [[noreturn]] void Fail(const std::string& what, const std::string& words = {});
  // Drops what the connection still has to say and rolls the batch back.
  void Abandon();

  PGconn* conn_ = nullptr;
  bool tablesReady_ = false;
  // The batch under way.
  bool started_ = false, deletions_ = false;
  std::string uid_, vessel_, srid_;
};

}  // namespace dbsync
