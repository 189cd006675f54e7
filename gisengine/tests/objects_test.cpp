// Objects through the C entry points: the survey recorder's call order,
// every localization, texts, scales, updates, copies, reopening, ogrinfo.
#include <gdal_priv.h>
#include <malloc.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "testkit.h"

using namespace testkit;

namespace {

// The fixture builds on PlanTest, whose map, file, dir and Reopen these tests use.
class Objects : public PlanTest {
 protected:
  // Exactly the recorder's calls: create, register, append, text, scale, commit.
  int Record(int code, int local, std::vector<std::pair<double, double>> points, const std::string& text = {}) {
    // Every handle in these tests is created with these same arguments.
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    EXPECT_NE(obj, 0);
    mapRegisterObject(obj, code, local);
    for (auto [x, y] : points) mapAppendPointPlane(obj, x, y, 0);
    if (!text.empty()) {
      EXPECT_EQ(mapPutText(obj, Cp(text).c_str(), 0), 1);
    }
    mapSetObjectBotScale(obj, 1);
    // The commit returns the stored object's key, or 0 when it refuses. The object stays in the
    // file after its handle is freed.
    const int key = mapCommitWithPlace(obj);
    mapFreeObject(obj);
    return key;
  }
};

// One object to store and expect back. Each part is a list of (x, y) points, texts[t] belongs to
// part t, and bot and top are the scales set on it.
struct Shape {
  int code, local;
  std::vector<std::vector<std::pair<double, double>>> parts;
  std::vector<std::string> texts;
  int bot, top;
};

// The program's classifier with a kind of each localization it lacks (a
// vector, a pattern), for maps that must hold every localization.
std::string RscWithEveryLocalization(const TempDir& dir) {
  std::ifstream in(Rsc());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string head = "\"objects\": [";
  // The two entries go right after the head, each ending in a comma, so the classifier's original
  // first entry still follows them. The head must be present in the file.
  text.insert(text.find(head) + head.size(),
              "{\"code\": 53300000, \"local\": \"vector\", \"key\": \"TEST_VECTOR\", \"name\": \"Вектор\"},"
              "{\"code\": 12345678, \"local\": \"mixed\", \"key\": \"TEST_PATTERN\", \"name\": \"Узор\"},");
  const std::string path = dir / "every.rsc";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path) << text;
  return path;
}

// Writes objects of every localization into `map` (its file `file`), closes,
// reopens and compares. The map's classifier has a kind of each.
void EveryLocalizationRoundTrip(HMAP& map, const std::string& file) {
  // The shapes cover a mark, a line, an area whose second part is a hole, texts with one and with
  // two parts, a vector, a mixed object, and a mark whose single part has no points.
  const std::vector<Shape> shapes = {
      {11200000, LOCAL_MARK, {{{500.25, 600.5}}}, {}, 1, 0},
      {13210000, LOCAL_LINE, {{{0, 0}, {10, 20}, {30.125, 40}}}, {}, 1, 0},
      {44100000, LOCAL_SQUARE, {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{2, 2}, {2, 4}, {4, 4}, {2, 2}}}, {}, 500, 5000},
      {93150000, LOCAL_TEXT, {{{510, 610}, {510, 630}}}, {"12"}, 1, 0},
      {93100000, LOCAL_TEXT, {{{1, 1}, {1, 5}}, {{2, 1}, {2, 5}}}, {"бухта", "Патрокл"}, 0, 0},
      {53300000, LOCAL_VECTOR, {{{1, 1}, {3, 3}}}, {}, 0, 0},
      {12345678, LOCAL_MIXED, {{{7, 7}, {8, 8}}}, {"узор"}, 0, 0},
      {12120000, LOCAL_MARK, {{}}, {}, 0, 0},
  };
  std::vector<int> keys;
  for (const auto& s : shapes) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, s.code, s.local);
    for (std::size_t p = 0; p < s.parts.size(); ++p)
      for (auto [x, y] : s.parts[p]) ASSERT_GT(mapAppendPointPlane(obj, x, y, static_cast<int>(p)), 0);
    for (std::size_t t = 0; t < s.texts.size(); ++t) mapPutText(obj, Cp(s.texts[t]).c_str(), static_cast<int>(t));
    mapSetObjectBotScale(obj, s.bot);
    mapSetObjectTopScale(obj, s.top);
    keys.push_back(mapCommitWithPlace(obj));
    EXPECT_GT(keys.back(), 0);
    mapFreeObject(obj);
  }
  std::vector<int> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, std::unique finds no neighbouring duplicates only if every key differs.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "keys are unique";

  mapCloseData(map);
  // map is a reference, so the caller closes this new handle.
  map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(map, 0);
  // With no buffer, the call returns the count of keys.
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), static_cast<int>(shapes.size()));
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    const HOBJ obj = mapReadObjectByKey(map, map, keys[i]);
    ASSERT_NE(obj, 0) << i;
    EXPECT_EQ(mapObjectKey(obj), keys[i]);
    EXPECT_EQ(mapObjectExcode(obj), s.code);
    EXPECT_EQ(mapObjectLocal(obj), s.local);
    EXPECT_EQ(mapObjectBotScale(obj), s.bot);
    EXPECT_EQ(mapObjectTopScale(obj), s.top);
    EXPECT_EQ(mapPolyCount(obj), static_cast<int>(s.parts.size())) << i;
    for (std::size_t p = 0; p < s.parts.size(); ++p) {
      ASSERT_EQ(mapPointCount(obj, static_cast<int>(p)), static_cast<int>(s.parts[p].size())) << i;
      for (std::size_t k = 0; k < s.parts[p].size(); ++k) {
        double x = 0, y = 0;
        // Point numbers start at 1 and part numbers at 0. The exact EXPECT_EQ holds because values
        // such as 30.125 and 500.25 are exact binary fractions.
        ASSERT_EQ(mapGetPlanePoint(obj, static_cast<int>(k) + 1, static_cast<int>(p), &x, &y), 1);
        EXPECT_EQ(x, s.parts[p][k].first);
        EXPECT_EQ(y, s.parts[p][k].second);
      }
    }
    for (std::size_t t = 0; t < s.texts.size(); ++t) EXPECT_EQ(Utf(mapGetText(obj, static_cast<int>(t))), s.texts[t]);
    mapFreeObject(obj);
  }
}

// The same round trip, run on a plan here and on a user map in the next test.
TEST_F(Objects, EveryLocalizationSurvivesReopeningAPlan) {
  const std::string plan = dir / "every.map";
  const MAPPLANREC rec = PlanRecord();
  HMAP every = mapCreatePlane(plan.c_str(), RscWithEveryLocalization(dir).c_str(), &rec);
  ASSERT_NE(every, 0);
  EveryLocalizationRoundTrip(every, plan);
  mapCloseData(every);
}

TEST_F(Objects, EveryLocalizationSurvivesReopeningAUserMap) {
  const std::string sit = dir / "user.sit";
  const MAPSITEREC rec = SiteRecord();
  HMAP site = mapCreateSite(sit.c_str(), RscWithEveryLocalization(dir).c_str(), &rec);
  ASSERT_NE(site, 0);
  EveryLocalizationRoundTrip(site, sit);
  mapCloseData(site);
}

TEST_F(Objects, RecorderCallsAndKnownCodes) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  // Registration returns the internal code, which is then the object's code, while Excode keeps
  // the classifier's code.
  const int incode = mapRegisterObject(obj, 11200000, LOCAL_MARK);
  EXPECT_GT(incode, 0);
  EXPECT_EQ(mapObjectCode(obj), incode);
  EXPECT_EQ(mapObjectExcode(obj), 11200000);
  EXPECT_EQ(Utf(mapObjectName(obj)), "Точка оперативки");
  EXPECT_EQ(std::string(mapObjectRscKey(obj)), "FIX_POINT");
  EXPECT_EQ(mapSegmentNumber(obj), 1);
  EXPECT_EQ(mapGetObjectSiteIdent(map, obj), map);
  // An object has no key until it is committed.
  EXPECT_EQ(mapObjectKey(obj), 0);
  EXPECT_EQ(mapPolyCount(obj), 1);
  mapFreeObject(obj);
}

TEST_F(Objects, UnknownCodeIsRefusedByRegistrationAndNotStored) {
  // The operator can type any code into a survey code box: a new object of
  // a kind the classifier lacks would be stored as something it is not.
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  EXPECT_EQ(mapRegisterObject(obj, 99999999, LOCAL_MARK), 0);
  // Code 93150000 exists, but only as a text.
  EXPECT_EQ(mapRegisterObject(obj, 93150000, LOCAL_MARK), 0) << "known code, other localization";
  mapAppendPointPlane(obj, 1, 2, 0);
  {
    Messages messages;
    // The commit is refused and reports exactly one message, caught by the Messages in this block.
    EXPECT_EQ(mapCommitWithPlace(obj), 0);
    EXPECT_EQ(messages.All().size(), 1u);
  }
  // Even the refused registration left its code on the handle; the localization is still a mark.
  EXPECT_EQ(mapObjectExcode(obj), 93150000) << "the handle keeps what it was given";
  EXPECT_GT(mapRegisterObject(obj, 93150000, LOCAL_TEXT), 0);
  mapPutText(obj, Cp("1").c_str(), 0);
  const int key = mapCommitWithPlace(obj);
  EXPECT_GT(key, 0);
  mapFreeObject(obj);
  Reopen();
  // Only the second commit stored anything.
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 1);
  const HOBJ back = mapReadObjectByKey(map, map, key);
  EXPECT_EQ(mapObjectLocal(back), LOCAL_TEXT);
  mapFreeObject(back);
}

TEST_F(Objects, CommittedObjectStaysAfterFreeAndCanBeUpdated) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 13210000, LOCAL_LINE);
  mapAppendPointPlane(obj, 0, 0, 0);
  mapAppendPointPlane(obj, 5, 5, 0);
  const int key = mapCommitWithPlace(obj);
  ASSERT_GT(key, 0);
  mapAppendPointPlane(obj, 9, 9, 0);
  // A handle that already has a key updates that object on commit instead of adding a new one.
  EXPECT_EQ(mapCommitWithPlace(obj), key) << "a second commit updates";
  const HOBJ copy = mapCreateCopyObject(map, obj);
  // The copy carries the key and all three points.
  EXPECT_EQ(mapObjectKey(copy), key);
  EXPECT_EQ(mapPointCount(copy, 0), 3);
  mapFreeObject(obj);
  mapFreeObject(copy);
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 1);
  Reopen();
  const HOBJ back = mapReadObjectByKey(map, map, key);
  EXPECT_EQ(mapPointCount(back, 0), 3);
  // Deleting through a handle read back removes the object from the file, as the count 0 after
  // reopening shows.
  EXPECT_EQ(mapDeleteObject(back), 1);
  mapFreeObject(back);
  Reopen();
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 0);
}

TEST_F(Objects, KeysAreNotReusedAfterADelete) {
  const int a = Record(12120000, LOCAL_MARK, {{1, 1}});
  const int b = Record(12120000, LOCAL_MARK, {{2, 2}});
  const HOBJ obj = mapReadObjectByKey(map, map, b);
  mapDeleteObject(obj);
  mapFreeObject(obj);
  Reopen();
  const int c = Record(12120000, LOCAL_MARK, {{3, 3}});
  EXPECT_LT(a, b);
  // After b, the highest key, is deleted and the map reopened, the next key is still above b.
  EXPECT_GT(c, b);
}

TEST_F(Objects, MetricAndTextRules) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 93150000, LOCAL_TEXT);
  // Part -1 is refused, and so is part 2 while part 1 does not exist.
  EXPECT_EQ(mapAppendPointPlane(obj, 1, 1, -1), 0);
  EXPECT_EQ(mapAppendPointPlane(obj, 1, 1, 2), 0) << "no gap in part numbers";
  EXPECT_EQ(mapAppendPointPlane(obj, 1, 1, 0), 1);
  EXPECT_EQ(mapAppendPointPlane(obj, 2, 2, 1), 1) << "the next number opens a part";
  EXPECT_EQ(mapPolyCount(obj), 2);
  // Coordinates that are NaN or as large as 1e300 are refused.
  EXPECT_EQ(mapAppendPointPlane(obj, std::nan(""), 2, 0), 0);
  EXPECT_EQ(mapAppendPointPlane(obj, 1e300, 2, 0), 0);
  EXPECT_EQ(mapPutText(obj, "a", -1), 0);
  // Text number 2 is refused because the object has only parts 0 and 1. A null text is refused
  // too.
  EXPECT_EQ(mapPutText(obj, "a", 2), 0);
  EXPECT_EQ(mapPutText(obj, nullptr, 0), 0);
  EXPECT_EQ(mapPutText(obj, "b", 1), 1);
  // Part 0 never got a text, so it reads as an empty string.
  EXPECT_EQ(std::string(mapGetText(obj, 0)), "");
  EXPECT_EQ(std::string(mapGetText(obj, 1)), "b");
  EXPECT_EQ(mapRegisterObject(obj, 93150000, 6), 0);
  EXPECT_EQ(mapObjectLocal(obj), LOCAL_TEXT) << "a refused localization changes nothing";
  EXPECT_EQ(mapSetObjectBotScale(obj, -1), 0);
  MAPDFRAME f{};
  // The frame spans the points (1, 1) and (2, 2).
  EXPECT_EQ(mapObjectFrame(obj, &f), 1);
  EXPECT_EQ(f.X1, 1);
  EXPECT_EQ(f.X2, 2);
  MAPDFRAME view{};
  EXPECT_EQ(mapObjectViewFrameEx(obj, &view, MAPPLACE_PLANE), 1);
  // The view frame widens the point frame so the text fits. Place 99 is refused.
  EXPECT_LT(view.X1, f.X1) << "room for the text";
  EXPECT_EQ(mapObjectViewFrameEx(obj, &view, 99), 0);
  mapFreeObject(obj);
  const HOBJ empty = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  // An object without points has no frame.
  EXPECT_EQ(mapObjectFrame(empty, &f), 0);
  mapFreeObject(empty);
}

TEST_F(Objects, AreaContoursAreClosedOnCommit) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 71100000, LOCAL_SQUARE);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 10.0}, {10.0, 10.0}}) mapAppendPointPlane(obj, x, y, 0);
  ASSERT_GT(mapCommitWithPlace(obj), 0);
  // The commit appends the closing point to the handle itself: three points become four.
  EXPECT_EQ(mapPointCount(obj, 0), 4);
  mapFreeObject(obj);
}

TEST_F(Objects, AttributesAreStored) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 22100000, LOCAL_MARK);
  mapAppendPointPlane(obj, 100, 100, 0);
  EXPECT_EQ(mapAppendSemantic(obj, 4, "12.5"), 1);
  EXPECT_EQ(mapAppendSemantic(obj, 9, Cp("Камень Вальтон").c_str()), 1);
  // Attribute code 0 is refused.
  EXPECT_EQ(mapAppendSemantic(obj, 0, "x"), 0);
  const int key = mapCommitWithPlace(obj);
  mapFreeObject(obj);
  Reopen();
  const HOBJ back = mapReadObjectByKey(map, map, key);
  EXPECT_EQ(std::string(mapSemanticValue(back, 4)), "12.5");
  EXPECT_EQ(Utf(mapSemanticValue(back, 9)), "Камень Вальтон");
  // An absent attribute reads as an empty string; constructing std::string from it shows it is not
  // null.
  EXPECT_EQ(std::string(mapSemanticValue(back, 31)), "");
  mapFreeObject(back);
}

// The keys of one kind: every localization of it, none of another, in key
// order; a deleted one gone.
TEST_F(Objects, KeysOfOneCode) {
  // Wrecks, points and areas of one code, among track points.
  std::vector<int> wrecks;
  for (int i = 0; i < 7; ++i) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    const bool wreck = i % 2 == 0;
    mapRegisterObject(obj, wreck ? 53400000 : 12120000, i == 6 ? LOCAL_SQUARE : LOCAL_MARK);
    // Object 6 is an area of three points; every other object is a single point.
    for (int p = 0; p < (i == 6 ? 3 : 1); ++p) mapAppendPointPlane(obj, 100 + i + p, 100 + p * p, 0);
    const int key = mapCommitWithPlace(obj);
    ASSERT_GT(key, 0);
    if (wreck) wrecks.push_back(key);
    // Worked: i = 0, 2, 4 and 6 are wrecks, and 2 is deleted, so three wreck keys remain; i = 1, 3
    // and 5 are the three track points.
    if (i == 2) mapDeleteObject(obj);
    mapFreeObject(obj);
  }
  wrecks.erase(wrecks.begin() + 1);  // the one deleted
  std::vector<int32_t> keys(8);
  ASSERT_EQ(mapGetObjectKeysOfCode(map, map, 53400000, keys.data(), 8), 3);
  EXPECT_EQ(std::vector<int>(keys.begin(), keys.begin() + 3), wrecks);
  EXPECT_EQ(mapGetObjectKeysOfCode(map, map, 12120000, nullptr, 0), 3);
  EXPECT_EQ(mapGetObjectKeysOfCode(map, map, 31110000, keys.data(), 8), 0);
  keys.assign(8, 0);
  // The return is the full count, 3, even though only one key fits; keys[1] stays 0.
  ASSERT_EQ(mapGetObjectKeysOfCode(map, map, 53400000, keys.data(), 1), 3);  // as many as there are, one written
  EXPECT_EQ(keys[0], wrecks[0]);
  EXPECT_EQ(keys[1], 0);
}

// The attributes as another program may have written them into the file:
// whatever the JSON's spelling, each object comes back with what a JSON
// reader takes from it (string values under positive integer codes), and a
// column that is no JSON gives none.
TEST_F(Objects, AttributesWrittenByAnotherProgram) {
  // Each JSON text goes straight into the file's attribute column. Non-string values, keys that
  // are not positive integers, and whole texts that are not well-formed JSON objects give nothing
  // for those entries. "+4" counts as 4, and with both "04" and "4" present the value is b.
  const struct {
    const char* json;
    std::map<int, std::string> values;  // UTF-8
  } cases[] = {
      {R"({"4": "9.30", "8": "мгновенный уровень"})", {{4, "9.30"}, {8, "мгновенный уровень"}}},
      {"  { \"4\" :\t\"a\\\"b\\\\c\\/d\" ,\n\"9\":\"\\u0416\\u0451 \\u00ab\\u00bb\" }  ", {{4, "a\"b\\c/d"}, {9, "Жё «»"}}},
      {R"({"9": "x\u0009y\u000Az"})", {{9, "x\ty\nz"}}},
      {R"({})", {}},
      {R"({"4": 9.3, "8": "x"})", {{8, "x"}}},
      {R"({"4": "1", "x": "2", "-5": "3", "0": "4"})", {{4, "1"}}},
      {R"({"04": "a", "4": "b"})", {{4, "b"}}},
      {R"({"+4": "plus"})", {{4, "plus"}}},
      {R"({"4": "1")", {}},
      {R"({"4": "1"} x)", {}},
      {"{\"4\": \"tab\there\"}", {}},
      {"{\"4\": \"\xff\"}", {}},
      {R"({"4": "\ud800"})", {}},
      {R"(["4", "1"])", {}},
  };
  std::vector<int> keys;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, 22100000, LOCAL_MARK);
    mapAppendPointPlane(obj, 100 + i, 100, 0);
    // The objects are committed without attributes; their attributes are written below through
    // SQLite.
    keys.push_back(mapCommitWithPlace(obj));
    mapFreeObject(obj);
  }
  // The map is closed before SQLite opens the same file for writing.
  mapCloseData(map);
  map = 0;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* put = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE objects SET semantics = ? WHERE objkey = ?", -1, &put, nullptr), SQLITE_OK);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // SQLITE_STATIC is enough because the literals outlive each step.
    sqlite3_bind_text(put, 1, cases[i].json, -1, SQLITE_STATIC);
    sqlite3_bind_int(put, 2, keys[i]);
    EXPECT_EQ(sqlite3_step(put), SQLITE_DONE);
    // Resetting lets the one statement run again; the next round binds new values.
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  sqlite3_close(db);
  Reopen();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].json);
    const HOBJ back = mapReadObjectByKey(map, map, keys[i]);
    ASSERT_NE(back, 0);
    std::map<int, std::string> values;
    // Only codes 4, 5, 8 and 9 are read, and an empty value counts as absent.
    for (const int code : {4, 5, 8, 9}) {
      const std::string v = Utf(mapSemanticValue(back, code));
      if (!v.empty()) values[code] = v;
    }
    EXPECT_EQ(values, cases[i].values);
    mapFreeObject(back);
  }
}

// An attribute taken off a stored object is gone from the file after the
// next commit; the others stay.
TEST_F(Objects, AnAttributeTakenOffIsGoneAfterTheCommit) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 22100000, LOCAL_MARK);
  mapAppendPointPlane(obj, 100, 100, 0);
  mapAppendSemantic(obj, 4, "9.30");
  mapAppendSemantic(obj, 115, "0.64");
  const int key = mapCommitWithPlace(obj);
  // Taking the attribute off a second time, or taking off one never set, returns 0.
  EXPECT_EQ(mapDeleteSemantic(obj, 115), 1);
  EXPECT_EQ(mapDeleteSemantic(obj, 115), 0);
  EXPECT_EQ(mapDeleteSemantic(obj, 31), 0);
  EXPECT_EQ(mapCommitWithPlace(obj), key);
  mapFreeObject(obj);
  Reopen();
  const HOBJ back = mapReadObjectByKey(map, map, key);
  EXPECT_EQ(std::string(mapSemanticValue(back, 4)), "9.30");
  EXPECT_EQ(std::string(mapSemanticValue(back, 115)), "");
  mapFreeObject(back);
}

// Objects read back and saved again one after another, as an editor or a
// rebuild does: each is written whole, whatever the one saved before it
// held: a text, a second text or points that one has and the one before
// it lacked (or the other way round) change nothing of that.
TEST_F(Objects, ObjectsReadBackAreSavedAgainWhole) {
  // The order puts each object after one with other texts or points. Entry 5 has no points at all.
  const struct {
    int code, local;
    std::vector<std::string> texts;
    bool placed;  // with points
  } stored[] = {
      {12120000, LOCAL_MARK, {}, true},
      {93150000, LOCAL_TEXT, {"12,4"}, true},
      {12120000, LOCAL_MARK, {}, true},
      {93100000, LOCAL_TEXT, {"бухта", "Патрокл"}, true},
      {93150000, LOCAL_TEXT, {"7"}, true},
      {12120000, LOCAL_MARK, {}, false},
      {93150000, LOCAL_TEXT, {"8"}, true},
  };
  std::vector<int> keys;
  for (const auto& s : stored) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, s.code, s.local);
    // x = 100 + index keeps each object in a place of its own.
    if (s.placed) mapAppendPointPlane(obj, 100 + keys.size(), 200, 0);
    // A text of its own on each part.
    for (std::size_t t = 0; t < s.texts.size(); ++t) {
      const int part = static_cast<int>(t);
      if (part > 0) mapAppendPointPlane(obj, 100 + keys.size(), 200 + 10 * t, part);
      // Part 0 gets its text point at 205 after the point at 200; each later part t gets two
      // points, 200 + 10t and 205 + 10t.
      mapAppendPointPlane(obj, 100 + keys.size(), 205 + 10 * t, part);
      ASSERT_EQ(mapPutText(obj, Cp(s.texts[t]).c_str(), part), 1);
    }
    keys.push_back(mapCommitWithPlace(obj));
    ASSERT_GT(keys.back(), 0);
    mapFreeObject(obj);
  }
  // Messages is kept open through the whole rewrite loop, which must report nothing.
  Messages said;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    const HOBJ obj = mapReadObjectByKey(map, map, keys[i]);
    ASSERT_NE(obj, 0);
    // Attribute 4 = i marks each object as rewritten, and is checked after reopening.
    ASSERT_EQ(mapAppendSemantic(obj, 4, std::to_string(i).c_str()), 1);
    EXPECT_EQ(mapCommitWithPlace(obj), keys[i]);
    mapFreeObject(obj);
  }
  EXPECT_TRUE(said.All().empty()) << Utf(said.All().front());
  Reopen();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    const HOBJ back = mapReadObjectByKey(map, map, keys[i]);
    ASSERT_NE(back, 0);
    EXPECT_EQ(std::string(mapSemanticValue(back, 4)), std::to_string(i));
    for (std::size_t t = 0; t < stored[i].texts.size(); ++t)
      EXPECT_EQ(Utf(mapGetText(back, static_cast<int>(t))), stored[i].texts[t]);
    mapFreeObject(back);
  }
}

TEST_F(Objects, OgrinfoReadsTheMap) {
  Record(12120000, LOCAL_MARK, {{100, 200}});
  Record(93150000, LOCAL_TEXT, {{110, 210}, {110, 230}}, "Галс 1");
  Record(13210000, LOCAL_LINE, {{100, 200}, {300, 400}});
  mapCloseData(map);
  map = 0;
  int status = -1;
  // ogrinfo reads the map file as a vector dataset with a layer named objects.
  const std::string out = Shell("ogrinfo -ro -al -q " + file + " objects 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("code (Integer) = 12120000"), std::string::npos) << out;
  EXPECT_NE(out.find("code (Integer) = 93150000"), std::string::npos);
  EXPECT_NE(out.find("code (Integer) = 13210000"), std::string::npos);
  EXPECT_NE(out.find("text (String) = Галс 1"), std::string::npos);
  // The plan point X = 100, Y = 200 comes out as POINT (200 100): the file's geometry has plan Y
  // first.
  EXPECT_NE(out.find("POINT (200 100)"), std::string::npos) << "x east, y north";
  EXPECT_NE(out.find("LINESTRING (200 100,400 300)"), std::string::npos);
  const std::string summary = Shell("ogrinfo -ro -so " + file + " objects 2>&1");
  EXPECT_NE(summary.find("Feature Count: 3"), std::string::npos) << summary;
  const std::string passport = Shell("ogrinfo -ro -al -q " + file + " lotvel_passport 2>&1");
  EXPECT_NE(passport.find("scale (Integer) = 2000"), std::string::npos) << passport;
  EXPECT_NE(passport.find("sheet_name (String) = б.Патрокл"), std::string::npos);
  // The SQLite integrity check runs through ogrinfo's SQL.
  const std::string integrity = Shell("ogrinfo -ro -q " + file + " -sql 'PRAGMA integrity_check' 2>&1");
  EXPECT_NE(integrity.find("= ok"), std::string::npos) << integrity;
  // The map is opened again, so the fixture holds an open map once more.
  map = mapOpenData(file.c_str(), 0);
}

TEST_F(Objects, LogAccessRecordsChanges) {
  EXPECT_EQ(mapLogAccess(map, map, 1), 1);
  const int key = Record(12120000, LOCAL_MARK, {{1, 1}});
  EXPECT_EQ(mapLogAccess(map, map, 0), 1);
  Record(12120000, LOCAL_MARK, {{2, 2}});
  mapCloseData(map);
  map = 0;
  const std::string out = Shell("ogrinfo -ro -al -q " + file + " lotvel_log 2>&1");
  EXPECT_NE(out.find("objkey (Integer) = " + std::to_string(key)), std::string::npos) << out;
  EXPECT_NE(out.find("action (String) = insert"), std::string::npos);
  // Logging was turned off before the second record, key + 1 here, so the log lacks it.
  EXPECT_EQ(out.find("objkey (Integer) = " + std::to_string(key + 1)), std::string::npos);
  map = mapOpenData(file.c_str(), 0);
}

}  // namespace

namespace {

TEST_F(Objects, SpatialIndexFindsWhatMeetsAFrame) {
  const int a = Record(12120000, LOCAL_MARK, {{100, 100}});
  const int b = Record(13210000, LOCAL_LINE, {{0, 500}, {400, 900}});
  const int c = Record(71100000, LOCAL_SQUARE, {{800, 800}, {800, 900}, {900, 900}, {900, 800}});
  auto seek = [&](MAPDFRAME f) {
    std::vector<int32_t> keys(10);
    // At most 10 keys are written; the vector is cut to the count returned.
    keys.resize(mapSeekObjectsInFrame(map, map, &f, keys.data(), 10));
    return keys;
  };
  EXPECT_EQ(seek({90, 90, 110, 110}), std::vector<int32_t>{a});
  // Line b from (0, 500) to (400, 900) passes nowhere near this frame, but its extent (0..400,
  // 500..900) holds it.
  EXPECT_EQ(seek({300, 600, 350, 650}), std::vector<int32_t>{b}) << "inside the line's extent";
  EXPECT_EQ(seek({0, 0, 1000, 1000}), (std::vector<int32_t>{a, b, c}));
  EXPECT_EQ(seek({1000, 0, 0, 1000}), (std::vector<int32_t>{a, b, c})) << "corners in any order";
  EXPECT_TRUE(seek({2000, 2000, 3000, 3000}).empty());
  // Updates and deletions move and drop index entries; reopening rebuilds it.
  const HOBJ moved = mapReadObjectByKey(map, map, a);
  // The added point stretches a's extent from (100, 100) to (2500, 2500).
  mapAppendPointPlane(moved, 2500, 2500, 0);
  mapCommitWithPlace(moved);
  mapFreeObject(moved);
  EXPECT_EQ(seek({2000, 2000, 3000, 3000}), std::vector<int32_t>{a});
  const HOBJ gone = mapReadObjectByKey(map, map, c);
  mapDeleteObject(gone);
  mapFreeObject(gone);
  Reopen();
  EXPECT_EQ(seek({0, 0, 1000, 1000}), (std::vector<int32_t>{a, b}));
  const MAPDFRAME nan{std::nan(""), 0, 1, 1};
  EXPECT_EQ(mapSeekObjectsInFrame(map, map, &nan, nullptr, 0), 0);
  // A NaN corner gives 0, and so does site 4242, a handle no map was given.
  EXPECT_EQ(mapSeekObjectsInFrame(map, 4242, &nan, nullptr, 0), 0);
}

}  // namespace

namespace {

// The room a label gets around its points counts characters, not bytes of
// their encoding: a Cyrillic text gets what a Latin one of as many letters
// gets.
TEST_F(Objects, TextRoomCountsCharacters) {
  // The text stands on points (100, 100) and (100, 120); only the text differs between calls.
  auto frame = [&](const std::string& text) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, 93150000, LOCAL_TEXT);
    mapAppendPointPlane(obj, 100, 100, 0);
    mapAppendPointPlane(obj, 100, 120, 0);
    mapPutText(obj, Cp(text).c_str(), 0);
    MAPDFRAME f{};
    EXPECT_EQ(mapObjectViewFrameEx(obj, &f, MAPPLACE_PLANE), 1);
    mapFreeObject(obj);
    return f;
  };
  const MAPDFRAME latin = frame("Bukht"), cyrillic = frame("Бухта");
  EXPECT_LT(latin.X1, 100.0);
  EXPECT_DOUBLE_EQ(cyrillic.X1, latin.X1);
  EXPECT_DOUBLE_EQ(cyrillic.Y2, latin.Y2);
  // 5 characters 3 mm wide at 1:2000: 30 m on every side.
  EXPECT_DOUBLE_EQ(latin.X1, 70.0);
}

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  // In glibc's mallinfo2, uordblks is the bytes allocated from the arena and hblkhd the bytes in
  // separately mapped blocks; their sum is the heap in use.
  return m.uordblks + m.hblkhd;
}

// Updating an object again and again, or storing and deleting objects, keeps
// the memory of the map where it was: the old points and extra data of an
// object are given back.
TEST_F(Objects, UpdatesAndDeletesGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not report heap use";
#endif
  // One line stored by two handles by turns: 400 points, then 401.
  const HOBJ shorter = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(shorter, 13210000, LOCAL_LINE);
  for (int i = 0; i < 400; ++i) mapAppendPointPlane(shorter, i, i % 7, 0);
  ASSERT_GT(mapCommitWithPlace(shorter), 0);
  // The copy carries the same key; with one point more, commits by turns switch the stored line
  // between 400 and 401 points.
  const HOBJ longer = mapCreateCopyObject(map, shorter);
  mapAppendPointPlane(longer, 400, 0, 0);
  auto update = [&](int times) {
    // Even i commits the longer handle, odd i the shorter.
    for (int i = 0; i < times; ++i) ASSERT_GT(mapCommitWithPlace(i % 2 ? shorter : longer), 0);
  };
  update(50);  // the file and its caches settle
  const size_t settled = HeapInUse();
  update(400);  // 160 000 points written: 2.5 MB when none is given back
  // Worked: 400 commits × about 400 points is 160 000 points, yet growth must stay under 1 MiB.
  EXPECT_LT(static_cast<long>(HeapInUse()) - static_cast<long>(settled), 1 << 20) << "bytes grown by updates";
  mapFreeObject(shorter);
  mapFreeObject(longer);

  auto storeAndDelete = [&] {
    std::vector<HOBJ> objects;
    for (int n = 0; n < 50; ++n) {
      const HOBJ o = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
      mapRegisterObject(o, 93100000, LOCAL_TEXT);
      // i / 200 puts points 0..199 in part 0 and 200..399 in part 1.
      for (int i = 0; i < 400; ++i) mapAppendPointPlane(o, n, i, i / 200);
      mapPutText(o, "a", 0);
      mapPutText(o, std::string(4000, 'b').c_str(), 1);
      mapAppendSemantic(o, 9, std::string(4000, 'c').c_str());
      EXPECT_GT(mapCommitWithPlace(o), 0);
      objects.push_back(o);
    }
    for (HOBJ o : objects) {
      EXPECT_EQ(mapDeleteObject(o), 1);
      mapFreeObject(o);
    }
  };
  storeAndDelete();
  const size_t before = HeapInUse();
  // Worked: 6 rounds × 50 objects × 400 points is 120 000 points, and 6 × 50 × 8000 bytes of text
  // and attribute is 2.4 MB.
  for (int round = 0; round < 6; ++round) storeAndDelete();  // 120 000 points, 2.4 MB of texts
  EXPECT_LT(static_cast<long>(HeapInUse()) - static_cast<long>(before), 1 << 20) << "bytes grown by deletes";
  // Only the line stored at the start remains.
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), 1);
}

}  // namespace

namespace {

// A map big enough for its index to be packed in two halves at once answers
// every frame as a scan of its objects would, also after objects were
// stretched across the halves and others deleted.
TEST_F(Objects, SpatialIndexOfABigMapAnswersLikeAScan) {
  constexpr int kCount = 70000;
  // The map is closed before GDAL opens the same GeoPackage for update.
  mapCloseData(map);
  map = 0;
  struct Box {
    double x1, y1, x2, y2;  // south, west, north, east
  };
  std::map<int32_t, Box> extent;
  {
    GDALAllRegister();
    static const char* const drivers[] = {"GPKG", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr));
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayerByName("objects");
    ASSERT_NE(layer, nullptr);
    // Fixed seeds, 7 here and 11 for the frames, give the same points and frames on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, 1000);
    // All 70 000 inserts go in one transaction.
    ASSERT_EQ(ds->StartTransaction(), OGRERR_NONE);
    for (int i = 0; i < kCount; ++i) {
      OGRFeature f(layer->GetLayerDefn());
      const double x = coordinate(random), y = coordinate(random);
      f.SetField("code", 12120000);
      f.SetField("local", LOCAL_MARK);
      // The geometry takes plan Y first, as ogrinfo showed, while extent keeps plan X and Y.
      f.SetGeometryDirectly(new OGRPoint(y, x));
      ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
      // The feature's FID is the key the map reads it back by; std::map keeps the keys sorted for
      // set_difference.
      extent[static_cast<int32_t>(f.GetFID())] = {x, y, x, y};
    }
    ASSERT_EQ(ds->CommitTransaction(), OGRERR_NONE);
  }
  map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(map, 0);
  ASSERT_EQ(mapGetObjectKeys(map, map, nullptr, 0), kCount);

  std::mt19937 random(11);
  std::uniform_real_distribution<double> corner(-50, 1000);
  auto check = [&](const char* when) {
    for (int n = 0; n < 40; ++n) {
      // The corners fall in -50..1000 and the sides alternate between 40 and 400, so some frames
      // reach past the objects.
      const double x = corner(random), y = corner(random), size = n % 2 ? 40 : 400;
      const MAPDFRAME frame{x, y, x + size, y + size};
      std::vector<int32_t> expected;
      for (const auto& [key, b] : extent)
        if (b.x1 <= x + size && b.x2 >= x && b.y1 <= y + size && b.y2 >= y) expected.push_back(key);
      // Room for every object, so no answer is cut short.
      std::vector<int32_t> found(kCount);
      found.resize(mapSeekObjectsInFrame(map, map, &frame, found.data(), kCount));
      // The index's boxes are rounded outwards to single precision: it may
      // add an object within a hair of the frame, never miss one.
      std::vector<int32_t> missed;
      // set_difference needs both lists sorted: expected comes from std::map, and found is taken
      // in key order, as the keys-in-order checks earlier show.
      std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missed));
      EXPECT_TRUE(missed.empty()) << when << ": frame " << n << " misses " << missed.size();
      EXPECT_LE(found.size(), expected.size() + 2) << when << ": frame " << n;
    }
  };
  check("opened");

  // Some stretched from the west to the east edge, some deleted.
  int stretched = 0, deleted = 0;
  for (auto it = extent.begin(); it != extent.end();) {
    const int32_t key = it->first;
    // Keys divisible by 97 are deleted, even when 89 divides them too (8633 = 89 × 97); the rest
    // divisible by 89 are stretched.
    if (key % 89 != 0 && key % 97 != 0) {
      ++it;
      continue;
    }
    const HOBJ o = mapReadObjectByKey(map, map, key);
    ASSERT_NE(o, 0);
    if (key % 97 == 0) {
      ASSERT_EQ(mapDeleteObject(o), 1);
      it = extent.erase(it);
      ++deleted;
    } else {
      Box& b = it->second;
      // A point whose Y is below 500 is stretched to Y = 990, any other to Y = 10, so its box
      // spans about half the width or more.
      const double east = b.y1 < 500 ? 990 : 10;
      mapAppendPointPlane(o, b.x1, east, 0);
      ASSERT_EQ(mapCommitWithPlace(o), key);
      // The expected box grows with the added point, keeping the scan exact.
      b.y1 = std::min(b.y1, east);
      b.y2 = std::max(b.y2, east);
      ++stretched;
      ++it;
    }
    mapFreeObject(o);
  }
  // Worked: about 70 000 / 97 ≈ 721 objects are deleted and about 70 000 / 89 ≈ 786, less overlap,
  // are stretched, both above 500.
  ASSERT_GT(deleted, 500);
  ASSERT_GT(stretched, 500);
  EXPECT_EQ(mapGetObjectKeys(map, map, nullptr, 0), static_cast<int>(extent.size()));
  check("changed");
  Reopen();
  // The same checks run once more after reopening.
  check("reopened");
}

}  // namespace
