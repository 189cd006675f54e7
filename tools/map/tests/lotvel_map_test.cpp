// lotvel-map from the outside: its commands, output and failures.
#include <string>

#include "maptool.h"

namespace {

using LotvelMap = maptool::MapTool;
using maptool::Result;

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
  EXPECT_EQ(Run("add " + map + " --code 12120000 --local 2 --bot-scale 1 100.5 200.25").out, "1\n");
  EXPECT_EQ(Run("add " + map + " --code 93150000 --local 3 --text 'Галс 2' 1 2 1 6").out, "2\n");
  EXPECT_EQ(Run("add " + map + " --code 77777777 --local 0 -5 -5 5 5").out, "3\n");
  const Result list = Run("list " + map);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "1\t12120000\t2\t1\tб.Патрокл\t1\t100.500\t200.250\t\n"
            "2\t93150000\t3\t9\tб.Патрокл\t2\t1.000\t2.000\t1.000\t6.000\tГалс 2\n"
            "3\t77777777\t0\t0\tб.Патрокл\t2\t-5.000\t-5.000\t5.000\t5.000\t\n");
  const Result info = Run("info " + map);
  EXPECT_NE(info.out.find("name\tБухта\n"), std::string::npos);
  EXPECT_NE(info.out.find("scale\t500\n"), std::string::npos);
  EXPECT_NE(info.out.find("extent\t-100.000\t-100.000\t900.000\t900.000\n"), std::string::npos);
  EXPECT_NE(info.out.find("objects\t3\n"), std::string::npos);
}

TEST_F(LotvelMap, SiteInAGaussKruegerZone) {
  const std::string map = dir + "/z.sit";
  ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 23 --scale 10000").status, 0);
  EXPECT_EQ(Run("check " + map).out, "1414091566\n");
  const Result info = Run("info " + map);
  EXPECT_NE(info.out.find("geodetic\tyes\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("name\tПролив Босфор Восточный\n"), std::string::npos);
}

// --frame frames a plan's sheet or a user map's border around a survey area
// in zone coordinates: south, west, north, east.
TEST_F(LotvelMap, FramedAroundASurveyArea) {
  const std::string plan = dir + "/framed.map", site = dir + "/framed.sit";
  ASSERT_EQ(Run("create-plan " + plan + " " + Rsc() + " --frame 4771500.5,22416000,4774000,22419250.25").status, 0);
  EXPECT_NE(Run("info " + plan).out.find("extent\t4771500.500\t22416000.000\t4774000.000\t22419250.250\n"),
            std::string::npos);
  ASSERT_EQ(Run("create-site " + site + " " + Rsc() + " --zone 22 --frame 4771000,22415000,4775000,22420000").status, 0);
  const Result info = Run("info " + site);
  EXPECT_NE(info.out.find("extent\t4771000.000\t22415000.000\t4775000.000\t22420000.000\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("geodetic\tyes\n"), std::string::npos);
}

TEST_F(LotvelMap, FailuresExitNonZeroWithOneLine) {
  const std::string map = dir + "/f.map";
  ASSERT_EQ(Run("create-plan " + map + " " + Rsc()).status, 0);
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
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c << ": " << r.err;
    EXPECT_EQ(r.err.rfind("lotvel-map: ", 0), 0u) << r.err;
  }
  EXPECT_NE(Run("info " + dir + "/missing.map").err.find("File not found"), std::string::npos);
  EXPECT_EQ(Run("list " + map).out, "") << "nothing was added by the failures";
}

}  // namespace
