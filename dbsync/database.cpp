#include "database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>

#include "status.h"

namespace dbsync {
namespace {

// A result of libpq, cleared on every path.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* operator*() const { return r_; }
  ExecStatusType Status() const { return PQresultStatus(r_); }
  bool Ok() const { return Status() == PGRES_COMMAND_OK || Status() == PGRES_TUPLES_OK; }

 private:
  PGresult* r_;
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool Has(const std::string& text, std::initializer_list<const char*> parts) {
  for (const char* p : parts)
    if (text.find(p) != std::string::npos) return true;
  return false;
}

// libpq's words on one line.
std::string OneLine(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

// Why a connection failed. The server's words may be in its own language:
// libpq's own state is asked first, then the words of libpq (English)
// and of an English or Russian server.
Reason ReasonOfConnection(PGconn* c, const std::string& message) {
  if (PQconnectionNeedsPassword(c)) return Reason::NeedsPassword;
  const std::string m = Lower(message);
  if (Has(m, {"password authentication failed", "authentication failed", "не прошёл проверку подлинности",
               "не прошел проверку подлинности"}) ||
      (PQconnectionUsedPassword(c) && Has(m, {"password", "парол"})))
    return Reason::Authentication;
  if (Has(m, {"could not connect", "connection refused", "no such file or directory", "timeout expired",
               "could not translate host name", "network is unreachable", "no route to host",
               "server closed the connection unexpectedly", "the database system is starting up",
               "the database system is shutting down", "the database system is in recovery mode",
               "система баз данных запускается", "система баз данных останавливается"}))
    return Reason::Unreachable;
  return Reason::Refused;
}

// The value of a COPY text field.
void AppendField(std::string& line, const std::string& value, bool nullWhenEmpty) {
  if (value.empty() && nullWhenEmpty) {
    line += "\\N";
    return;
  }
  for (char c : value) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
}

std::vector<unsigned char> FromHex(const char* hex) {
  std::vector<unsigned char> out;
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (const char* p = hex; p && p[0] && p[1]; p += 2) out.push_back(static_cast<unsigned char>(digit(p[0]) * 16 + digit(p[1])));
  return out;
}

// A text array literal.
std::string ArrayLiteral(const std::vector<std::string>& items) {
  std::string s = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ',';
    s += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    s += '"';
  }
  return s + "}";
}

constexpr const char* kTables = R"SQL(
CREATE TABLE IF NOT EXISTS lotvel_maps (
  map_uid uuid PRIMARY KEY,
  vessel text NOT NULL,
  title text,
  kind text,
  zone integer,
  srid integer,
  classifier text,
  first_sent timestamptz NOT NULL DEFAULT now(),
  last_sent timestamptz NOT NULL DEFAULT now());
CREATE TABLE IF NOT EXISTS lotvel_objects (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  map_uid uuid NOT NULL,
  objkey integer NOT NULL,
  vessel text NOT NULL,
  code integer,
  kind text,
  kind_name text,
  local integer,
  layer integer,
  bot_scale integer,
  top_scale integer,
  text text,
  texts jsonb,
  semantics jsonb,
  time timestamptz,
  changed timestamptz,
  sent timestamptz NOT NULL DEFAULT now(),
  deleted boolean NOT NULL DEFAULT false,
  geom geometry(Geometry, 4326),
  geom_plane geometry,
  UNIQUE (map_uid, objkey));
CREATE INDEX IF NOT EXISTS lotvel_objects_geom ON lotvel_objects USING gist (geom);
CREATE INDEX IF NOT EXISTS lotvel_objects_time ON lotvel_objects (time);
CREATE INDEX IF NOT EXISTS lotvel_objects_vessel ON lotvel_objects (vessel, time);
)SQL";

constexpr const char* kIncoming =
    "CREATE TEMP TABLE IF NOT EXISTS lotvel_incoming (objkey integer, deleted boolean, code integer, kind text, "
    "kind_name text, local integer, layer integer, bot_scale integer, top_scale integer, text text, texts jsonb, "
    "semantics jsonb, time timestamptz, changed timestamptz, wgs84 text, plane text) ON COMMIT DELETE ROWS";

constexpr const char* kUpsertObjects = R"SQL(
INSERT INTO lotvel_objects AS o (map_uid, objkey, vessel, code, kind, kind_name, local, layer, bot_scale, top_scale,
  text, texts, semantics, time, changed, sent, deleted, geom, geom_plane)
SELECT $1::uuid, objkey, $2, code, kind, kind_name, local, layer, bot_scale, top_scale, text, texts, semantics,
  coalesce(time, changed), changed, now(), false,
  ST_GeomFromWKB(decode(wgs84, 'hex'), 4326), ST_GeomFromWKB(decode(plane, 'hex'), $3::integer)
FROM lotvel_incoming WHERE NOT deleted
ON CONFLICT (map_uid, objkey) DO UPDATE SET vessel = EXCLUDED.vessel, code = EXCLUDED.code, kind = EXCLUDED.kind,
  kind_name = EXCLUDED.kind_name, local = EXCLUDED.local, layer = EXCLUDED.layer, bot_scale = EXCLUDED.bot_scale,
  top_scale = EXCLUDED.top_scale, text = EXCLUDED.text, texts = EXCLUDED.texts, semantics = EXCLUDED.semantics,
  time = EXCLUDED.time, changed = EXCLUDED.changed, sent = EXCLUDED.sent, deleted = false, geom = EXCLUDED.geom,
  geom_plane = EXCLUDED.geom_plane
)SQL";

// A deleted object keeps what it was, marked deleted.
constexpr const char* kMarkDeleted = R"SQL(
INSERT INTO lotvel_objects AS o (map_uid, objkey, vessel, time, changed, sent, deleted)
SELECT $1::uuid, objkey, $2, changed, changed, now(), true FROM lotvel_incoming WHERE deleted
ON CONFLICT (map_uid, objkey) DO UPDATE SET vessel = EXCLUDED.vessel, changed = EXCLUDED.changed,
  sent = EXCLUDED.sent, deleted = true
)SQL";

constexpr const char* kUpsertMap = R"SQL(
INSERT INTO lotvel_maps (map_uid, vessel, title, kind, zone, srid, classifier)
VALUES ($1::uuid, $2, $3, $4, $5::integer, $6::integer, $7)
ON CONFLICT (map_uid) DO UPDATE SET vessel = EXCLUDED.vessel, title = EXCLUDED.title, kind = EXCLUDED.kind,
  zone = EXCLUDED.zone, srid = EXCLUDED.srid, classifier = EXCLUDED.classifier, last_sent = now()
)SQL";

// Every sender takes this lock while it makes the tables, so that vessels
// starting together do not trip over each other's CREATE.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7400422)";

}  // namespace

void Database::CheckConnInfo(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    const std::string why = error ? OneLine(error) : "out of memory";
    PQfreemem(error);
    throw SyncError(Reason::BadConnInfo, "not a connection string: " + why);
  }
  PQconninfoFree(options);
}

std::string Database::WithoutPassword(const std::string& conninfo, std::string* password) {
  CheckConnInfo(conninfo);
  password->clear();
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
  std::string kept;
  for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (!o->val) continue;
    if (std::string(o->keyword) == "password") {
      *password = o->val;
      continue;
    }
    if (!kept.empty()) kept += ' ';
    kept += std::string(o->keyword) + "='";
    for (const char* c = o->val; *c; ++c) {
      if (*c == '\\' || *c == '\'') kept += '\\';
      kept += *c;
    }
    kept += '\'';
  }
  PQconninfoFree(options);
  return password->empty() ? conninfo : kept;  // the user's own spelling when there is nothing to take out
}

Database::Database(const std::string& conninfo, const std::string& password) {
  CheckConnInfo(conninfo);
  // Defaults before the string, which may change them; the password given
  // after it, so that it wins.
  const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", password.empty() ? nullptr : "password", nullptr};
  const char* values[] = {"10", "lotvel", conninfo.c_str(), password.empty() ? nullptr : password.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_) throw SyncError(Reason::Unreachable, "out of memory");
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string message = OneLine(PQerrorMessage(conn_));
    const Reason reason = ReasonOfConnection(conn_, message);
    PQfinish(conn_);
    conn_ = nullptr;
    throw SyncError(reason, message);
  }
  Exec("SET client_encoding = 'UTF8'");
  Exec("SET client_min_messages = warning");  // no notices of tables that are there already
}

Database::~Database() { PQfinish(conn_); }

void Database::Fail(const std::string& what, const std::string& words) {
  const std::string message = words.empty() ? OneLine(PQerrorMessage(conn_)) : words;
  // A connection lost (terminated by the server, a restart, the network)
  // is waited out like one that never came.
  const Reason reason = PQstatus(conn_) == CONNECTION_BAD ? Reason::Unreachable : Reason::Refused;
  throw SyncError(reason, what + ": " + message);
}

void Database::Exec(const std::string& sql) {
  const Result r(PQexec(conn_, sql.c_str()));
  if (!r.Ok()) Fail("the database refused");
}

void Database::PrepareTables() {
  if (tablesReady_) return;
  Exec("BEGIN");
  try {
    Exec(kSchemaLock);
    const Result has(PQexec(conn_, "SELECT 1 FROM pg_extension WHERE extname = 'postgis'"));
    if (!has.Ok()) Fail("the database refused");
    if (PQntuples(*has) == 0) {
      const Result made(PQexec(conn_, "CREATE EXTENSION IF NOT EXISTS postgis"));
      if (!made.Ok()) {
        if (PQstatus(conn_) == CONNECTION_BAD) Fail("connection lost");
        throw SyncError(Reason::NoPostgis, "the database has no PostGIS and it cannot be added: " +
                                               OneLine(PQresultErrorMessage(*made)));
      }
    }
    Exec(kTables);
    Exec("COMMIT");
  } catch (...) {
    PQclear(PQexec(conn_, "ROLLBACK"));
    throw;
  }
  Exec(kIncoming);
  tablesReady_ = true;
}

std::string Database::CopyRows(const std::vector<ObjectRow>& rows) {
  std::string data;
  for (const ObjectRow& o : rows) {
    data += std::to_string(o.key);
    data += o.deleted ? "\tt\t" : "\tf\t";
    data += std::to_string(o.code);
    data += '\t';
    AppendField(data, o.kind, true);
    data += '\t';
    AppendField(data, o.kindName, true);
    for (const int number : {o.local, o.layer, o.bot, o.top}) {
      data += '\t';
      data += std::to_string(number);
    }
    for (const std::string* field : {&o.text, &o.moreTexts, &o.semantics, &o.time, &o.changed, &o.wgs84, &o.plane}) {
      data += '\t';
      AppendField(data, *field, true);
    }
    data += '\n';
  }
  return data;
}

void Database::Start(const MapInfo& map, const std::string& vessel, const std::string& copyRows, bool deletions) {
  PrepareTables();
  Exec("BEGIN");
  try {
    const std::string zone = std::to_string(map.zone);
    srid_ = std::to_string(map.zone > 0 ? 28400 + map.zone : 0);
    uid_ = map.uid;
    vessel_ = vessel;
    deletions_ = deletions;
    {
      const char* params[] = {map.uid.c_str(), vessel.c_str(), map.title.c_str(), map.kind.c_str(), zone.c_str(),
                              srid_.c_str(), map.classifier.c_str()};
      const Result r(PQexecParams(conn_, kUpsertMap, 7, nullptr, params, nullptr, nullptr, 0));
      if (!r.Ok()) Fail("the database refused the map");
    }
    {
      const Result r(PQexec(conn_,
                            "COPY lotvel_incoming (objkey, deleted, code, kind, kind_name, local, layer, bot_scale, "
                            "top_scale, text, texts, semantics, time, changed, wgs84, plane) FROM STDIN"));
      if (r.Status() != PGRES_COPY_IN) Fail("the database refused the objects");
    }
    constexpr std::size_t kChunk = 1 << 20;
    for (std::size_t at = 0; at < copyRows.size(); at += kChunk)
      if (PQputCopyData(conn_, copyRows.data() + at, static_cast<int>(std::min(kChunk, copyRows.size() - at))) != 1)
        Fail("connection lost");
    if (PQputCopyEnd(conn_, nullptr) != 1) Fail("connection lost");
    {
      const Result r(PQgetResult(conn_));
      if (!r.Ok()) Fail("the database refused the objects");
    }
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    // The upsert runs while the caller gets on with something else.
    const char* params[] = {uid_.c_str(), vessel_.c_str(), srid_.c_str()};
    if (PQsendQueryParams(conn_, kUpsertObjects, 3, nullptr, params, nullptr, nullptr, 0) != 1)
      Fail("the database refused the objects");
    started_ = true;
  } catch (...) {
    Abandon();
    throw;
  }
}

void Database::Finish() {
  if (!started_) throw SyncError(Reason::Refused, "no batch under way");
  started_ = false;
  try {
    bool ok = true;
    std::string words;
    while (PGresult* r = PQgetResult(conn_)) {  // to the end, so that the connection is free again
      if (ok && PQresultStatus(r) != PGRES_COMMAND_OK) {
        ok = false;
        words = OneLine(PQresultErrorMessage(r));
      }
      PQclear(r);
    }
    if (!ok) Fail("the database refused the objects", words);
    if (deletions_) {
      const char* params[] = {uid_.c_str(), vessel_.c_str()};
      const Result r(PQexecParams(conn_, kMarkDeleted, 2, nullptr, params, nullptr, nullptr, 0));
      if (!r.Ok()) Fail("the database refused the objects");
    }
    // Whatever COMMIT's answer, only a plain COMMIT means the batch is in
    // (a transaction aborted on the way answers COMMIT with ROLLBACK).
    const Result r(PQexec(conn_, "COMMIT"));
    if (r.Status() != PGRES_COMMAND_OK || std::string(PQcmdStatus(*r)) != "COMMIT") Fail("the database did not commit");
  } catch (...) {
    Abandon();
    throw;
  }
}

void Database::Abandon() {
  started_ = false;
  if (PQstatus(conn_) != CONNECTION_OK) return;
  while (PGresult* r = PQgetResult(conn_)) PQclear(r);
  PQclear(PQexec(conn_, "ROLLBACK"));
}

std::vector<StoredObject> Database::Read(const std::vector<std::string>& vessels, const std::string& since) {
  constexpr const char* sql = R"SQL(
SELECT o.map_uid::text, o.vessel, o.objkey, o.deleted, o.code, o.local, o.layer, o.bot_scale, o.top_scale, o.text,
  o.texts::text, o.semantics::text, encode(ST_AsBinary(o.geom), 'hex'), encode(ST_AsBinary(o.geom_plane), 'hex'),
  coalesce(m.zone, 0)
FROM lotvel_objects o JOIN lotvel_maps m ON m.map_uid = o.map_uid
WHERE ($1::text[] IS NULL OR o.vessel = ANY ($1::text[])) AND ($2::timestamptz IS NULL OR o.time >= $2::timestamptz)
ORDER BY o.vessel, o.map_uid, o.objkey
)SQL";
  const std::string list = ArrayLiteral(vessels);
  const char* params[] = {vessels.empty() ? nullptr : list.c_str(), since.empty() ? nullptr : since.c_str()};
  const Result r(PQexecParams(conn_, sql, 2, nullptr, params, nullptr, nullptr, 0));
  if (!r.Ok()) {
    if (PQstatus(conn_) == CONNECTION_BAD) Fail("connection lost");
    throw SyncError(Reason::Refused, "the database cannot give the objects: " + OneLine(PQresultErrorMessage(*r)));
  }
  std::vector<StoredObject> out;
  out.reserve(static_cast<std::size_t>(PQntuples(*r)));
  auto text = [&r](int row, int column) { return std::string(PQgetvalue(*r, row, column)); };
  auto number = [&r](int row, int column) { return std::atoi(PQgetvalue(*r, row, column)); };
  for (int i = 0; i < PQntuples(*r); ++i) {
    StoredObject o;
    o.mapUid = text(i, 0);
    o.vessel = text(i, 1);
    o.key = number(i, 2);
    o.deleted = text(i, 3) == "t";
    o.code = number(i, 4);
    o.local = number(i, 5);
    o.layer = number(i, 6);
    o.bot = number(i, 7);
    o.top = number(i, 8);
    o.text = text(i, 9);
    o.moreTexts = text(i, 10);
    o.semantics = text(i, 11);
    o.wgs84 = FromHex(PQgetvalue(*r, i, 12));
    o.plane = FromHex(PQgetvalue(*r, i, 13));
    o.planeZone = number(i, 14);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace dbsync
