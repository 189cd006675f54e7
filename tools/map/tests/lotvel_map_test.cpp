// lotvel-map from the outside: its commands, output and failures.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "maptool.h"

namespace {

using LotvelMap = maptool::MapTool;
using maptool::Result;

// Defaults give a 1:2000 plan of 0 to 1000 on both axes with one sheet and no objects. Info prints
// tab-separated lines in a fixed order. The check number is pinned, so any change in what
// create-plan writes shows here.
TEST_F(LotvelMap, PlanWithDefaultsAndItsInfo) {
  const std::string map = dir + "/new.map";
  ASSERT_EQ(Run("create-plan " + map + " " + Rsc()).status, 0);
  const Result info = Run("info " + map);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out,
            "name\tЗалив петра Великого\n"
            "type\t5\n"
            "scale\t2000\n"
            "extent\t0.000\t0.000\t1000.000\t1000.000\n"
            "sheets\t1\n"
            "classifier\t" + Rsc() + "\n"
            "objects\t0\n"
            "geodetic\tno\n"
            "user maps\t0\n"
            "rasters\t0\n"
            "matrices\t0\n");
  EXPECT_EQ(Run("check " + map).out, "5264208\n");
}

TEST_F(LotvelMap, AddThenList) {
  const std::string map = dir + "/p.map";
  ASSERT_EQ(Run("create-plan " + map + " " + Rsc() + " --title Бухта --scale 500 --lower -100 --upper 900").status, 0);
  // Add prints the new object's number, counting from 1 in the order the objects were added.
  EXPECT_EQ(Run("add " + map + " --code 12120000 --local 2 --bot-scale 1 100.5 200.25").out, "1\n");
  EXPECT_EQ(Run("add " + map + " --code 93150000 --local 3 --text 'Галс 2' 1 2 1 6").out, "2\n");
  // A kind the classifier lacks is refused, as the survey's would be.
  const Result unknown = Run("add " + map + " --code 77777777 --local 0 -5 -5 5 5");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("код 77777777, линейный"), std::string::npos) << unknown.err;
  EXPECT_EQ(Run("add " + map + " --code 13210000 --local 0 -5 -5 5 5").out, "3\n");
  const Result list = Run("list " + map);
  ASSERT_EQ(list.status, 0) << list.err;
  // Coordinates print with three decimals. The last column holds the object's text, so objects
  // without one end their line in a tab.
  EXPECT_EQ(list.out,
            "1\t12120000\t2\t1\tб.Патрокл\t1\t100.500\t200.250\t\n"
            "2\t93150000\t3\t9\tб.Патрокл\t2\t1.000\t2.000\t1.000\t6.000\tГалс 2\n"
            "3\t13210000\t0\t1\tб.Патрокл\t2\t-5.000\t-5.000\t5.000\t5.000\t\n");
  const Result info = Run("info " + map);
  EXPECT_NE(info.out.find("name\tБухта\n"), std::string::npos);
  EXPECT_NE(info.out.find("scale\t500\n"), std::string::npos);
  // A single --lower and --upper pair sets both axes, here -100 to 900.
  EXPECT_NE(info.out.find("extent\t-100.000\t-100.000\t900.000\t900.000\n"), std::string::npos);
  EXPECT_NE(info.out.find("objects\t3\n"), std::string::npos);
}

TEST_F(LotvelMap, SiteInAGaussKruegerZone) {
  const std::string map = dir + "/z.sit";
  ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 23 --scale 10000").status, 0);
  EXPECT_EQ(Run("check " + map).out, "1414091566\n");
  const Result info = Run("info " + map);
  EXPECT_NE(info.out.find("geodetic\tyes\n"), std::string::npos) << info.out;
  // Without --name, a site is named after its zone and the south and west of its frame, here the
  // default 0, 0.
  EXPECT_NE(info.out.find("name\tЗона 23: 0, 0\n"), std::string::npos) << "named after where it lies: " << info.out;
  // Zones of SK-42 the maps may be in, and none beyond.
  // Every zone a survey records in, round the globe (west longitudes in 31
  // to 60), and none other.
  for (const char* zone : {"0", "61", "-2"}) {
    const Result r = Run("create-site " + dir + "/bad" + zone + ".sit " + Rsc() + " --zone " + zone);
    EXPECT_EQ(r.status, 1) << zone;
    EXPECT_NE(r.err.find(std::string("zone ") + zone + " is not"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 to 60"), std::string::npos) << r.err;
  }
  // Both ends of the range, 1 and 60, are accepted, as are zones in between.
  for (const char* zone : {"1", "2", "32", "33", "48", "60"})
    EXPECT_EQ(Run("create-site " + dir + "/ok" + zone + ".sit " + Rsc() + " --zone " + zone).status, 0) << zone;
}

// --frame frames a plan's sheet or a user map's border around a survey area
// in zone coordinates: south, west, north, east.
TEST_F(LotvelMap, FramedAroundASurveyArea) {
  const std::string plan = dir + "/framed.map", site = dir + "/framed.sit";
  // The frame is read as south, west, north, east and becomes the extent. Fractions such as 0.5
  // and 0.25 are kept.
  ASSERT_EQ(Run("create-plan " + plan + " " + Rsc() + " --frame 4771500.5,22416000,4774000,22419250.25").status, 0);
  EXPECT_NE(Run("info " + plan).out.find("extent\t4771500.500\t22416000.000\t4774000.000\t22419250.250\n"),
            std::string::npos);
  // A site's frame gives both its extent and its default name, built from the frame's south-west
  // corner.
  ASSERT_EQ(Run("create-site " + site + " " + Rsc() + " --zone 22 --frame 4771000,22415000,4775000,22420000").status, 0);
  const Result info = Run("info " + site);
  EXPECT_NE(info.out.find("extent\t4771000.000\t22415000.000\t4775000.000\t22420000.000\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("geodetic\tyes\n"), std::string::npos);
  EXPECT_NE(info.out.find("name\tЗона 22: 4771000, 22415000\n"), std::string::npos) << info.out;
  const std::string named = dir + "/named.sit";
  // --name takes the place of the name built from zone and corner.
  ASSERT_EQ(Run("create-site " + named + " " + Rsc() + " --name 'Бухта Патрокл' --zone 22").status, 0);
  EXPECT_NE(Run("info " + named).out.find("name\tБухта Патрокл\n"), std::string::npos);
}

// The help goes to standard output with exit status 0: every command, and
// each command's options.
TEST_F(LotvelMap, Help) {
  // All three spellings print the full help to standard output with status 0 and nothing on
  // standard error. Each command is looked for with two spaces before it and one after, so it
  // cannot match inside another word.
  for (const char* asked : {"--help", "-h", "help"}) {
    const Result r = Run(asked);
    EXPECT_EQ(r.status, 0) << asked;
    EXPECT_EQ(r.err, "") << asked;
    for (const char* command : {"create-plan", "create-site", "info", "list", "add", "check", "render", "import",
                                "export", "add-raster"})
      EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos) << asked << ": " << command;
  }
  const struct {
    std::string args, says;
  } commands[] = {
      {"import --help", "--rules RULES.json"},
      {"export --help", "--codes C,..."},
      {"create-site --help", "--zone Z"},
      {"render -h", "--view-type"},
      {"add " + dir + "/x.map --help", "--semantic KEY=V"},
      {"help export", "--codes"},
  };
  // A command's own help begins with its usage line. It still comes when other arguments precede
  // --help, as with add, and also in the form help COMMAND.
  for (const auto& c : commands) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out.rfind("usage: lotvel-map ", 0), 0u) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
  }
  // A command given too few arguments is a failure, not help: status 1, with the usage on standard
  // error behind the tool's prefix.
  const Result wrong = Run("info");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "lotvel-map: usage: lotvel-map info FILE\n");
}

// A map this user may not write: reading it and a refused write leave
// nothing beside it (no write-ahead log or its index) and the file as it
// was. Run as an unprivileged user when the tests run as root, whom no
// file mode stops.
TEST_F(LotvelMap, ReadOnlyMapLeavesNothingBeside) {
  const std::string map = dir + "/ro.sit";
  ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 22").status, 0);
  ASSERT_EQ(Run("add " + map + " --code 22100000 --local 2 4772000 22737000").status, 0);
  // Anyone may write into the folder, so any side file the tool tried to make would be created
  // there and caught by the checks below.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);  // a folder the reader may write into
  ASSERT_EQ(::chmod(map.c_str(), 0444), 0);
  const std::string before = maptool::ReadFile(map);
  // Under root, setpriv runs the tool with uid and gid 65534 and no extra groups, so the 0444 mode
  // actually stops writes. Other users run the tool directly.
  const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  auto run = [&](const std::string& args) {
    return maptool::Shell(as + std::string(LOTVEL_BIN_DIR) + "/lotvel-map " + args, dir);
  };
  // The write must be refused with a message saying read-only, while info, list and check below
  // still succeed.
  const Result refused = run("add " + map + " --code 22100000 --local 2 4772001 22737001");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("read-only"), std::string::npos) << refused.err;
  EXPECT_EQ(run("info " + map).status, 0);
  EXPECT_EQ(run("list " + map).out.substr(0, 2), "1\t");
  EXPECT_EQ(run("check " + map).out, "1414091566\n");
  // These are the write-ahead log, its shared-memory index and the rollback journal. A read must
  // not leave any of them behind.
  for (const char* beside : {"-wal", "-shm", "-journal"})
    EXPECT_FALSE(std::filesystem::exists(map + beside)) << map + beside << " left behind";
  EXPECT_TRUE(maptool::ReadFile(map) == before) << "the map changed";
}

// Every case must fail with a non-zero status and nothing on standard output. Standard error must
// hold exactly one line that starts with "lotvel-map: ".
TEST_F(LotvelMap, FailuresExitNonZeroWithOneLine) {
  const std::string map = dir + "/f.map";
  ASSERT_EQ(Run("create-plan " + map + " " + Rsc()).status, 0);
  // Cases include no command, an unknown one, a missing file, and a plan that already exists.
  // Others cover a bad scale, an unknown option, malformed or conflicting frames, a bad local
  // kind, a missing or bad code, an odd or non-numeric coordinate list, and list without a file.
  const std::string cases[] = {
      "",
      "frobnicate",
      "info " + dir + "/missing.map",
      "create-plan " + map + " " + Rsc(),
      "create-plan " + dir + "/g.map " + dir + "/none.rsc",
      "create-plan " + dir + "/h.map " + Rsc() + " --scale 2.5",
      "create-plan " + dir + "/h.map " + Rsc() + " --colour red",
      "create-plan " + dir + "/h.map " + Rsc() + " --frame 10,0,0,10",
      "create-plan " + dir + "/h.map " + Rsc() + " --frame 0,0,10",
      "create-plan " + dir + "/h.map " + Rsc() + " --frame 0,0,10,10 --upper 5",
      "create-site " + dir + "/h.sit " + Rsc() + " --frame 0,0,x,10",
      "add " + map + " --code 1 --local 9 1 1",
      "add " + map + " --code 1 --local 2 1",
      "add " + map + " --code x --local 2 1 1",
      "add " + map + " --local 2 1 1",
      "add " + map + " --code 1 --local 2 1 nan",
      "list",
  };
  for (const auto& c : cases) {
    const Result r = Run(c);
    EXPECT_NE(r.status, 0) << c;
    EXPECT_EQ(r.out, "") << c;
    ASSERT_FALSE(r.err.empty()) << c;
    // The first newline being the last character means the message is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c << ": " << r.err;
    EXPECT_EQ(r.err.rfind("lotvel-map: ", 0), 0u) << r.err;
  }
  // An unreadable map's message carries the underlying reason, not just the prefix.
  EXPECT_NE(Run("info " + dir + "/missing.map").err.find("File not found"), std::string::npos);
  // The failing adds above left the plan empty, so list prints nothing.
  EXPECT_EQ(Run("list " + map).out, "") << "nothing was added by the failures";
}

}  // namespace
