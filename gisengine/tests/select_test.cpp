// Selection contexts through the C entry points: handles, restrictions, the
// round trip through a document's sites.
#include <functional>

#include "testkit.h"

using namespace testkit;

namespace {

// Records every object handle it creates so that TearDown frees them after the test body, and then
// runs PlanTest's own tear-down; tests keep the handles to ask about membership and keys, and to
// edit objects after they are committed.
class SelectTest : public PlanTest {
 protected:
  // A committed object, read back into a handle the test frees.
  HOBJ Object(int code, int local, std::vector<std::pair<int, std::string>> semantics = {}) {
    const HOBJ o = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(o, code, local);
    // Every object gets a point at (10, 10); any non-mark adds (20, 20), and a square closes with
    // (10, 20). Each object's frame therefore lies within 10..20 on both axes, which the frame
    // checks in the last test rely on.
    mapAppendPointPlane(o, 10, 10, 0);
    if (local != LOCAL_MARK) mapAppendPointPlane(o, 20, 20, 0);
    if (local == LOCAL_SQUARE) mapAppendPointPlane(o, 10, 20, 0);
    for (const auto& [c, v] : semantics) mapAppendSemantic(o, c, Cp(v).c_str());
    // The handle stays open after commit, so mapObjectKey and later edits such as a new bottom
    // scale still reach the committed object.
    EXPECT_GT(mapCommitWithPlace(o), 0);
    // Recorded before returning, so TearDown frees the handle even when an ASSERT ends the test
    // body early.
    handles.push_back(o);
    return o;
  }
  void TearDown() override {
    for (HOBJ o : handles) mapFreeObject(o);
    PlanTest::TearDown();
  }
  std::vector<HOBJ> handles;
};

// A fresh context passes everything: localizations 0..5, layers 0..9, kind 1, a key range read
// back as 0..0, and no semantic conditions.
TEST_F(SelectTest, ANewContextSelectsEverything) {
  const HSELECT s = mapCreateSiteSelectContext(map, map);
  ASSERT_NE(s, 0);
  EXPECT_EQ(mapGetSelectContextMap(s), map);
  EXPECT_EQ(mapGetSelectContextSite(s), map);
  for (int local = 0; local < 6; ++local) EXPECT_EQ(mapIsLocalSelected(s, local), 1) << local;
  for (int layer = 0; layer <= 9; ++layer) EXPECT_EQ(mapIsLayerSelected(s, layer), 1) << layer;
  EXPECT_EQ(mapIsObjectSelected(s, 1), 1);
  int first = -1, last = -1;
  // A range of 0..0 places no bound on keys; the "every key" case further down sets 0..0 and
  // selects all three objects.
  EXPECT_EQ(mapGetSelectKeyRange(s, &first, &last), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(mapGetSelectSemanticCount(s), 0);
  EXPECT_EQ(mapIsObjectInSelect(s, Object(31120000, LOCAL_SQUARE)), 1);
  mapDeleteSelectContext(s);
}

TEST_F(SelectTest, HandlesAreValidatedAndDeletedOnce) {
  EXPECT_EQ(mapCreateSiteSelectContext(0, 0), 0);
  // An offset handle names no site of the document, so creation fails.
  EXPECT_EQ(mapCreateSiteSelectContext(map, map + 12345), 0);
  EXPECT_EQ(mapCreateCopySelectContext(0), 0);
  EXPECT_EQ(mapCreateCopySelectContext(map), 0);  // a document is no context
  const HSELECT s = mapCreateSiteSelectContext(map, 0);  // site 0: the document itself
  ASSERT_NE(s, 0);
  EXPECT_NE(s, map);
  // Localization 6 lies outside 0..5 and is refused. -2 is also refused, although -1 is accepted
  // elsewhere to mean every localization.
  EXPECT_EQ(mapSelectLocal(s, 6, 0), 0);
  EXPECT_EQ(mapSelectLocal(s, -2, 0), 0);
  EXPECT_EQ(mapSelectLayer(s, -2, 0), 0);
  // Kind 0 is refused, and so is a key range whose first key (5) exceeds its last (2).
  EXPECT_EQ(mapSelectObject(s, 0, 0), 0);
  EXPECT_EQ(mapSelectKeyRange(s, 5, 2), 0);
  // Comparison 0 is refused, and so is a null value even with a valid comparison.
  EXPECT_EQ(mapSelectSemantic(s, 4, 0, "1"), 0);
  EXPECT_EQ(mapSelectSemantic(s, 4, SELCOMPARE_EQUAL, nullptr), 0);
  EXPECT_EQ(mapGetSelectKeyRange(s, nullptr, nullptr), 0);
  mapDeleteSelectContext(s);
  // Once deleted, the handle makes every call return 0, including copying it and installing it as
  // a site's view context below.
  EXPECT_EQ(mapSelectLocal(s, 1, 1), 0);
  EXPECT_EQ(mapIsLocalSelected(s, 1), 0);
  EXPECT_EQ(mapCreateCopySelectContext(s), 0);
  mapDeleteSelectContext(s);  // a second delete is harmless
  mapDeleteSelectContext(0);
  EXPECT_EQ(mapSetSiteViewSelect(map, map, s), 0);
}

// The cases run cumulatively: each change starts from the state the previous case left. For
// example, after "every layer off", turning on layers 2 and 0 brings back the area and the
// layerless odd line, so layer 0 covers objects without a layer.
TEST_F(SelectTest, LocalizationsLayersKindsAndKeysNarrowTheSelection) {
  const HRSC rsc = mapGetRscIdent(map, map);
  // The kind number is looked up from the external code and localization, because mapSelectObject
  // takes kind numbers, not codes.
  const int water = mapGetRscObjectExcodeIncode(rsc, 31120000, LOCAL_SQUARE);
  ASSERT_GT(water, 0);
  const HOBJ area = Object(31120000, LOCAL_SQUARE);  // layer 2
  const HOBJ buoy = Object(53100000, LOCAL_MARK);    // layer 4
  mapSetSiteUnknownKinds(map, map, 1);              // for the odd one, as from a foreign map
  const HOBJ odd = Object(99999999, LOCAL_LINE);     // not in the classifier, no layer
  const HSELECT s = mapCreateSiteSelectContext(map, map);

  struct Case {
    const char* what;
    std::function<void()> change;
    int area, buoy, odd;
  };
  // The key case sets the range (buoy key, 0), where a last key of 0 leaves the top open. The area
  // was committed before the buoy and has a smaller key, so it drops out; the buoy and the odd
  // line stay.
  const Case cases[] = {
      {"all localizations off", [&] { mapSelectLocal(s, -1, 0); }, 0, 0, 0},
      {"marks back on", [&] { mapSelectLocal(s, LOCAL_MARK, 1); }, 0, 1, 0},
      {"all localizations on", [&] { mapSelectLocal(s, -1, 1); }, 1, 1, 1},
      {"layer 4 off", [&] { mapSelectLayer(s, 4, 0); }, 1, 0, 1},
      {"every layer off", [&] { mapSelectLayer(s, -1, 0); }, 0, 0, 0},
      {"layer 2 and none on", [&] { mapSelectLayer(s, 2, 1), mapSelectLayer(s, 0, 1); }, 1, 0, 1},
      {"every layer on, water kind off", [&] { mapSelectLayer(s, -1, 1), mapSelectObject(s, water, 0); }, 0, 1, 1},
      {"every kind off: unknown codes stay", [&] { mapSelectObject(s, -1, 0); }, 0, 0, 1},
      {"water kind on", [&] { mapSelectObject(s, water, 1); }, 1, 0, 1},
      {"all kinds on, keys from the buoy's", [&] { mapSelectObject(s, -1, 1), mapSelectKeyRange(s, mapObjectKey(buoy), 0); }, 0, 1, 1},
      {"only the area's key", [&] { mapSelectKeyRange(s, mapObjectKey(area), mapObjectKey(area)); }, 1, 0, 0},
      {"every key", [&] { mapSelectKeyRange(s, 0, 0); }, 1, 1, 1},
  };
  // Each case applies its change and then checks all three objects; the case text labels any
  // failure.
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(mapIsObjectInSelect(s, area), c.area) << c.what;
    EXPECT_EQ(mapIsObjectInSelect(s, buoy), c.buoy) << c.what;
    EXPECT_EQ(mapIsObjectInSelect(s, odd), c.odd) << c.what;
  }
  // After the loop every kind is on again. Switching water off affects only that kind number, so
  // water + 1 still passes.
  EXPECT_EQ(mapIsObjectSelected(s, water), 1);
  mapSelectObject(s, water, 0);
  EXPECT_EQ(mapIsObjectSelected(s, water), 0);
  EXPECT_EQ(mapIsObjectSelected(s, water + 1), 1);
  mapDeleteSelectContext(s);
}

// deep carries semantics 4 and 9, shallow only 4, and none carries no semantics. An object lacking
// the semantic fails every condition on it, even NOTEQUAL.
TEST_F(SelectTest, SemanticConditions) {
  const HOBJ deep = Object(22100000, LOCAL_MARK, {{4, "12.5"}, {9, "Патрокл"}});
  const HOBJ shallow = Object(22100000, LOCAL_MARK, {{4, "3"}});
  const HOBJ none = Object(22100000, LOCAL_MARK);
  struct Case {
    int code, compare;
    const char* value;
    int deep, shallow, none;
  };
  const Case cases[] = {
      {4, SELCOMPARE_EQUAL, "12.5", 1, 0, 0},   {4, SELCOMPARE_NOTEQUAL, "12.5", 0, 1, 0},
      {4, SELCOMPARE_LESS, "10", 0, 1, 0},      {4, SELCOMPARE_MORE, "10", 1, 0, 0},
      {4, SELCOMPARE_LESSEQ, "3", 0, 1, 0},     {4, SELCOMPARE_MOREEQ, "3", 1, 1, 0},
      {4, SELCOMPARE_MORE, "9", 1, 0, 0},  // as numbers: "12.5" > "9" although not as texts
      {9, SELCOMPARE_EQUAL, "Патрокл", 1, 0, 0}, {9, SELCOMPARE_PRESENT, "", 1, 0, 0},
  };
  const HSELECT s = mapCreateSiteSelectContext(map, map);
  for (const Case& c : cases) {
    // Clearing first leaves exactly one condition per case, which is why each add must return 1.
    mapClearSelectSemantic(s);
    ASSERT_EQ(mapSelectSemantic(s, c.code, c.compare, Cp(c.value).c_str()), 1);
    EXPECT_EQ(mapIsObjectInSelect(s, deep), c.deep) << c.code << ' ' << c.compare << ' ' << c.value;
    EXPECT_EQ(mapIsObjectInSelect(s, shallow), c.shallow) << c.code << ' ' << c.compare << ' ' << c.value;
    EXPECT_EQ(mapIsObjectInSelect(s, none), c.none) << c.code << ' ' << c.compare << ' ' << c.value;
  }
  // Conditions add up: all must hold.
  mapClearSelectSemantic(s);
  mapSelectSemantic(s, 4, SELCOMPARE_MORE, "1");
  // The return value counts the conditions now held: 4 > 1 plus presence of 9. Only deep satisfies
  // both.
  EXPECT_EQ(mapSelectSemantic(s, 9, SELCOMPARE_PRESENT, ""), 2);
  EXPECT_EQ(mapIsObjectInSelect(s, deep), 1);
  EXPECT_EQ(mapIsObjectInSelect(s, shallow), 0);
  int code = 0, compare = 0;
  char value[8];
  // Conditions are numbered from 1, and the 8-byte buffer holds "1". Asking for number 3 when two
  // are held returns 0.
  EXPECT_EQ(mapGetSelectSemantic(s, 1, &code, &compare, value, sizeof value), 1);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(compare, SELCOMPARE_MORE);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(mapGetSelectSemantic(s, 3, &code, &compare, value, sizeof value), 0);
  mapDeleteSelectContext(s);
}

// What a site holds is a copy: the handle can go, the copy stays, and what
// comes back equals what went in; view and seek contexts are apart.
TEST_F(SelectTest, ContextsRoundTripThroughTheDocument) {
  // One setting is changed in each filter so the round trip can check that every filter was
  // carried over.
  const HSELECT s = mapCreateSiteSelectContext(map, map);
  mapSelectLocal(s, LOCAL_TEXT, 0);
  mapSelectLayer(s, 8, 0);
  mapSelectObject(s, 3, 0);
  mapSelectKeyRange(s, 2, 40);
  mapSelectSemantic(s, 4, SELCOMPARE_LESS, "7");
  ASSERT_EQ(mapSetSiteViewSelect(map, map, s), 1);
  // The copy is taken before the original is deleted. The site keeps its own copy, so deleting s
  // takes nothing from it.
  const HSELECT copy = mapCreateCopySelectContext(s);
  mapDeleteSelectContext(s);

  const HSELECT back = mapCreateSiteSelectContext(map, map);
  // Getting the view context fills an existing handle. Both the read-back handle and the direct
  // copy must carry every setting.
  ASSERT_EQ(mapGetSiteViewSelect(map, map, back), 1);
  for (HSELECT c : {back, copy}) {
    EXPECT_EQ(mapIsLocalSelected(c, LOCAL_TEXT), 0);
    EXPECT_EQ(mapIsLocalSelected(c, LOCAL_LINE), 1);
    EXPECT_EQ(mapIsLayerSelected(c, 8), 0);
    EXPECT_EQ(mapIsLayerSelected(c, 7), 1);
    EXPECT_EQ(mapIsObjectSelected(c, 3), 0);
    int first = 0, last = 0;
    mapGetSelectKeyRange(c, &first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 40);
    EXPECT_EQ(mapGetSelectSemanticCount(c), 1);
  }
  // Filling the handle from the site does not rebind it; it stays the context it was created for.
  EXPECT_EQ(mapGetSelectContextSite(back), map);

  // The seek context was not touched: it still selects everything.
  ASSERT_EQ(mapGetSiteSeekSelect(map, map, back), 1);
  EXPECT_EQ(mapIsLocalSelected(back, LOCAL_TEXT), 1);
  EXPECT_EQ(mapIsLayerSelected(back, 8), 1);
  EXPECT_EQ(mapGetSelectSemanticCount(back), 0);
  ASSERT_EQ(mapSetSiteSeekSelect(map, map, copy), 1);
  ASSERT_EQ(mapGetSiteSeekSelect(map, map, back), 1);
  EXPECT_EQ(mapIsLayerSelected(back, 8), 0);

  // The view flag starts at 1; setting it through a handle that is no document returns 0.
  EXPECT_EQ(mapGetSiteViewFlag(map, map), 1);
  EXPECT_EQ(mapSetSiteViewFlag(map, map, 0), 1);
  EXPECT_EQ(mapGetSiteViewFlag(map, map), 0);
  EXPECT_EQ(mapSetSiteViewFlag(map + 999, map, 0), 0);
  mapDeleteSelectContext(back);
  mapDeleteSelectContext(copy);
}

TEST_F(SelectTest, UserMapsHaveTheirOwnContexts) {
  const std::string siteFile = dir / "user.sit";
  const MAPSITEREC rec = SiteRecord();
  const HMAP created = mapCreateSite(siteFile.c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(created, 0);
  // The new site file is closed, then opened into the plan's document, so it is reached only as a
  // site of map.
  mapCloseMap(created);
  const HSITE site = mapOpenSiteForMap(map, siteFile.c_str(), 0);
  ASSERT_NE(site, 0);
  const HSELECT s = mapCreateSiteSelectContext(map, site);
  ASSERT_NE(s, 0);
  EXPECT_EQ(mapGetSelectContextSite(s), site);
  mapSelectLayer(s, 1, 0);
  ASSERT_EQ(mapSetSiteViewSelect(map, site, s), 1);
  const HSELECT main = mapCreateSiteSelectContext(map, map);
  ASSERT_EQ(mapGetSiteViewSelect(map, map, main), 1);
  // Changing the user site's view context leaves the document's own untouched; filling the handle
  // from the user site then shows layer 1 off.
  EXPECT_EQ(mapIsLayerSelected(main, 1), 1);
  ASSERT_EQ(mapGetSiteViewSelect(map, site, main), 1);
  EXPECT_EQ(mapIsLayerSelected(main, 1), 0);
  EXPECT_EQ(mapGetSelectContextSite(main), map);  // the handle keeps what it was made for
  mapDeleteSelectContext(s);
  mapDeleteSelectContext(main);
}

// Runs outside the fixture, so it calls mapZuvEdozasStart itself. A null name or a negative size
// is refused with 0.
TEST(SelectFont, DialogFontIsKept) {
  mapZuvEdozasStart();
  EXPECT_EQ(mapSetDialogStringFont(nullptr, 10), 0);
  EXPECT_EQ(mapSetDialogStringFont("DejaVu Sans", -1), 0);
  ASSERT_EQ(mapSetDialogStringFont(testkit::Cp("Шрифт").c_str(), 9), 1);
  int size = 0;
  // The name is stored in the engine's encoding and returned unchanged with its size. A null size
  // pointer still returns the name.
  EXPECT_EQ(testkit::Utf(mapGetDialogStringFont(&size)), "Шрифт");
  EXPECT_EQ(size, 9);
  EXPECT_STREQ(mapGetDialogStringFont(nullptr), testkit::Cp("Шрифт").c_str());
}

}  // namespace

// A view context of one key (an object drawn alone) takes that object where
// its frame meets the one asked, as the whole map's search does: found by
// its key, never among its neighbours, never once deleted or out of scale.
TEST_F(SelectTest, AContextOfOneKeyTakesThatObjectOnly) {
  // Both marks lie at (10, 10); the line runs from (10, 10) to (20, 20).
  const HOBJ buoy = Object(53100000, LOCAL_MARK);
  const HOBJ other = Object(53100000, LOCAL_MARK);
  const HOBJ line = Object(13210000, LOCAL_LINE);
  // Installs a context bounded only by keys as the view context, deletes the handle (the site
  // keeps its copy), and searches at most 16 keys, trimming the vector to the count found.
  auto seen = [&](int first, int last, MAPDFRAME frame) {
    const HSELECT s = mapCreateSiteSelectContext(map, map);
    mapSelectKeyRange(s, first, last);
    mapSetSiteViewSelect(map, map, s);
    mapDeleteSelectContext(s);
    std::vector<int32_t> keys(16);
    keys.resize(static_cast<std::size_t>(mapSeekViewObjectsInFrame(map, map, &frame, keys.data(), 16)));
    return keys;
  };
  // around contains every object and away none. edge (15..30) overlaps the line's 10..20 frame but
  // not the buoy's point at (10, 10).
  const MAPDFRAME around{5, 5, 25, 25}, away{50, 50, 60, 60}, edge{15, 15, 30, 30};
  const int32_t b = mapObjectKey(buoy), o = mapObjectKey(other), l = mapObjectKey(line);
  EXPECT_EQ(seen(0, 0, around), (std::vector<int32_t>{b, o, l}));
  EXPECT_EQ(seen(b, b, around), (std::vector<int32_t>{b}));
  EXPECT_EQ(seen(l, l, edge), (std::vector<int32_t>{l})) << "the line's frame reaches the frame asked";
  EXPECT_EQ(seen(b, b, edge), (std::vector<int32_t>{})) << "the buoy lies outside it";
  EXPECT_EQ(seen(b, b, away), (std::vector<int32_t>{}));
  EXPECT_EQ(seen(l + 100, l + 100, around), (std::vector<int32_t>{})) << "no such key";
  // Raising the bottom scale and committing again keeps the object out of the view search, even
  // when it is asked for by its own key.
  ASSERT_EQ(mapSetObjectBotScale(other, 1000000), 1);
  ASSERT_GT(mapCommitWithPlace(other), 0);
  EXPECT_EQ(seen(o, o, around), (std::vector<int32_t>{})) << "not shown at the show scale";
  // A deleted object is not found by its key either.
  ASSERT_EQ(mapDeleteObject(other), 1);
  EXPECT_EQ(seen(o, o, around), (std::vector<int32_t>{})) << "deleted";
}
