// lotvel-map render from the outside: the picture it writes for a small plan
// made with its own commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test gets its own folder under /tmp with a plan built by the tool's own commands in SetUp;
// TearDown removes the whole folder, pictures included.
class Render : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array. If any ASSERT
  // in SetUp fails, the test body does not run.
  void SetUp() override {
    char pattern[] = "/tmp/lotvel-render-XXXXXX";
    dir = ::mkdtemp(pattern);
    map = dir + "/plan.map";
    // A 200 x 200 m plan at 1:1000: water in the east half, a road, a label.
    ASSERT_EQ(Run("create-plan " + map + " " + Rsc() + " --scale 1000 --lower 0 --upper 200"), 0);
    // Coordinates go north then east, as the pixel checks bear out: this ring covers east 100 to
    // 200 over the whole north range. The road below runs along north 100 from east 0 to 100.
    ASSERT_EQ(Run("add " + map + " --code 31120000 --local 1 0 100 200 100 200 200 0 200"), 0);
    ASSERT_EQ(Run("add " + map + " --code 61100000 --local 0 100 0 100 100"), 0);
    ASSERT_EQ(Run("add " + map + " --code 93100000 --local 3 --text Бухта 150 120 150 180"), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Reads all of the output before pclose, so the tool never blocks on a full pipe. Standard error
  // is thrown away. A tool ended by a signal gives -1, which no test expects.
  int Run(const std::string& args, std::string* out = nullptr) {
    const std::string cmd = std::string(LOTVEL_BIN_DIR) + "/lotvel-map " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    char buffer[512];
    size_t n;
    std::string text;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    const int rc = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string Rsc() const { return std::string(LOTVEL_BIN_DIR) + "/plan501.rsc"; }

  std::string dir, map;
};

// Compares red, green and blue within the tolerance and ignores alpha, so smoothing and colour
// rounding don't fail a check.
bool Near(QRgb a, QRgb b, int tolerance = 8) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

const QRgb kWater = qRgb(0xE4, 0xF1, 0xFD);

TEST_F(Render, DefaultsAreTheBaseScaleAndTheWholeExtent) {
  const std::string png = dir + "/whole.png";
  std::string out;
  ASSERT_EQ(Run("render " + map + " --out " + png, &out), 0);
  // 200 m at 1:1000 is 200 mm of paper, and 200 / 25.4 × 96 ≈ 755.9, which rounds to 756 pixels.
  EXPECT_EQ(out, "756\t756\t1000\n");  // 200 m at 1:1000 and 96 dpi
  const QImage image(QString::fromStdString(png));
  ASSERT_EQ(image.size(), QSize(756, 756));
  EXPECT_TRUE(Near(image.pixel(700, 700), kWater)) << "east half is water";
  EXPECT_TRUE(Near(image.pixel(50, 700), qRgb(255, 255, 255))) << "west half is land";
  EXPECT_TRUE(Near(image.pixel(100, 378), qRgb(0xE0, 0x80, 0x00))) << "the road";
}

// Scale, size and centre: the centre of the picture is the plane point asked
// for, whatever tiles it took.
TEST_F(Render, ScaleSizeAndCentre) {
  const std::string png = dir + "/part.png";
  std::string out;
  // At 1:500 one metre is 7.56 pixels. The centre (north 100, east 50) lies on the road, and row
  // 300 is about 20 m north of it, on land.
  ASSERT_EQ(Run("render " + map + " --out " + png + " --scale 500 --size 2100x900 --center 100,50", &out), 0);
  EXPECT_EQ(out, "2100\t900\t500\n");
  const QImage image(QString::fromStdString(png));
  ASSERT_EQ(image.size(), QSize(2100, 900));
  EXPECT_TRUE(Near(image.pixel(1050, 450), qRgb(0xE0, 0x80, 0x00))) << "the road under the centre";
  EXPECT_TRUE(Near(image.pixel(1050, 300), qRgb(255, 255, 255)));
  // 50 m east of the centre at 1:500 and 96 dpi is 378 pixels: the shore.
  EXPECT_TRUE(Near(image.pixel(1050 + 378 + 20, 300), kWater));
  EXPECT_TRUE(Near(image.pixel(1050 + 378 - 20, 300), qRgb(255, 255, 255)));
}

// View type 2 leaves the water unfilled. Each refusal is a missing output, an unknown view type, a
// zero or oversized size, a centre with one number, a missing map, or an output folder that does
// not exist.
TEST_F(Render, ViewTypeAndRefusals) {
  const std::string png = dir + "/contour.png";
  ASSERT_EQ(Run("render " + map + " --out " + png + " --view-type 2"), 0);
  const QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(Near(image.pixel(700, 700), qRgb(255, 255, 255))) << "contour view: water not filled";
  EXPECT_NE(Run("render " + map), 0) << "no --out";
  EXPECT_NE(Run("render " + map + " --out " + png + " --view-type 9"), 0);
  EXPECT_NE(Run("render " + map + " --out " + png + " --size 0x10"), 0);
  EXPECT_NE(Run("render " + map + " --out " + png + " --size 100000x100000"), 0);
  EXPECT_NE(Run("render " + map + " --out " + png + " --center 5"), 0);
  EXPECT_NE(Run("render " + dir + "/missing.map --out " + png), 0);
  EXPECT_NE(Run("render " + map + " --out " + dir + "/no/such/folder.png"), 0);
}

}  // namespace
