// Creating, opening and describing documents; file kinds; messages.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "testkit.h"

using namespace testkit;

namespace {

// Fixture for every test in this group except the two at the end; SetUp starts the library, sets
// access language 2, whose messages come in Russian (language 1 gives English, as
// MessagesFollowTheAccessLanguage shows), and switches messages on, so each test begins with the
// same settings and an empty TempDir.
class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mapZuvEdozasStart(), 1);
    mapSetMapAccessLanguage(2);
    mapMessageEnable(1);
  }
  TempDir dir;
};

TEST_F(Documents, VersionIsRecentEnough) { EXPECT_GE(mapGetMapApiVersion(), MAPAPIVERSION_MIN); }

TEST_F(Documents, PlanWithTheFormDefaults) {
  // PlanRecord() holds the form's defaults; every value checked after reopening comes from this
  // record and the classifier, not from anything set through the open map.
  const MAPPLANREC rec = PlanRecord();
  const std::string file = dir / "new.map";
  const HMAP created = mapCreatePlane(file.c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(created, 0);
  EXPECT_EQ(mapCloseMap(created), 1);

  // The map is reopened from disk, so the checks below read what was stored, not what the create
  // call held in memory.
  const HMAP map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(map, 0);
  EXPECT_EQ(std::string(mapGetMainName(map)), file);
  EXPECT_EQ(Utf(mapGetMapName(map)), "Залив петра Великого");
  EXPECT_EQ(mapGetMapScale(map), 2000);
  EXPECT_EQ(mapGetMapType(map), 5);
  EXPECT_EQ(mapGetMapX1(map), 0.0);
  EXPECT_EQ(mapGetMapY1(map), 0.0);
  EXPECT_EQ(mapGetMapX2(map), 1000.0);
  EXPECT_EQ(mapGetMapY2(map), 1000.0);
  // A fresh plan has one list and no user maps, so site number 0 is the document itself and its
  // ident is the map handle.
  EXPECT_EQ(mapGetListCount(map), 1);
  EXPECT_EQ(mapGetSiteCount(map), 0);
  EXPECT_EQ(mapGetSiteIdent(map, 0), map);
  EXPECT_EQ(mapGetSiteNumber(map, map), 0);
  EXPECT_EQ(std::string(mapGetRscName(map, map)), Rsc());
  EXPECT_EQ(mapIsGeoSupported(map), 0);
  EXPECT_EQ(mapCheckFile(file.c_str()), MAPFILE_MAP);
  // The object's sheet name comes from the record.
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  EXPECT_EQ(Utf(mapListName(obj)), "б.Патрокл");
  mapFreeObject(obj);
  mapCloseData(map);
}

TEST_F(Documents, UnterminatedTitleIsReadWithinItsField) {
  MAPPLANREC rec = PlanRecord();
  // Filling the whole Name field leaves no terminator, so a reader that looked for one would run
  // past the field.
  std::memset(rec.Name, 'A', sizeof rec.Name);  // no terminator at all
  const std::string file = dir / "long.map";
  const HMAP map = mapCreatePlane(file.c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(map, 0);
  // Only the field's own bytes are read, 32 of them here, so the title is exactly 32 'A's and
  // nothing beyond.
  EXPECT_EQ(std::string(mapGetMapName(map)), std::string(32, 'A'));
  mapCloseData(map);
}

TEST_F(Documents, SiteWithTheFormDefaultsAndItsBorder) {
  const MAPSITEREC rec = SiteRecord();
  const std::string file = dir / "new1.sit";
  HMAP map = mapCreateSite(file.c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(map, 0);
  mapCloseMap(map);
  EXPECT_EQ(mapCheckFile(file.c_str()), MAPFILE_SITE);
  map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(map, 0);
  EXPECT_EQ(Utf(mapGetMapName(map)), "Пролив Босфор Восточный");
  EXPECT_EQ(mapGetMapScale(map), 2000);
  // The new border moves X from 0..1000 to 1000..2000 and keeps Y at 0..1000, so the change shows
  // on X alone.
  const MAPDFRAME border{1000, 0, 2000, 1000};
  EXPECT_EQ(mapSetSiteBorder(map, mapGetSiteIdent(map, 0), &border, MAPPLACE_PLANE), 1);
  EXPECT_EQ(mapGetMapX1(map), 1000.0);
  EXPECT_EQ(mapGetMapX2(map), 2000.0);
  mapCloseData(map);
  // Closing and reopening proves the border went to the file, not only into the open document.
  map = mapOpenData(file.c_str(), 0);  // the border was stored
  EXPECT_EQ(mapGetMapX1(map), 1000.0);
  EXPECT_EQ(mapGetMapY1(map), 0.0);
  EXPECT_EQ(mapGetMapX2(map), 2000.0);
  EXPECT_EQ(mapGetMapY2(map), 1000.0);
  // X1 equals X2, so this frame has no area and is refused; the second refusal uses an unknown
  // place kind 4 with a valid frame.
  const MAPDFRAME flat{5, 0, 5, 1000};
  EXPECT_EQ(mapSetSiteBorder(map, map, &flat, MAPPLACE_PLANE), 0);
  EXPECT_EQ(mapSetSiteBorder(map, map, &border, 4), 0);
  mapCloseData(map);
}

TEST_F(Documents, CreationRefusals) {
  Messages messages;
  const std::string file = dir / "a.map";
  const MAPPLANREC good = PlanRecord();
  ASSERT_NE(mapCreatePlane(file.c_str(), Rsc().c_str(), &good), 0);

  struct Case {
    const char* what;
    MAPPLANREC rec;
    std::string file, rsc;
  };
  // Each bad record differs from the good one in one field only, so each refusal can be tied to
  // that field's message.
  MAPPLANREC badLength = good;
  badLength.Length = 400;
  MAPPLANREC badSheet = good;
  badSheet.Sheet.Length = 0;
  MAPPLANREC zeroScale = good;
  zeroScale.Scale = 0;
  const MAPPLANREC flat = PlanRecord(2000, 10, 10);
  // The first case reuses the file created just above, so the refusal there is for an existing
  // file rather than for its record.
  const Case cases[] = {
      {"existing file is kept", good, file, Rsc()},
      {"record length", badLength, dir / "b.map", Rsc()},
      {"sheet length", badSheet, dir / "c.map", Rsc()},
      {"scale", zeroScale, dir / "d.map", Rsc()},
      {"empty frame", flat, dir / "e.map", Rsc()},
      {"missing classifier", good, dir / "f.map", dir / "none.rsc"},
      {"folder as name", good, dir.Path() + "/", Rsc()},
      {"empty name", good, "", Rsc()},
  };
  // A bad parameter is named with what it may be.
  const std::string bad = "Неверные параметры создания карты: ";
  // message[i] pairs with cases[i]; the two arrays must stay in the same order and the same
  // length.
  const std::string message[] = {
      "Файл уже существует: " + file,
      bad + (dir / "b.map") + ": длина записи плана 400, должна быть 432",
      bad + (dir / "c.map") + ": длина записи листа 0, должна быть 392",
      bad + (dir / "d.map") + ": масштаб 0, допустимо от 1 до 100000000",
      bad + (dir / "e.map") + ": рамка листа X от 10 до 10, Y от 10 до 10 — верхняя граница должна быть больше "
                              "нижней по X и по Y",
      "Классификатор карты не найден или повреждён: cannot read " + (dir / "none.rsc"),
      bad + dir.Path() + "/: это папка, а не имя файла",
      bad + "не задано имя файла",
  };
  // Each refusal says why, once, naming its own file.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Counting before and after each call checks that a refusal raises exactly one message, not
    // zero and not several.
    const std::size_t before = messages.All().size();
    EXPECT_EQ(mapCreatePlane(c.file.c_str(), c.rsc.c_str(), &c.rec), 0) << c.what;
    ASSERT_EQ(messages.All().size(), before + 1) << c.what;
    EXPECT_EQ(Utf(messages.All().back()), message[i]) << c.what;
  }
  // The missing-classifier refusal must leave no half-made map file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "f.map"));
  const std::size_t before = messages.All().size();
  // With no file name or no record there is nothing to name in a message, so both calls fail
  // without raising one.
  EXPECT_EQ(mapCreatePlane(nullptr, Rsc().c_str(), &good), 0);
  EXPECT_EQ(mapCreatePlane((dir / "g.map").c_str(), Rsc().c_str(), nullptr), 0);
  EXPECT_EQ(messages.All().size(), before) << "no record, no file name: nothing to say";
  MAPSITEREC site = SiteRecord();
  // One byte over the expected 80 is enough to be refused, and the message states both lengths.
  site.Length = 81;
  EXPECT_EQ(mapCreateSite((dir / "h.sit").c_str(), Rsc().c_str(), &site), 0);
  ASSERT_EQ(messages.All().size(), before + 1);
  EXPECT_EQ(Utf(messages.All().back()), bad + (dir / "h.sit") + ": длина записи карты 81, должна быть 80");
  // Zone 99 is outside 1..60, so the site record is refused on its zone.
  site = SiteRecord(2000, 2, 99);
  EXPECT_EQ(mapCreateSite((dir / "i.sit").c_str(), Rsc().c_str(), &site), 0);
  ASSERT_EQ(messages.All().size(), before + 2);
  EXPECT_EQ(Utf(messages.All().back()), bad + (dir / "i.sit") + ": зона 99, допустимо от 1 до 60");
  // Language 1 is set only for this call and put back at once, so just this message comes in
  // English.
  mapSetMapAccessLanguage(1);
  site = SiteRecord(0);
  EXPECT_EQ(mapCreateSite((dir / "j.sit").c_str(), Rsc().c_str(), &site), 0);
  mapSetMapAccessLanguage(2);
  ASSERT_EQ(messages.All().size(), before + 3);
  EXPECT_EQ(Utf(messages.All().back()), "Invalid map creation parameters: " + (dir / "j.sit") + ": scale 0, allowed 1 to 100000000");
}

// A map file is held by one document only: another spelling of its path, a
// symbolic or a hard link is refused while it is open, as a document or as
// a user map, so no second copy in memory can overwrite the first's commits.
TEST_F(Documents, OneFileIsOneDocument) {
  // A second plan, b.map, gives a document unrelated to a.map, so refusals are checked both for an
  // unrelated document and for the one holding the file.
  const MAPPLANREC plan = PlanRecord();
  const MAPSITEREC user = SiteRecord();
  const std::string file = dir / "a.map", site = dir / "u.sit", other = dir / "b.map";
  mapCloseMap(mapCreatePlane(file.c_str(), Rsc().c_str(), &plan));
  mapCloseMap(mapCreatePlane(other.c_str(), Rsc().c_str(), &plan));
  mapCloseMap(mapCreateSite(site.c_str(), Rsc().c_str(), &user));
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(file, dir / "link.map");
  std::filesystem::create_hard_link(file, dir / "hard.map");
  std::filesystem::create_symlink(site, dir / "link.sit");

  const HMAP map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(map, 0);
  const HMAP second = mapOpenData(other.c_str(), 0);
  ASSERT_NE(second, 0);
  const HSITE own = mapOpenSiteForMap(map, site.c_str(), 0);
  ASSERT_NE(own, 0);

  Messages messages;
  // Four names for a.map: a dot segment, a parent segment, a symbolic link and a hard link; none
  // is the path a.map was opened under.
  const std::string spellings[] = {dir.Path() + "/./a.map", dir / "sub/../a.map", dir / "link.map", dir / "hard.map"};
  for (const auto& name : spellings) {
    EXPECT_EQ(mapOpenData(name.c_str(), 0), 0) << name;
    EXPECT_EQ(mapOpenSiteForMap(second, name.c_str(), 0), 0) << name;
    EXPECT_EQ(mapOpenSiteForMap(map, name.c_str(), 0), 0) << name << ": the document's own map";
  }
  for (const auto& name : {site, dir / "link.sit", dir.Path() + "/./u.sit"}) {
    EXPECT_EQ(mapOpenData(name.c_str(), 0), 0) << name;
    EXPECT_EQ(mapOpenSiteForMap(second, name.c_str(), 0), 0) << name;
    EXPECT_EQ(mapOpenSiteForMap(map, name.c_str(), 0), 0) << name << ": already a user map of it";
  }
  // Each refused open raises one message: three calls for each of the four spellings and for each
  // of the three names of u.sit.
  EXPECT_EQ(messages.All().size(), 3 * (std::size(spellings) + 3));
  EXPECT_TRUE(messages.Any("Карта уже открыта: " + dir / "link.map"));
  // The refusals leave the document with its one user map and the other with none.
  EXPECT_EQ(mapGetSiteCount(map), 1);
  EXPECT_EQ(mapGetSiteCount(second), 0);

  // Closed, the file opens again under any of its names.
  mapCloseData(map);
  // Once a.map is closed, even its symbolic link opens it, so the refusals above depended on the
  // file being open.
  const HMAP again = mapOpenData((dir / "link.map").c_str(), 0);
  EXPECT_NE(again, 0);
  EXPECT_NE(mapOpenSiteForMap(second, (dir / "link.sit").c_str(), 0), 0);
  mapCloseData(again);
  mapCloseData(second);
}

// The user's message handler is called once the call that raised the
// message has done its work and left the library: it sees the finished
// state, another thread is not held up by it, and closing the document from
// it leaves the caller nothing dangling.
TEST_F(Documents, MessageHandlersRunOutsideTheLibrarysLock) {
  const std::string rsc = dir / "own.rsc";
  std::filesystem::copy_file(Rsc(), rsc);
  const MAPPLANREC plan = PlanRecord();
  const MAPSITEREC user = SiteRecord();
  const std::string file = dir / "a.map", site = dir / "u.sit";
  mapCloseMap(mapCreatePlane(file.c_str(), Rsc().c_str(), &plan));
  mapCloseMap(mapCreateSite(site.c_str(), rsc.c_str(), &user));
  // Removing the user map's copied classifier makes opening that user map raise a message, which
  // is what calls the handler.
  std::filesystem::remove(rsc);  // the user map's classifier is gone: a message on opening it

  // State the handler fills in; calls, sites and otherThreadGotIn are read after the open returns,
  // and other is joined there.
  struct Seen {
    HMAP map = 0;
    int calls = 0, sites = -1;
    bool otherThreadGotIn = false;
    std::thread other;
  } seen;
  seen.map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(seen.map, 0);
  mapSetMessageHandler(
      [](const char*, void* user) {
        auto& s = *static_cast<Seen*>(user);
        ++s.calls;
        // If the handler ran before the user map was added this would read 0; the test expects 1.
        s.sites = mapGetSiteCount(s.map);
        std::promise<void> done;
        const auto gotIn = done.get_future();
        // Another thread calls into the library while the handler is still running; if the handler
        // held the library's lock, this thread would wait and the five-second wait below would
        // time out.
        s.other = std::thread([map = s.map, done = std::move(done)]() mutable {
          mapGetSiteCount(map);
          done.set_value();
        });
        s.otherThreadGotIn = gotIn.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Closing the document inside the handler checks that the open call returning to the test
        // does not use the closed document afterwards.
        mapCloseData(s.map);
      },
      &seen);
  const HSITE opened = mapOpenSiteForMap(seen.map, site.c_str(), 0);
  // The handler is removed before anything else runs, so later messages do not reach a Seen that
  // is about to go out of scope.
  mapSetMessageHandler(nullptr, nullptr);
  if (seen.other.joinable()) seen.other.join();
  EXPECT_NE(opened, 0) << "opened without its classifier";
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.sites, 1) << "the handler sees the user map added";
  EXPECT_TRUE(seen.otherThreadGotIn);
  EXPECT_EQ(mapGetSiteCount(seen.map), 0) << "closed by the handler";
  // The handle was already closed by the handler, so a second close finds nothing and gives 0.
  EXPECT_EQ(mapCloseMap(seen.map), 0);
}

TEST_F(Documents, BadFilesGiveZeroAndAMessage) {
  Messages messages;
  const MAPPLANREC rec = PlanRecord();
  const std::string good = dir / "good.map";
  mapCloseMap(mapCreatePlane(good.c_str(), Rsc().c_str(), &rec));
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    // The good map's bytes are the source for the truncated and header-only files below.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  };
  // Seven ways to fail: a missing file, cut or foreign content, an empty site and two raster kinds
  // with bad bodies; each must give 0 and at least one message.
  const std::string files[] = {
      dir / "missing.map",
      write("truncated.map", bytes.substr(0, bytes.size() / 3)),
      write("garbage.map", std::string(5000, '\x5a')),
      write("header-only.map", bytes.substr(0, 100)),
      write("empty.sit", ""),
      write("text.rsw", "not a raster"),
      write("foreign.mtw", "II*\0garbage"),
  };
  for (const auto& f : files) {
    const size_t before = messages.All().size();
    EXPECT_EQ(mapOpenData(f.c_str(), 0), 0) << f;
    EXPECT_GT(messages.All().size(), before) << f;
  }
  // Disabled, the library is silent.
  const int old = mapMessageEnable(0);
  EXPECT_EQ(old, 1);
  const size_t before = messages.All().size();
  EXPECT_EQ(mapOpenData(files[0].c_str(), 0), 0);
  EXPECT_EQ(messages.All().size(), before);
  // Restoring returns 0 because messages were disabled until this call.
  EXPECT_EQ(mapMessageEnable(old), 0);
}

TEST_F(Documents, MessagesFollowTheAccessLanguage) {
  Messages messages;
  // Setting returns the previous language, 2 from SetUp.
  EXPECT_EQ(mapSetMapAccessLanguage(1), 2);
  EXPECT_EQ(mapGetMapAccessLanguage(), 1);
  mapOpenData((dir / "none.map").c_str(), 0);
  // 7 is not a known language: the call returns the previous 1 and the language becomes 2, as the
  // next check shows.
  EXPECT_EQ(mapSetMapAccessLanguage(7), 1);
  EXPECT_EQ(mapGetMapAccessLanguage(), 2);
  mapOpenData((dir / "none.map").c_str(), 0);
  ASSERT_EQ(messages.All().size(), 2u);
  // rfind with position 0 checks that the message starts with this text.
  EXPECT_EQ(messages.All()[0].rfind("File not found", 0), 0u);
  EXPECT_EQ(Utf(messages.All()[1]).rfind("Файл не найден", 0), 0u);
}

TEST_F(Documents, MissingClassifierOpensTheMapAndKeepsObjects) {
  Messages messages;
  const std::string rsc = dir / "own.rsc";
  std::filesystem::copy_file(Rsc(), rsc);
  const std::string file = dir / "plan.map";
  const MAPPLANREC rec = PlanRecord();
  mapCloseMap(mapCreatePlane(file.c_str(), rsc.c_str(), &rec));
  std::filesystem::remove(rsc);

  HMAP map = mapOpenData(file.c_str(), 0);
  ASSERT_NE(map, 0);
  EXPECT_TRUE(messages.Any("Классификатор карты"));
  // With no classifier the map has no classifier ident, yet it stays open and usable.
  EXPECT_EQ(mapGetRscIdent(map, map), 0);
  HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  // Registering by exterior code fails with no classifier, yet the object can still take points
  // and be committed with a key.
  EXPECT_EQ(mapRegisterObject(obj, 12120000, LOCAL_MARK), 0);
  mapAppendPointPlane(obj, 10, 20, 0);
  const int key = mapCommitWithPlace(obj);
  EXPECT_GT(key, 0);
  mapFreeObject(obj);
  mapCloseData(map);

  // Put back beside the map under another recorded folder: it is found there.
  std::ofstream(rsc, std::ios::binary) << std::ifstream(Rsc(), std::ios::binary).rdbuf();
  map = mapOpenData(file.c_str(), 0);
  EXPECT_NE(mapGetRscIdent(map, map), 0);
  // After the classifier comes back, the object committed without it still has its exterior code
  // and now gets an internal code.
  obj = mapReadObjectByKey(map, map, key);
  EXPECT_EQ(mapObjectExcode(obj), 12120000);
  EXPECT_NE(mapObjectCode(obj), 0);
  mapFreeObject(obj);
  mapCloseData(map);
}

TEST_F(Documents, ClassifierIsLookedForBesideAMovedMap) {
  TempDir other;
  const std::string rsc = dir / "moved.rsc";
  std::filesystem::copy_file(Rsc(), rsc);
  const MAPPLANREC rec = PlanRecord();
  mapCloseMap(mapCreatePlane((dir / "m.map").c_str(), rsc.c_str(), &rec));
  // Map and classifier move together to another folder; the classifier name stored in the map
  // still points to the old one.
  std::filesystem::rename(dir / "m.map", other / "m.map");
  std::filesystem::rename(rsc, other / "moved.rsc");
  Messages messages;
  const HMAP map = mapOpenData((other / "m.map").c_str(), 0);
  ASSERT_NE(map, 0);
  // No message is raised, because the classifier is found beside the map, and its name now points
  // to the new folder.
  EXPECT_TRUE(messages.All().empty());
  EXPECT_EQ(std::string(mapGetRscName(map, map)), other / "moved.rsc");
  mapCloseData(map);
}

TEST_F(Documents, UnreadableClassifierIsReported) {
  const std::string rsc = dir / "bad.rsc";
  std::filesystem::copy_file(Rsc(), rsc);
  const MAPPLANREC rec = PlanRecord();
  mapCloseMap(mapCreatePlane((dir / "m.map").c_str(), rsc.c_str(), &rec));
  // The classifier file is overwritten with text that cannot be read as a classifier; opening the
  // map must still succeed and report it.
  std::ofstream(rsc) << "{\"format\": \"lotvel-rsc\", \"version\": 1, \"objects\": [{\"code\": 1}]}";
  Messages messages;
  const HMAP map = mapOpenData((dir / "m.map").c_str(), 0);
  ASSERT_NE(map, 0);
  EXPECT_TRUE(messages.Any("Классификатор карты"));
  EXPECT_EQ(mapGetRscIdent(map, map), 0);
  mapCloseData(map);
}

TEST_F(Documents, GroupAccessFlag) {
  SetGroupObjectsAccess(0);
  EXPECT_EQ(GetGroupObjectsAccess(), 0);
  // Any nonzero value is stored as 1; the call returns the previous value, 0.
  EXPECT_EQ(SetGroupObjectsAccess(5), 0);
  EXPECT_EQ(GetGroupObjectsAccess(), 1);
  // The flag is put back to 0 so later tests start from the same setting.
  SetGroupObjectsAccess(0);
}

TEST_F(Documents, FileKindsByContent) {
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  };
  // An eight-byte little-endian TIFF header; the same bytes give different kinds below depending
  // on the file's extension.
  const std::string tiffHead("II*\0\x08\0\0\0", 8);
  struct Case {
    std::string file;
    int code;
  };
  // Plain picture kinds are told by their first bytes; the TIFF-based kinds are told apart by
  // extension, and the upper-case RST still counts; a text head, an SQLite head alone, an empty
  // file, a missing file and a folder all give 0.
  const Case cases[] = {
      {write("a.bmp", "BM\x36\0\0\0"), MAPFILE_BMP},
      {write("a.tif", tiffHead), MAPFILE_TIFF},
      {write("b.tif", std::string("MM\0*", 4)), MAPFILE_TIFFBE},
      {write("a.pcx", std::string("\x0a\x05\x01\x08", 4)), MAPFILE_PCX},
      {write("a.jpg", "\xff\xd8\xff\xe0"), MAPFILE_JPEG},
      {write("a.rsw", tiffHead), MAPFILE_RSW},
      {write("a.RST", tiffHead), MAPFILE_RST},
      {write("a.mtw", tiffHead), MAPFILE_MTW},
      {write("a.mtl", tiffHead), MAPFILE_MTL},
      {write("a.mtq", tiffHead), MAPFILE_MTQ},
      {write("a.rsc", "{}"), 0},
      {write("a.txt", "hello"), 0},
      {write("x.map", "SQLite format 3"), 0},
      {write("empty.map", ""), 0},
      {dir / "missing.map", 0},
      {dir.Path(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mapCheckFile(c.file.c_str()), c.code) << c.file;
  EXPECT_EQ(mapCheckFile(nullptr), 0);
}

// A FIFO with no writer, or a device, is no kind at once: nothing is opened
// that could block the caller (and the library's lock with it).
TEST_F(Documents, NonRegularFilesAreNoKindAtOnce) {
  const std::string fifo = dir / "a.map";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The probe runs on another thread so that a call that blocks opening the FIFO shows as a
  // timeout here instead of hanging the test.
  auto probe = std::async(std::launch::async, [&] { return mapCheckFile(fifo.c_str()); });
  if (probe.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ::close(::open(fifo.c_str(), O_WRONLY));  // let the blocked reader go
    FAIL() << "mapCheckFile waited for the FIFO's writer";
  }
  EXPECT_EQ(probe.get(), 0);
  // A character device is no kind either, even though it opens and reads without blocking.
  EXPECT_EQ(mapCheckFile("/dev/null"), 0);
}

}  // namespace

namespace {

// File names cross in code page 1251 and are UTF-8 on the disk.
TEST(DocumentNames, CyrillicFileNames) {
  mapZuvEdozasStart();
  TempDir dir;
  const std::string utf8 = dir / "План бухты.map";
  // Cp turns the UTF-8 name into code page 1251; that form is what the library is given and what
  // it returns.
  const std::string cp = Cp(utf8);
  const MAPPLANREC rec = PlanRecord();
  const HMAP map = mapCreatePlane(cp.c_str(), Rsc().c_str(), &rec);
  ASSERT_NE(map, 0);
  // On disk the file appears under its UTF-8 name, not under the 1251 bytes.
  EXPECT_TRUE(std::filesystem::exists(utf8));
  EXPECT_EQ(std::string(mapGetMainName(map)), cp);
  EXPECT_EQ(std::string(mapGetSiteFileName(map, map)), cp);
  mapCloseData(map);
  EXPECT_EQ(mapCheckFile(cp.c_str()), MAPFILE_MAP);
}

}  // namespace

namespace {

TEST(DocumentNames, RelativeClassifierIsRecordedInFull) {
  mapZuvEdozasStart();
  TempDir dir;
  std::filesystem::copy_file(Rsc(), dir / "rel.rsc");
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const MAPPLANREC rec = PlanRecord();
  const HMAP created = mapCreatePlane("rel.map", "./rel.rsc", &rec);
  // The working folder is put back before the ASSERT, so a failure does not leave later tests in
  // the temporary folder.
  std::filesystem::current_path(here);
  ASSERT_NE(created, 0);
  mapCloseData(created);
  const HMAP map = mapOpenData((dir / "rel.map").c_str(), 0);
  ASSERT_NE(map, 0);
  // The relative "./rel.rsc" was stored as a full path, so the map opens from another working
  // folder and still finds its classifier.
  EXPECT_EQ(std::string(mapGetRscName(map, map)), dir / "rel.rsc");
  mapCloseData(map);
}

}  // namespace
