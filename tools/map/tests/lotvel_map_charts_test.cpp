// Real chart cells (Dutch inland ENC cells of the Ems estuary, see
// charts/README.md) imported whole with the default command: every class a
// rule takes read to the last feature, as many as GDAL's ogrinfo counts,
// and the map drawn like the chart.
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <QImage>

#include "goldenimage.h"
#include "maptool.h"

namespace {

using namespace maptool;

// Features of each layer of a cell as ogrinfo counts them, read with the
// options the import reads with.
std::map<std::string, long long> OgrinfoCounts(const std::string& cell, const std::string& dir) {
  const Result r = Shell("ogrinfo -ro -so -al -oo SPLIT_MULTIPOINT=ON -oo ADD_SOUNDG_DEPTH=ON " + cell, dir);
  std::map<std::string, long long> counts;
  std::istringstream lines(r.out);
  std::string line, layer;
  while (std::getline(lines, line)) {
    if (line.rfind("Layer name: ", 0) == 0) layer = line.substr(12);
    if (line.rfind("Feature Count: ", 0) == 0) counts[layer] = std::stoll(line.substr(15));
  }
  return counts;
}

using Charts = MapTool;

TEST_F(Charts, RealCellsComeInWhole) {
  const struct {
    const char* cell;
    long long objects;  // what the map holds afterwards
  } cells[] = {{"1R7EMS02", 18678}, {"1R7EMS04", 17892}};
  for (const auto& c : cells) {
    SCOPED_TRACE(c.cell);
    const std::string cell = std::string(LOTVEL_CHARTS_DIR) + "/" + c.cell + ".000";
    const std::string map = dir + "/" + c.cell + ".sit";
    ASSERT_EQ(Run("create-site " + map + " " + Rsc() + " --zone 2 --scale 25000").status, 0);
    const Result r = Run("import " + cell + " " + map);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto expected = OgrinfoCounts(cell, dir);
    ASSERT_GT(expected.size(), 30u);
    static const std::regex layerLine(
        R"(^layer (\w+): (\d+) features: (\d+) objects, (\d+) not placed, (\d+) without a rule)");
    int layers = 0;
    long long objects = 0;
    std::istringstream lines(r.out);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (!std::regex_search(line, m, layerLine)) continue;
      ++layers;
      const long long features = std::stoll(m[2]);
      EXPECT_EQ(features, expected.at(m[1])) << "layer " << m[1] << " read to its end";
      EXPECT_EQ(std::stoll(m[3]) + std::stoll(m[4]) + std::stoll(m[5]), features) << line;
      objects += std::stoll(m[3]);
    }
    EXPECT_GE(layers, 25) << r.out;
    EXPECT_EQ(objects, c.objects);
    EXPECT_NE(Run("info " + map).out.find("objects\t" + std::to_string(c.objects) + "\n"), std::string::npos);
    if (std::string(c.cell) == "1R7EMS02") {
      // The west bank of the channel with its drying flats, soundings, a
      // cable and a buoy, as the chart shows them.
      const std::string png = dir + "/ems02.png";
      const Result render =
          Run("render " + map + " --out " + png + " --scale 15000 --size 800x600 --center 5921535,2359578");
      ASSERT_EQ(render.status, 0) << render.err;
      goldenimage::Expect(QImage(QString::fromStdString(png)), LOTVEL_MAP_GOLDEN_DIR, "ems02_west_bank", 0.01);
    }
  }
}

}  // namespace
