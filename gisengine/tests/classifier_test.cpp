// Classifier look-ups as the classifier code editor makes them.
#include <fstream>

#include "testkit.h"

using namespace testkit;

namespace {

class Rscs : public PlanTest {
 protected:
  // Runs PlanTest's setup first so the plan exists before its own site's classifier is looked up
  // through the site ident; a zero handle stops the test here, since every test below reads
  // through rsc.
  void SetUp() override {
    PlanTest::SetUp();
    rsc = mapGetRscIdent(map, mapGetSiteIdent(map, 0));
    ASSERT_NE(rsc, 0);
  }
  HRSC rsc = 0;
};

TEST_F(Rscs, TheSurveyKindsAreThere) {
  struct Kind {
    int code, local;
    const char* key;
  };
  // Each entry pairs an exterior code and localization with a kind key, so the loop can check that
  // the look-up by key and the look-up by code and localization reach the same incode.
  const Kind kinds[] = {{12120000, LOCAL_MARK, "TRACK_POINT"},
                        {11200000, LOCAL_MARK, "FIX_POINT"},
                        {93150000, LOCAL_TEXT, "FIX_LABEL"},
                        {13210000, LOCAL_LINE, "FIX_LINE"}};
  for (const auto& k : kinds) {
    const int incode = mapGetRscObjectKeyIncode(rsc, k.key);
    ASSERT_GT(incode, 0) << k.key;
    EXPECT_EQ(mapGetRscObjectExcodeIncode(rsc, k.code, k.local), incode);
    RSCOBJECT d{};
    // mapGetRscObject answers with the incode whose descriptor it filled in.
    EXPECT_EQ(mapGetRscObject(rsc, incode, &d), incode);
    // What the code editor reads: the 32-bit code at offset 4, the name at 32.
    int32_t code = 0;
    // memcpy takes the four raw bytes at offset 4 whatever their alignment, reading the descriptor
    // by layout as the editor does rather than by a named field.
    std::memcpy(&code, reinterpret_cast<const char*>(&d) + 4, 4);
    EXPECT_EQ(code, k.code);
    EXPECT_EQ(d.Local, k.local);
    // The bytes at offset 32 must hold a non-empty, null-terminated name.
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(&d) + 32), 0u);
    EXPECT_EQ(std::string(mapGetRscObjectKey(rsc, incode)), k.key);
  }
  RSCOBJECT d{};
  mapGetRscObject(rsc, mapGetRscObjectKeyIncode(rsc, "FIX_POINT"), &d);
  EXPECT_EQ(Utf(d.Name), "Точка оперативки");
}

TEST_F(Rscs, LayersAndKindsInLayers) {
  EXPECT_GE(mapGetRscSegmentCount(rsc), 5);
  const int hydro = mapGetRscSegmentByKey(rsc, "HYDRO");
  ASSERT_GT(hydro, 0);
  EXPECT_EQ(std::string(mapGetRscSegmentKey(rsc, hydro)), "HYDRO");
  EXPECT_EQ(Utf(mapGetRscSegmentName(rsc, hydro)), "Гидрография");
  // Kinds within a layer are numbered from 1; the first one's descriptor must name this layer back
  // in Segment.
  const int first = mapGetRscObjectCodeInLayer(rsc, hydro, 1);
  ASSERT_GT(first, 0);
  RSCOBJECT d{};
  mapGetRscObject(rsc, first, &d);
  EXPECT_EQ(d.Segment, hydro);
  // An index past the layer's kinds, or a layer that does not exist, gives 0 rather than failing.
  EXPECT_EQ(mapGetRscObjectCodeInLayer(rsc, hydro, 1000), 0);
  EXPECT_EQ(mapGetRscObjectCodeInLayer(rsc, 1000, 1), 0);
  EXPECT_EQ(mapGetRscSegmentByKey(rsc, "NOPE"), 0);
  // Building a std::string here relies on the name of segment 0 coming back as an empty string,
  // not a null pointer.
  EXPECT_EQ(std::string(mapGetRscSegmentName(rsc, 0)), "");
}

TEST_F(Rscs, Semantics) {
  // The semantic count must agree whether it is asked through the map or through its classifier.
  const int n = mapRscSemanticCount(map);
  EXPECT_EQ(n, mapGetRscSemanticCount(rsc));
  ASSERT_GT(n, 3);
  const int depth = mapGetRscSemanticByKey(rsc, "DEPTH");
  ASSERT_GT(depth, 0);
  // Semantics have a number (their place in the classifier) and a code; DEPTH's number must map to
  // code 4, and code 4 back to the key.
  const int code = mapGetRscSemanticCodeByNumber(rsc, depth);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(mapRscSemanticCodeByNumber(rsc, depth), 4);
  EXPECT_EQ(std::string(mapGetRscSemanticKey(rsc, code)), "DEPTH");
  EXPECT_EQ(Utf(mapGetRscSemanticNameByNumber(rsc, depth)), "Глубина");
  EXPECT_EQ(Utf(mapRscSemanticNameByNumber(rsc, depth)), "Глубина");
  EXPECT_EQ(Utf(mapRscSemanticName(map, code)), "Глубина");
  // Numbers 1 to n all have a code and n + 1 none, so the numbering runs without gaps from 1.
  for (int i = 1; i <= n; ++i) EXPECT_NE(mapGetRscSemanticCodeByNumber(rsc, i), 0) << i;
  EXPECT_EQ(mapGetRscSemanticCodeByNumber(rsc, n + 1), 0);
  EXPECT_EQ(mapGetRscSemanticByKey(rsc, nullptr), 0);
}

TEST_F(Rscs, DescribeObjectTakesTheKind) {
  const HOBJ obj = mapCreateSiteObject(map, map, 0x7FFF7FFF, 0);
  const int incode = mapGetRscObjectKeyIncode(rsc, "BUOY");
  EXPECT_EQ(mapDescribeObject(obj, incode), incode);
  EXPECT_EQ(mapObjectCode(obj), incode);
  EXPECT_EQ(mapObjectExcode(obj), 53100000);
  EXPECT_EQ(mapObjectLocal(obj), LOCAL_MARK);
  // An incode the classifier lacks is refused with 0.
  EXPECT_EQ(mapDescribeObject(obj, 100000), 0);
  mapFreeObject(obj);
}

TEST_F(Rscs, MalformedClassifiersAreRefused) {
  const char* bad[] = {
      "",
      "[]",
      "{\"format\": \"other\", \"version\": 1}",
      "{\"format\": \"lotvel-rsc\", \"version\": 2}",
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"objects\": [{\"code\": 5, \"local\": \"mark\", \"key\": \"A\", \"name\": \"a\"}, {\"code\": 5, \"local\": 2, \"key\": \"B\", \"name\": \"b\"}]}",
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"objects\": [{\"code\": 5, \"local\": \"blob\", \"key\": \"A\", \"name\": \"a\"}]}",
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"objects\": [{\"code\": 5, \"local\": 1, \"key\": \"A\", \"name\": \"a\", \"layer\": 3}]}",
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"objects\": [{\"code\": 5, \"local\": 1, \"key\": \"A\", \"name\": \"a\", \"semantics\": [4]}]}",
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"semantics\": [{\"code\": -4, \"key\": \"D\", \"name\": \"d\"}]}",
      // 2^32 + 4 names no semantic, though semantic 4 exists.
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"semantics\": [{\"code\": 4, \"key\": \"D\", \"name\": \"d\"}], \"objects\": [{\"code\": 5, \"local\": 1, \"key\": \"A\", \"name\": \"a\", \"semantics\": [4294967300]}]}",
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"layers\": [{\"key\": \"\", \"name\": \"x\"}]}",
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"layers\": {\"key\": \"L\"}}",
      // a key code page 1251 cannot hold (it would have come back as "?")
      "{\"format\": \"lotvel-rsc\", \"version\": 1, \"layers\": [{\"key\": \"L日\", \"name\": \"x\"}]}",
  };
  const MAPPLANREC rec = PlanRecord();
  int i = 0;
  for (const char* text : bad) {
    const std::string path = dir / ("bad" + std::to_string(i++) + ".rsc");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before mapCreatePlane reads it.
    std::ofstream(path) << text;
    Messages messages;
    EXPECT_EQ(mapCreatePlane((dir / ("m" + std::to_string(i) + ".map")).c_str(), path.c_str(), &rec), 0) << text;
    // Messages gathers what is reported within its scope; each refusal must give at least one
    // reason.
    EXPECT_FALSE(messages.All().empty()) << text;
  }
  // The same kind naming semantic 4 by its own code is a good classifier.
  const std::string good = dir / "good.rsc";
  // This differs from the 4294967300 case only in the semantic number, so that refusal comes from
  // the number itself and not from the rest of the text.
  std::ofstream(good) << "{\"format\": \"lotvel-rsc\", \"version\": 1, \"semantics\": [{\"code\": 4, \"key\": \"D\", "
                         "\"name\": \"d\"}], \"objects\": [{\"code\": 5, \"local\": 1, \"key\": \"A\", \"name\": \"a\", "
                         "\"semantics\": [4]}]}";
  const HMAP made = mapCreatePlane((dir / "good.map").c_str(), good.c_str(), &rec);
  EXPECT_NE(made, 0);
  mapCloseData(made);
}

}  // namespace
