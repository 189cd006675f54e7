// Pictures against control images: the share of pixels that differ, and a
// comparison with a control image file that small differences of
// anti-aliasing and font hinting pass. Header only, for every test that
// checks a drawing.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace goldenimage {

inline int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Share of pixels that differ by more than `tolerance` in any channel.
inline double Differing(const QImage& a, const QImage& b, int tolerance = 40) {
  if (a.size() != b.size()) return 1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  long bad = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c)
      if (Distance(x.pixel(c, r), y.pixel(c, r)) > tolerance) ++bad;
  return static_cast<double>(bad) / (static_cast<double>(x.width()) * x.height());
}

// Compares with the control image `folder`/`name`.png (made anew when
// LOTVEL_UPDATE_GOLDEN is set): at most `share` of the pixels may differ.
// A differing picture is left in /tmp for a look.
inline void Expect(const QImage& image, const std::string& folder, const std::string& name, double share = 0.005) {
  const std::string path = folder + "/" + name + ".png";
  if (std::getenv("LOTVEL_UPDATE_GOLDEN")) {
    ASSERT_TRUE(image.convertToFormat(QImage::Format_RGB32).save(QString::fromStdString(path)));
    return;
  }
  const QImage control(QString::fromStdString(path));
  ASSERT_FALSE(control.isNull()) << "no control image " << path;
  const double differing = Differing(image, control);
  if (differing > share) image.save(QString::fromStdString("/tmp/" + name + "-actual.png"));
  EXPECT_LE(differing, share) << name << ": picture differs from the control image; see /tmp/" << name
                              << "-actual.png";
}

}  // namespace goldenimage
