#include "database.h"

#include <libpq-fe.h>
#include <ogr_spatialref.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

#include "sk42system.h"
#include "status.h"
#include "stop.h"

namespace dbsync {

// A result of libpq, cleared on every path.
class Database::Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }
  PGresult* operator*() const { return r_; }
  ExecStatusType Status() const { return PQresultStatus(r_); }
  bool Ok() const { return r_ && (Status() == PGRES_COMMAND_OK || Status() == PGRES_TUPLES_OK); }
  std::string Error() const;

 private:
  PGresult* r_;
};

namespace {

using Clock = std::chrono::steady_clock;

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

// A constant of our own text as an SQL string (standard strings: quotes
// doubled).
std::string Quoted(const std::string& text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

// The layout the tables are of, written on lotvel_objects as its comment:
// a vessel finds at once whether the office prepared them for it.
constexpr const char* kLayout = "Lotvel office database, layout 2";

// The SRIDs of the planes: ours (within PostGIS's range for systems of
// the user), so that no GIS takes EPSG's Pulkovo 1942 zones, whose shift
// to WGS-84 is not the survey's.
constexpr int kPlaneSridBase = 928400;

constexpr const char* kTables = R"SQL(
CREATE TABLE IF NOT EXISTS lotvel_maps (
  map_uid uuid NOT NULL,
  vessel text NOT NULL,
  title text,
  kind text,
  zone integer,
  srid integer,
  classifier text,
  first_sent timestamptz NOT NULL DEFAULT now(),
  last_sent timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT lotvel_maps_key PRIMARY KEY (map_uid, vessel));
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
  CONSTRAINT lotvel_objects_key UNIQUE (map_uid, vessel, objkey));
-- The first layout keyed maps and objects by the map alone, so copies of
-- one plan on several vessels overwrote each other; its `time` held the
-- change's time for objects without a survey time; its planes were
-- declared as EPSG's Pulkovo 1942 zones.
DO $$
DECLARE
  c record;
BEGIN
  IF obj_description('lotvel_objects'::regclass, 'pg_class') IS DISTINCT FROM 'Lotvel office database, layout 2' THEN
    FOR c IN SELECT conname, conrelid::regclass AS t FROM pg_constraint
             WHERE conrelid IN ('lotvel_maps'::regclass, 'lotvel_objects'::regclass) AND contype IN ('p', 'u')
               AND conname NOT IN ('lotvel_maps_key', 'lotvel_objects_key', 'lotvel_objects_pkey') LOOP
      EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', c.t, c.conname);
    END LOOP;
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'lotvel_maps_key') THEN
      ALTER TABLE lotvel_maps ADD CONSTRAINT lotvel_maps_key PRIMARY KEY (map_uid, vessel);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'lotvel_objects_key') THEN
      ALTER TABLE lotvel_objects ADD CONSTRAINT lotvel_objects_key UNIQUE (map_uid, vessel, objkey);
    END IF;
    UPDATE lotvel_objects SET time = NULL
      WHERE time = changed AND (semantics IS NULL OR NOT semantics ? 'TIME');
    UPDATE lotvel_objects SET geom_plane = ST_SetSRID(geom_plane, ST_SRID(geom_plane) - 28400 + 928400)
      WHERE ST_SRID(geom_plane) BETWEEN 28401 AND 28460;
    UPDATE lotvel_maps SET srid = srid - 28400 + 928400 WHERE srid BETWEEN 28401 AND 28460;
  END IF;
END $$;
CREATE INDEX IF NOT EXISTS lotvel_objects_geom ON lotvel_objects USING gist (geom);
CREATE INDEX IF NOT EXISTS lotvel_objects_time ON lotvel_objects (time);
CREATE INDEX IF NOT EXISTS lotvel_objects_changed ON lotvel_objects (changed);
CREATE INDEX IF NOT EXISTS lotvel_objects_vessel ON lotvel_objects (vessel, time);
)SQL";

// The objects of a batch on their way: the vessel's own temporary table,
// filled by COPY, so that the shared tables are touched by one statement
// each, all sent together with the commit.
constexpr const char* kIncoming =
    "CREATE TEMP TABLE IF NOT EXISTS lotvel_incoming (objkey integer, deleted boolean, code integer, kind text, "
    "kind_name text, local integer, layer integer, bot_scale integer, top_scale integer, text text, texts jsonb, "
    "semantics jsonb, time timestamptz, changed timestamptz, wgs84 text, plane text) ON COMMIT DELETE ROWS";

constexpr const char* kCopyIn =
    "BEGIN; COPY lotvel_incoming (objkey, deleted, code, kind, kind_name, local, layer, bot_scale, top_scale, text, "
    "texts, semantics, time, changed, wgs84, plane) FROM STDIN";

// The writes of a batch and its commit; {uid}, {vessel}, {srid}, {title},
// {kind}, {zone}, {classifier} stand for their literals. A stored state
// newer than the one coming stays (two senders of one map may commit out
// of order); rows are taken in key order, so that two senders lock them in
// the same order. A deleted object keeps what it was, marked deleted.
constexpr const char* kWrites = R"SQL(
INSERT INTO lotvel_maps (map_uid, vessel, title, kind, zone, srid, classifier)
VALUES ({uid}, {vessel}, {title}, {kind}, {zone}, {srid}, {classifier})
ON CONFLICT (map_uid, vessel) DO UPDATE SET title = EXCLUDED.title, kind = EXCLUDED.kind, zone = EXCLUDED.zone,
  srid = EXCLUDED.srid, classifier = EXCLUDED.classifier, last_sent = now();
INSERT INTO lotvel_objects AS o (map_uid, vessel, objkey, code, kind, kind_name, local, layer, bot_scale, top_scale,
  text, texts, semantics, time, changed, sent, deleted, geom, geom_plane)
SELECT {uid}, {vessel}, objkey, code, kind, kind_name, local, layer, bot_scale, top_scale, text, texts, semantics,
  time, changed, now(), false, ST_GeomFromWKB(decode(wgs84, 'hex'), 4326), ST_GeomFromWKB(decode(plane, 'hex'), {srid})
FROM lotvel_incoming WHERE NOT deleted ORDER BY objkey
ON CONFLICT (map_uid, vessel, objkey) DO UPDATE SET code = EXCLUDED.code, kind = EXCLUDED.kind,
  kind_name = EXCLUDED.kind_name, local = EXCLUDED.local, layer = EXCLUDED.layer, bot_scale = EXCLUDED.bot_scale,
  top_scale = EXCLUDED.top_scale, text = EXCLUDED.text, texts = EXCLUDED.texts, semantics = EXCLUDED.semantics,
  time = EXCLUDED.time, changed = EXCLUDED.changed, sent = EXCLUDED.sent, deleted = false, geom = EXCLUDED.geom,
  geom_plane = EXCLUDED.geom_plane
WHERE o.changed IS NULL OR o.changed <= EXCLUDED.changed;
INSERT INTO lotvel_objects AS o (map_uid, vessel, objkey, changed, sent, deleted)
SELECT {uid}, {vessel}, objkey, changed, now(), true FROM lotvel_incoming WHERE deleted ORDER BY objkey
ON CONFLICT (map_uid, vessel, objkey) DO UPDATE SET changed = EXCLUDED.changed, sent = EXCLUDED.sent, deleted = true
WHERE o.changed IS NULL OR o.changed <= EXCLUDED.changed;
COMMIT;
)SQL";

void Replace(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The PROJ string of a declared system, for spatial_ref_sys beside its WKT.
std::string Proj4Of(const std::string& wkt) {
  OGRSpatialReference srs;
  char* proj4 = nullptr;
  if (srs.importFromWkt(wkt.c_str()) != OGRERR_NONE || srs.exportToProj4(&proj4) != OGRERR_NONE) {
    CPLFree(proj4);
    throw SyncError(Reason::Map, "GDAL cannot state the plane's coordinate system");
  }
  std::string text = proj4;
  CPLFree(proj4);
  return text;
}

// Ends a query at the server without waiting on the link: libpq's cancel
// opens a connection of its own and waits for the server's word, which a
// stalled link may never bring, so it goes on a thread of its own that
// holds nothing but the cancel's own copy of the address and key.
void CancelAside(PGconn* conn) {
  PGcancel* cancel = PQgetCancel(conn);
  if (!cancel) return;
  std::thread([cancel] {
    char error[256];
    PQcancel(cancel, error, sizeof error);
    PQfreeCancel(cancel);
  }).detach();
}

}  // namespace

std::string Database::Result::Error() const { return r_ ? OneLine(PQresultErrorMessage(r_)) : std::string(); }

int Database::PlaneSrid(int zone) { return zone > 0 ? kPlaneSridBase + zone : 0; }

std::string Database::OfficeSql() {
  std::string sql =
      "-- Prepares a PostgreSQL database as Lotvel's office database, once, run as its\n"
      "-- owner (a role that may add PostGIS and write spatial_ref_sys): what\n"
      "-- `lotvel-map office-init CONNINFO` runs. Runs again harmlessly; tables of an\n"
      "-- earlier layout are brought up to this one. Vessels then send with the\n"
      "-- grants the README gives, for example:\n"
      "--   GRANT USAGE ON SCHEMA public TO brig;\n"
      "--   GRANT SELECT, INSERT, UPDATE ON lotvel_maps, lotvel_objects TO brig;\n"
      "--   GRANT USAGE ON SEQUENCE lotvel_objects_id_seq TO brig;\n"
      "BEGIN;\n"
      "-- Vessels that find the database unprepared and may prepare it do the same.\n"
      "SELECT pg_advisory_xact_lock(7400422);\n"
      "CREATE EXTENSION IF NOT EXISTS postgis;\n";
  sql += kTables;
  sql +=
      "-- The planes: SK-42 Gauss-Krueger zones with the survey's shift to WGS-84\n"
      "-- (GOST R 51794-2001), as Lotvel's map files declare them.\n";
  for (int zone = 1; zone <= kPlaneZones; ++zone) {
    const std::string wkt = Sk42ZoneWkt(zone);
    sql += "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, srtext, proj4text) VALUES (" +
           std::to_string(PlaneSrid(zone)) + ", 'LOTVEL', " + std::to_string(PlaneSrid(zone)) + ", " + Quoted(wkt) +
           ", " + Quoted(Proj4Of(wkt)) +
           ")\n  ON CONFLICT (srid) DO UPDATE SET auth_name = EXCLUDED.auth_name, auth_srid = EXCLUDED.auth_srid, "
           "srtext = EXCLUDED.srtext, proj4text = EXCLUDED.proj4text;\n";
  }
  sql += std::string("COMMENT ON TABLE lotvel_objects IS ") + Quoted(kLayout) + ";\nCOMMIT;\n";
  return sql;
}

void Database::CheckConnInfo(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    const std::string why = error ? OneLine(error) : "out of memory";
    PQfreemem(error);
    throw SyncError(Reason::BadConnInfo, why);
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

Database::Database(const std::string& conninfo, const std::string& password, const Limits& limits,
                   std::shared_ptr<const StopSignal> stop)
    : limits_(limits), stop_(std::move(stop)) {
  CheckConnInfo(conninfo);
  Connect(conninfo, password);
}

Database::~Database() { PQfinish(conn_); }

void Database::Connect(const std::string& conninfo, const std::string& password) {
  // Defaults before the string, which may change them; the password given
  // after it, so that it wins. The keepalives and the user timeout make the
  // kernel give up on a link that stopped carrying anything.
  const std::string userTimeout = std::to_string(limits_.stallSeconds * 1000);
  std::vector<const char*> keys = {"fallback_application_name", "keepalives", "keepalives_idle",
                                   "keepalives_interval",       "keepalives_count", "tcp_user_timeout",
                                   "dbname"};
  std::vector<const char*> values = {"lotvel", "1", "10", "5", "3", userTimeout.c_str(), conninfo.c_str()};
  if (!password.empty()) {
    keys.push_back("password");
    values.push_back(password.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectStartParams(keys.data(), values.data(), 1);
  if (!conn_) throw SyncError(Reason::Unreachable, "out of memory");
  const auto deadline = Clock::now() + std::chrono::seconds(limits_.connectSeconds);
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  while (PQstatus(conn_) != CONNECTION_BAD && polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !Await(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, static_cast<int>((left + 999) / 1000)))
      Abandon("timeout expired: no connection within " + std::to_string(limits_.connectSeconds) + " s");
    polling = PQconnectPoll(conn_);
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string message = OneLine(PQerrorMessage(conn_));
    const Reason reason = ReasonOfConnection(conn_, message);
    PQfinish(conn_);
    conn_ = nullptr;
    throw SyncError(reason, message);
  }
  PQsetnonblocking(conn_, 1);
  // The server's side of the bounds: it ends a statement that runs too
  // long and a session left idle inside its transaction, and gives up on a
  // link (TCP only; a local socket ignores these) as the client does.
  const Result r = Query("SET client_encoding = 'UTF8'; SET client_min_messages = warning; SET statement_timeout = '" +
                         std::to_string(limits_.statementSeconds) + "s'; SET idle_in_transaction_session_timeout = '" +
                         std::to_string(limits_.idleInTransactionSeconds) +
                         "s'; SET tcp_keepalives_idle = 10; SET tcp_keepalives_interval = 5; "
                         "SET tcp_keepalives_count = 3; SET tcp_user_timeout = " + userTimeout);
  if (!r.Ok()) Fail("the database refused", r.Error());
}

bool Database::Await(short events, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (stop_ && stop_->Raised()) Abandon("stopped");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{PQsocket(conn_), events, 0}, {stop_ ? stop_->Descriptor() : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) Abandon("cannot wait on the connection");
    if (n > 0 && fds[1].revents) Abandon("stopped");
    if (n > 0 && fds[0].revents) return true;
  }
}

void Database::AwaitLink(short events) {
  if (!Await(events, limits_.stallSeconds))
    Abandon("the link stalls: nothing came or went for " + std::to_string(limits_.stallSeconds) + " s");
}

void Database::Flush() {
  for (;;) {
    const int left = PQflush(conn_);
    if (left == 0) return;
    if (left < 0) Fail("connection lost");
    AwaitLink(POLLOUT | POLLIN);
    // The server may answer (an error, a notice) before it took all: read
    // it, or both sides wait on full buffers.
    if (PQconsumeInput(conn_) != 1) Fail("connection lost");
  }
}

PGresult* Database::Next() {
  while (PQisBusy(conn_)) {
    AwaitLink(POLLIN);
    if (PQconsumeInput(conn_) != 1) Fail("connection lost");
  }
  return PQgetResult(conn_);
}

Database::Result Database::Collect() {
  Result kept;
  while (PGresult* r = Next()) {
    Result next(r);
    if (!kept.Ok() && *kept) continue;  // the first failure stays
    kept = std::move(next);
    if (kept.Status() == PGRES_COPY_IN || kept.Status() == PGRES_COPY_OUT) break;  // the copy's turn
  }
  return kept;
}

Database::Result Database::Query(const std::string& sql) {
  if (PQsendQuery(conn_, sql.c_str()) != 1) Fail("connection lost");
  Flush();
  return Collect();
}

Database::Result Database::Query(const std::string& sql, const std::vector<const char*>& params) {
  if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr,
                        0) != 1)
    Fail("connection lost");
  Flush();
  return Collect();
}

std::string Database::Literal(const std::string& text) {
  char* quoted = PQescapeLiteral(conn_, text.c_str(), text.size());
  if (!quoted) Fail("the text cannot be sent");
  std::string out = quoted;
  PQfreemem(quoted);
  return out;
}

void Database::Fail(const std::string& what, const std::string& words) {
  const std::string message = words.empty() ? OneLine(PQerrorMessage(conn_)) : words;
  // A connection lost (terminated by the server, a restart, the network)
  // is waited out like one that never came.
  const Reason reason = PQstatus(conn_) == CONNECTION_BAD ? Reason::Unreachable : Reason::Refused;
  throw SyncError(reason, what + ": " + message);
}

void Database::Abandon(const std::string& why) {
  started_ = false;
  if (conn_ && PQtransactionStatus(conn_) == PQTRANS_ACTIVE) CancelAside(conn_);
  // The connection is non-blocking: closing it never waits on the link.
  PQfinish(conn_);
  conn_ = nullptr;
  throw SyncError(Reason::Unreachable, why);
}

void Database::RollBack() {
  started_ = false;
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return;
  try {
    while (PGresult* r = Next()) PQclear(r);
    Query("ROLLBACK");
  } catch (const SyncError&) {
    // The connection is given up; the server drops the transaction itself.
  }
}

void Database::PrepareTables() {
  if (tablesReady_) return;
  bool postgis = false;
  {
    const Result r = Query(
        "SELECT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'postgis'), "
        "coalesce(obj_description(to_regclass('lotvel_objects'), 'pg_class'), '')");
    if (!r.Ok()) Fail("the database refused", r.Error());
    postgis = std::string(PQgetvalue(*r, 0, 0)) == "t";
    if (!postgis || PQgetvalue(*r, 0, 1) != std::string(kLayout)) {
      try {
        PrepareOffice();
      } catch (const SyncError& e) {
        if (e.Why() == Reason::Unreachable) throw;
        if (!postgis) throw SyncError(Reason::NoPostgis, std::string("the database has no PostGIS and it cannot be added: ") + e.what());
        throw SyncError(Reason::Refused, std::string("the office database is not prepared for this version of "
                                                     "Lotvel (its owner runs lotvel-map office-init): ") +
                                             e.what());
      }
    }
  }
  const Result made = Query(kIncoming);
  if (!made.Ok()) Fail("the database refused a temporary table", made.Error());
  tablesReady_ = true;
}

void Database::PrepareOffice() {
  const Result r = Query(OfficeSql());
  if (r.Ok()) return;
  const std::string words = r.Error();
  RollBack();
  if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) throw SyncError(Reason::Unreachable, "connection lost: " + words);
  throw SyncError(Reason::Refused, words);
}

std::vector<std::string> Database::OtherVessels(const std::string& mapUid, const std::string& vessel) {
  const Result r = Query("SELECT vessel FROM lotvel_maps WHERE map_uid = $1::uuid AND vessel <> $2 ORDER BY vessel",
                         {mapUid.c_str(), vessel.c_str()});
  if (!r.Ok()) Fail("the database refused", r.Error());
  std::vector<std::string> out;
  for (int i = 0; i < PQntuples(*r); ++i) out.emplace_back(PQgetvalue(*r, i, 0));
  return out;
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

void Database::Start(const MapInfo& map, const std::string& vessel, const std::string& copyRows) {
  PrepareTables();
  try {
    {
      const Result r = Query(kCopyIn);
      if (r.Status() != PGRES_COPY_IN) Fail("the database refused the objects", r.Error());
    }
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; at < copyRows.size();) {
      const std::size_t size = std::min(kChunk, copyRows.size() - at);
      const int put = PQputCopyData(conn_, copyRows.data() + at, static_cast<int>(size));
      if (put < 0) Fail("connection lost");
      if (put == 1) {
        at += size;
        continue;
      }
      Flush();  // libpq's buffer is full: sent first
    }
    for (int put; (put = PQputCopyEnd(conn_, nullptr)) != 1;) {
      if (put < 0) Fail("connection lost");
      Flush();
    }
    Flush();
    {
      const Result r = Collect();
      if (!r.Ok()) Fail("the database refused the objects", r.Error());
    }
    // The writes and the commit as one message: the server holds the rows
    // others write only while it runs them, never while it waits on us.
    std::string writes = kWrites;
    Replace(writes, "{uid}", Literal(map.uid) + "::uuid");
    Replace(writes, "{vessel}", Literal(vessel));
    Replace(writes, "{title}", Literal(map.title));
    Replace(writes, "{kind}", Literal(map.kind));
    Replace(writes, "{classifier}", Literal(map.classifier));
    Replace(writes, "{zone}", std::to_string(map.zone));
    Replace(writes, "{srid}", std::to_string(PlaneSrid(map.zone)));
    if (PQsendQuery(conn_, writes.c_str()) != 1) Fail("the database refused the objects");
    Flush();
    started_ = true;
  } catch (...) {
    RollBack();
    throw;
  }
}

void Database::Finish() {
  if (!started_) throw SyncError(Reason::Refused, "no batch under way");
  started_ = false;
  try {
    std::string failed, last;
    while (PGresult* r = Next()) {  // to the end, so that the connection is free again
      const Result result(r);
      if (failed.empty() && !result.Ok()) failed = result.Error();
      last = PQcmdStatus(r);
    }
    if (!failed.empty()) Fail("the database refused the objects", failed);
    // Only a plain COMMIT means the batch is in (a transaction aborted on
    // the way answers COMMIT with ROLLBACK).
    if (last != "COMMIT") Fail("the database did not commit", last);
  } catch (...) {
    RollBack();
    throw;
  }
}

std::vector<StoredObject> Database::Read(const std::vector<std::string>& vessels, const std::string& since) {
  constexpr const char* sql = R"SQL(
SELECT o.map_uid::text, o.vessel, o.objkey, o.deleted, o.code, o.local, o.layer, o.bot_scale, o.top_scale, o.text,
  o.texts::text, o.semantics::text, encode(ST_AsBinary(o.geom), 'hex'), encode(ST_AsBinary(o.geom_plane), 'hex'),
  coalesce(m.zone, 0)
FROM lotvel_objects o LEFT JOIN lotvel_maps m ON m.map_uid = o.map_uid AND m.vessel = o.vessel
WHERE ($1::text[] IS NULL OR o.vessel = ANY ($1::text[])) AND ($2::timestamptz IS NULL OR o.changed >= $2::timestamptz)
ORDER BY o.vessel, o.map_uid, o.objkey
)SQL";
  const std::string list = ArrayLiteral(vessels);
  const Result r = Query(sql, {vessels.empty() ? nullptr : list.c_str(), since.empty() ? nullptr : since.c_str()});
  if (!r.Ok()) {
    if (PQstatus(conn_) == CONNECTION_BAD) Fail("connection lost");
    throw SyncError(Reason::Refused, "the database cannot give the objects: " + r.Error());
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
