// lotvel-map push and pull: a map's outbox to the office database, and the
// vessels' objects from it into a map.
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "datumshift.h"
#include "importrules.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "maphelp.h"
#include "naming.h"
#include "sender.h"

namespace mapcli {
namespace {

// Asks for the password on the terminal without echo; empty when there is
// no terminal to ask on.
std::string AskPassword() {
  if (!::isatty(STDIN_FILENO)) return {};
  std::fprintf(stderr, "password: ");
  // The terminal's settings are saved so that the same state, with echo, can be restored once the
  // line has been read.
  termios saved{};
  ::tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  // Only the ECHO flag is cleared, so the typed password is not shown but line editing and Enter
  // still work.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string password;
  std::getline(std::cin, password);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  // The user's Enter was not echoed, so a newline is printed to keep later output off the prompt's
  // line.
  std::fprintf(stderr, "\n");
  return password;
}

// Puts the library's text for the error's reason before the error's own message.
std::string Why(const dbsync::SyncError& e) { return std::string(dbsync::ReasonText(e.Why())) + ": " + e.what(); }

// Runs `attempt` with libpq's own password; asks for one on the terminal
// when the server wants one that it does not have.
template <class F>
auto WithPassword(F&& attempt) {
  // The first attempt passes an empty password, leaving libpq to find one itself; both returns
  // share the attempt's return type.
  try {
    return attempt(std::string());
  } catch (const dbsync::SyncError& e) {
    // Only a missing password is retried; any other failure, and any failure of the second
    // attempt, propagates unchanged.
    if (e.Why() != dbsync::Reason::NeedsPassword) throw;
    const std::string password = AskPassword();
    // With no terminal, or an empty answer, the same reason is thrown again with a hint of where a
    // password can be given instead.
    if (password.empty()) throw dbsync::SyncError(e.Why(), "give it in ~/.pgpass or PGPASSWORD");
    return attempt(password);
  }
}

// The points of a geometry as the map's contours (x east, y north in the
// geometry; plane X north, Y east in the contours).
void PartsOf(const OGRGeometry& g, std::vector<std::vector<std::pair<double, double>>>& parts) {
  // Each curve becomes a new part, with the geometry's (x, y) stored as (y, x) to match the
  // contours' X north, Y east.
  auto curve = [&parts](const OGRSimpleCurve& c) {
    auto& part = parts.emplace_back();
    for (int i = 0; i < c.getNumPoints(); ++i) part.emplace_back(c.getY(i), c.getX(i));
  };
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint:
      // A single point becomes a part of one point.
      parts.push_back({{g.toPoint()->getY(), g.toPoint()->getX()}});
      break;
    case wkbLineString:
    case wkbLinearRing:
      curve(*g.toSimpleCurve());
      break;
    case wkbPolygon:
      // A polygon gives one part per ring, in the order the polygon yields them.
      for (const auto* ring : *g.toPolygon()) curve(*ring);
      break;
    case wkbMultiPoint: {
      auto& part = parts.emplace_back();
      // All the points of a multipoint go into a single part.
      for (const auto* p : *g.toMultiPoint()) part.emplace_back(p->getY(), p->getX());
      break;
    }
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      // Collections recurse, so every member's parts are appended flat; a multipolygon's rings all
      // become parts of one list.
      for (const auto* part : *g.toGeometryCollection()) PartsOf(*part, parts);
      break;
    // Other geometry types add no parts; Pull then gives the object one empty part.
    default:
      break;
  }
}

// An object as pull writes it and as it compares it with one pulled before.
struct Incoming {
  // Classifier code, localization, and bottom and top scales; a scale of 0 is left unset by Write.
  int code = 0, local = 0, bot = 0, top = 0;
  std::vector<std::vector<std::pair<double, double>>> parts;
  std::vector<std::string> texts;             // code page 1251
  std::map<int, std::string> semantics;       // code page 1251
};

// What decides whether an object pulled before is still the same.
std::string Signature(const Incoming& o) {
  // The header joins the four numbers with slashes, e.g. code 100, local 1, scales 0 and 0 give
  // "100/1/0/0".
  std::string s = std::to_string(o.code) + '/' + std::to_string(o.local) + '/' + std::to_string(o.bot) + '/' +
                  std::to_string(o.top);
  char buffer[64];
  for (const auto& part : o.parts) {
    s += '|';
    for (const auto& [x, y] : part) {
      // Coordinates are compared at four decimals, so differences smaller than that do not count
      // as a change.
      std::snprintf(buffer, sizeof buffer, "%.4f,%.4f;", x, y);
      s += buffer;
    }
  }
  for (const auto& t : o.texts) s += "|t" + t;
  // The semantics map is ordered by code, so the signature does not depend on the order the
  // semantics were added in.
  for (const auto& [code, value] : o.semantics) s += "|s" + std::to_string(code) + '=' + value;
  return s;
}

// The same read from a map object, with the semantics of `codes`.
Incoming Read(HOBJ obj, const std::set<int>& codes) {
  Incoming o;
  o.code = mapObjectExcode(obj);
  o.local = mapObjectLocal(obj);
  o.bot = mapObjectBotScale(obj);
  o.top = mapObjectTopScale(obj);
  for (int part = 0; part < mapPolyCount(obj); ++part) {
    auto& points = o.parts.emplace_back();
    // Points are numbered from 1 within each part; a point whose plane coordinates cannot be read
    // is left out.
    for (int i = 1; i <= mapPointCount(obj, part); ++i) {
      double x = 0, y = 0;
      if (mapGetPlanePoint(obj, i, part, &x, &y)) points.emplace_back(x, y);
    }
    const std::string text = mapGetText(obj, part);
    if (!text.empty()) {
      // Texts are sized to the last part that has one, leaving earlier parts' texts empty, which
      // is how Pull trims the texts it builds.
      o.texts.resize(static_cast<std::size_t>(part) + 1);
      o.texts[static_cast<std::size_t>(part)] = text;
    }
  }
  // Only the codes asked for are read, so semantics outside them never take part in the
  // comparison.
  for (int code : codes) {
    const std::string value = mapSemanticValue(obj, code);
    if (!value.empty()) o.semantics[code] = value;
  }
  return o;
}

// Writes the object into the map (in the open batch); its key or 0.
int Write(HMAP map, const Incoming& o) {
  const HeldObject held(mapCreateObject(map, 1, kObjectKind, 0));
  const HOBJ obj = held.Handle();
  // Any failure returns 0; the holder releases the object that was not committed.
  if (!obj) return 0;
  mapRegisterObject(obj, o.code, o.local);
  for (std::size_t part = 0; part < o.parts.size(); ++part)
    for (const auto& [x, y] : o.parts[part])
      if (!mapAppendPointPlane(obj, x, y, static_cast<int>(part))) return 0;
  for (std::size_t part = 0; part < o.texts.size(); ++part)
    if (!o.texts[part].empty() && !mapPutText(obj, o.texts[part].c_str(), static_cast<int>(part))) return 0;
  for (const auto& [code, value] : o.semantics)
    if (!mapAppendSemantic(obj, code, value.c_str())) return 0;
  if (o.bot) mapSetObjectBotScale(obj, o.bot);
  if (o.top) mapSetObjectTopScale(obj, o.top);
  // The commit's result is returned as the object's key.
  return mapCommitWithPlace(obj);
}

bool Delete(HMAP map, int key) {
  const HeldObject held(mapReadObjectByKey(map, map, key));
  return held.Handle() && mapDeleteObject(held.Handle()) == 1;
}

}  // namespace

int Push(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--vessel", "--batch", "--stall-timeout"});
  // Exactly a map and a connection string, plus a vessel name that is not empty.
  if (a.words.size() != 2 || !a.Has("--vessel") || a.Get("--vessel", "").empty())
    throw Failure(Usage("push"));
  dbsync::Settings settings;
  settings.mapPath = a.words[0];
  settings.conninfo = a.words[1];
  settings.vessel = a.Get("--vessel", "");
  if (a.Has("--batch")) settings.batch = Number<std::size_t>(a.Get("--batch", ""), "batch size");
  // Checked after the option, so a default of 0 is refused as well as a given one.
  if (settings.batch == 0) throw Failure("the batch size must be positive");
  if (a.Has("--stall-timeout")) settings.limits.stallSeconds = Number<int>(a.Get("--stall-timeout", ""), "stall timeout");
  if (settings.limits.stallSeconds <= 0) throw Failure("the stall timeout must be positive");
  try {
    // The connection string is checked before the map is opened, so a bad one fails before the
    // outbox is switched on.
    dbsync::Database::CheckConnInfo(settings.conninfo);
  } catch (const dbsync::SyncError& e) {
    throw Failure(Why(e));
  }
  {
    // The map library gives an older map its identifier and switches the
    // outbox on (queueing what the map holds) the first time.
    const Document doc(settings.mapPath);
    const HMAP m = doc.Handle();
    if (!mapGetSiteOutbox(m, m)) {
      if (!mapSetSiteOutbox(m, m)) Fail("cannot switch the outbox of " + settings.mapPath + " on");
      std::printf("outbox switched on: %d objects queued\n", mapGetObjectKeys(m, m, nullptr, 0));
      // The key count printed is how many objects the map holds when the outbox was switched on.
      std::fflush(stdout);  // before any failure told on standard error
    }
    // The naming is read while the document is open; the document closes at the end of this block,
    // before anything is sent.
    settings.naming = dbsync::Naming::OfMap(m);
  }
  long long sent = 0;
  // Sends batches until one sends nothing; `sent` keeps counting across a retry with a password.
  auto sendAll = [&](const std::string& password) {
    settings.password = password;
    dbsync::Sender sender(settings);
    bool told = false;
    for (;;) {
      const std::size_t n = sender.SendBatch();
      // The note on other vessels is printed at most once, after the first batch.
      if (!told && !sender.OtherVessels().empty()) {
        // Copies of one plan on several vessels: each vessel's objects are
        // its own rows; none takes over another's.
        std::string names;
        for (const std::string& v : sender.OtherVessels()) names += (names.empty() ? "" : ", ") + v;
        std::printf("the map is registered to another vessel too (%s): %s's objects are kept apart from theirs\n",
                    names.c_str(), settings.vessel.c_str());
        std::fflush(stdout);
      }
      told = true;
      if (n == 0) break;
      sent += static_cast<long long>(n);
    }
    return 0;
  };
  try {
    WithPassword(sendAll);
  } catch (const dbsync::SyncError& e) {
    std::string left = "unknown";
    try {
      // After a failure a fresh sender is asked how much is still queued; if that fails too, the
      // count is given as unknown.
      left = std::to_string(dbsync::Sender(settings).Queued());
    } catch (const dbsync::SyncError&) {
    }
    throw Failure("sent " + std::to_string(sent) + " objects, " + left + " still queued: " + Why(e));
  }
  std::printf("sent %lld objects; the queue is empty\n", sent);
  return 0;
}

int OfficeInit(int argc, char** argv) {
  // With --sql the schema is printed and no connection string may be given; otherwise exactly one
  // is needed.
  const Args a(argc, argv, 2, {}, {"--sql"});
  if (a.Has("--sql")) {
    if (!a.words.empty()) throw Failure(Usage("office-init"));
    std::fputs(dbsync::Database::OfficeSql().c_str(), stdout);
    return 0;
  }
  if (a.words.size() != 1) throw Failure(Usage("office-init"));
  const std::string& conninfo = a.words[0];
  try {
    dbsync::Database::CheckConnInfo(conninfo);
    WithPassword([&](const std::string& password) {
      dbsync::Database db(conninfo, password);
      db.PrepareOffice();
      // Returns 0 only so that WithPassword has a value to return.
      return 0;
    });
  } catch (const dbsync::SyncError& e) {
    throw Failure(Why(e));
  }
  std::printf("the office database is prepared: tables lotvel_maps and lotvel_objects; the planes of SK-42 zones 1 to "
              "%d as SRIDs %d to %d\n",
              dbsync::Database::kPlaneZones, dbsync::Database::PlaneSrid(1),
              dbsync::Database::PlaneSrid(dbsync::Database::kPlaneZones));
  return 0;
}

int Pull(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--vessel", "--since"});
  if (a.words.size() != 2) throw Failure(Usage("pull"));
  const std::string& conninfo = a.words[0];
  const std::string& file = a.words[1];
  std::vector<dbsync::StoredObject> rows;
  try {
    dbsync::Database::CheckConnInfo(conninfo);
    rows = WithPassword([&](const std::string& password) {
      dbsync::Database db(conninfo, password);
      return db.Read(a.All("--vessel"), a.Get("--since", ""));
    });
  } catch (const dbsync::SyncError& e) {
    throw Failure(Why(e));
  }
  const Document doc(file);
  const HMAP m = doc.Handle();
  // A map that pushes its own work is refused, so pulled objects are not queued back to the
  // database.
  if (mapGetSiteOutbox(m, m))
    throw Failure(file + " sends its own work to a database; pull into a map that does not (a fresh one)");
  const int zone = MapZone(m);
  const HRSC rsc = mapGetRscIdent(m, m);
  const int originCode = SemanticByKey(rsc, "ORIGIN"), vesselCode = SemanticByKey(rsc, "VESSEL");
  if (!originCode || !vesselCode)
    throw Failure("the map's classifier has no semantics ORIGIN and VESSEL: pull cannot mark what it brings");
  const dbsync::Naming naming = dbsync::Naming::OfMap(m);
  // Starts with the two marking semantics and grows with every semantic code pulled, so later
  // comparisons read those codes too.
  std::set<int> codes{originCode, vesselCode};
  // A vessel's kinds that the office map's classifier lacks come in all the
  // same (drawn as unknown kinds): they are the vessel's work.
  mapSetSiteUnknownKinds(m, m, 1);

  // What came from the database before, by vessel and origin: copies of one
  // map on several vessels have the same origins.
  std::map<std::pair<std::string, std::string>, int> pulled;
  // The first call gives the count, the second fills the keys.
  std::vector<int32_t> keys(static_cast<std::size_t>(std::max(0, mapGetObjectKeys(m, m, nullptr, 0))));
  mapGetObjectKeys(m, m, keys.data(), static_cast<int>(keys.size()));
  for (int32_t key : keys) {
    const HeldObject held(mapReadObjectByKey(m, m, key));
    if (!held.Handle()) continue;
    const std::string origin = mapSemanticValue(held.Handle(), originCode);
    // Maps (vessel, origin) to the map key; a later object with the same pair overwrites an
    // earlier one.
    if (!origin.empty()) pulled[{mapSemanticValue(held.Handle(), vesselCode), origin}] = key;
  }

  std::unique_ptr<ToMapPlane> toPlane;
  // Without a zone no transformer is built, so only rows with plane points of the map's own zone,
  // or with no geometry, are placed.
  if (zone > 0) {
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    char* wkt = nullptr;
    wgs84.exportToWkt(&wkt);
    toPlane = std::make_unique<ToMapPlane>(wkt, zone);
    CPLFree(wkt);
  }
  long long added = 0, changed = 0, removed = 0, same = 0, notPlaced = 0;
  MapBatch batch(m);
  for (const dbsync::StoredObject& row : rows) {
    // The origin joins the source map's uid and the object's key there, which is what ORIGIN holds
    // on the map.
    const std::string origin = row.mapUid + "/" + std::to_string(row.key);
    const std::string where = row.vessel + " " + origin;
    // The vessel is looked up in the map's code page, as VESSEL holds it there.
    const auto before = pulled.find({ToLibrary(row.vessel), origin});
    // A deletion removes the copy pulled before; one never pulled is ignored.
    if (row.deleted) {
      if (before != pulled.end()) {
        if (!Delete(m, before->second)) Fail("cannot delete object " + std::to_string(before->second));
        ++removed;
      }
      continue;
    }
    // On a map of the source's own plane the points are taken as they are;
    // on another zone through WGS-84 and the survey's datum shift.
    const bool samePlane = row.planeZone == zone && !row.plane.empty();
    const std::vector<unsigned char>& wkb = samePlane ? row.plane : row.wgs84;
    Incoming o;
    o.code = row.code;
    o.local = row.local;
    o.bot = row.bot;
    o.top = row.top;
    if (!wkb.empty()) {
      OGRGeometry* parsed = nullptr;
      if (OGRGeometryFactory::createFromWkb(wkb.data(), nullptr, &parsed, wkb.size()) != OGRERR_NONE) {
        std::printf("not placed: %s: its geometry cannot be read\n", where.c_str());
        ++notPlaced;
        continue;
      }
      std::unique_ptr<OGRGeometry> g(parsed);
      PartsOf(*g, o.parts);
      if (!samePlane) {
        const char* why = toPlane ? nullptr : "the map is a plain plane of another map";
        for (auto& part : o.parts)
          for (auto& [x, y] : part) {
            // PartsOf left longitude in y and latitude in x; they go back to longitude, latitude
            // for the transform, and the first failure stops all further transforms.
            double east = y, north = x;  // longitude, latitude as read
            if (!why) why = toPlane->Transform(east, north);
            x = east;
            y = north;
          }
        if (why) {
          std::printf("not placed: %s: %s\n", where.c_str(), why);
          ++notPlaced;
          continue;
        }
      }
    }
    if (o.parts.empty()) o.parts.emplace_back();
    // Parsing without exceptions turns bad JSON into a value that is not an array, so it is
    // ignored; an empty column parses as null.
    const auto more = nlohmann::json::parse(row.moreTexts.empty() ? "null" : row.moreTexts, nullptr, false);
    if (!row.text.empty() || more.is_array()) {
      o.texts.push_back(ToLibrary(row.text));
      if (more.is_array())
        for (const auto& t : more) o.texts.push_back(ToLibrary(t.is_string() ? t.get<std::string>() : ""));
      while (!o.texts.empty() && o.texts.back().empty()) o.texts.pop_back();
    }
    const auto semantics = nlohmann::json::parse(row.semantics.empty() ? "null" : row.semantics, nullptr, false);
    if (semantics.is_object())
      for (const auto& [key, value] : semantics.items()) {
        const int code = naming.SemanticCode(key);
        // Names the map's naming cannot resolve, and values that are not strings, are reported and
        // left out.
        if (!code || !value.is_string()) {
          std::printf("left out: %s: semantic %s\n", where.c_str(), key.c_str());
          continue;
        }
        o.semantics[code] = ToLibrary(value.get<std::string>());
        codes.insert(code);
      }
    // The marking semantics are set last, overwriting any value of the same code from the row.
    o.semantics[vesselCode] = ToLibrary(row.vessel);
    o.semantics[originCode] = origin;
    if (before != pulled.end()) {
      const HeldObject held(mapReadObjectByKey(m, m, before->second));
      // An unchanged object is skipped; a changed one is deleted and written again, so it gets a
      // new key.
      if (held.Handle() && Signature(Read(held.Handle(), codes)) == Signature(o)) {
        ++same;
        continue;
      }
      if (!Delete(m, before->second)) Fail("cannot replace object " + std::to_string(before->second));
      ++changed;
    } else {
      ++added;
    }
    if (!Write(m, o)) Fail("cannot write " + where);
  }
  // Everything pulled is committed in one batch.
  batch.Commit("cannot store what was pulled");
  std::printf("pulled into %s: %lld new, %lld changed, %lld deleted, %lld unchanged, %lld not placed\n", file.c_str(),
              added, changed, removed, same, notPlaced);
  return 0;
}

}  // namespace mapcli
