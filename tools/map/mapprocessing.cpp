// lotvel-map tide, crosscheck, surface and contours: the survey's soundings
// made into its product by the processing steps the program's «Обработка»
// runs (processing/), each writing into the map in one batch that replaces
// what the step wrote before.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "crossings.h"
#include "isobaths.h"
#include "mapcli.h"
#include "mapcommands.h"
#include "maphelp.h"
#include "surface.h"
#include "tide.h"

namespace mapcli {
namespace {

// A step's failure with the library's own reason, when it gave one.
template <class F>
auto Step(F&& step) {
  // The lambda's return type becomes Step's own, so a step that yields a value passes it straight
  // back, and one that yields nothing is written to return 0 (as in Crosscheck and Surface). Only
  // processing::Failure is caught here; any other exception goes on to the caller unchanged.
  try {
    return step();
  } catch (const processing::Failure& e) {
    Fail(e.what());
  }
}

std::string ReadText(const std::string& path) {
  // Opened in binary so the text comes back byte for byte, line ends included. The whole file is
  // copied through its stream buffer, so an empty file yields an empty string.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A new file only: the steps never overwrite.
void WriteNewFile(const std::string& path, const std::string& text) {
  // O_EXCL with O_CREAT makes the open itself fail with EEXIST when the path exists, even if it
  // appeared after an earlier access check. O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure(errno == EEXIST ? path + " already exists" : "cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes from done. For example, 10000 bytes
  // might go as 8192 and then 1808.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      // errno is saved before close and unlink can overwrite it. The partial file is then removed
      // so that a failed run leaves no file behind for the next run to refuse as existing.
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw Failure("cannot write " + path + ": " + std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // close is checked too, since a write error may only be reported there.
  if (::close(fd) != 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
}

// An absent option returns the fallback unchecked. A given one must compare greater than zero,
// which refuses 0, negatives and NaN alike.
double PositiveOption(const Args& a, const char* name, double fallback, const char* what) {
  if (!a.Has(name)) return fallback;
  const double value = Number<double>(a.Get(name, ""), what);
  if (!(value > 0)) throw Failure(std::string(what) + " must be a positive number of metres: " + a.Get(name, ""));
  return value;
}

// The method name defaults to "tin"; any name MethodNamed does not know fails with the name echoed
// back.
processing::Method MethodOption(const Args& a) {
  const std::string name = a.Get("--method", "tin");
  const std::optional<processing::Method> method = processing::MethodNamed(name);
  if (!method) throw Failure("the method must be tin or idw: " + name);
  return *method;
}

// The survey's soundings at one datum, what was left out said.
processing::SoundingSet::AtOneDatum Soundings(HMAP map) {
  // All soundings are read, then OneDatum keeps those at a single datum. The counts printed below
  // are what that choice and the reading left out.
  const processing::SoundingSet set = Step([&] { return processing::ReadSoundings(map); });
  processing::SoundingSet::AtOneDatum one = set.OneDatum();
  std::printf("soundings: %zu, depths at «%s»\n", one.soundings.size(), one.datum.c_str());
  if (one.otherDatum > 0) {
    std::string names;
    // The first name opens with «, each later one with ", «". Names A and B give «A», «B».
    for (const std::string& n : one.otherDatums) names += (names.empty() ? "«" : ", «") + n + "»";
    std::printf("left out, at another datum (%s): %lld\n", names.c_str(), one.otherDatum);
  }
  if (set.untimed > 0) std::printf("left out, without a survey time (charts, other sources): %lld\n", set.untimed);
  if (set.noDepth > 0) std::printf("left out, without a depth: %lld\n", set.noDepth);
  return one;
}

// A surface's cell size by default: 2.5 mm of the map (5 m at 1:2000).
double DefaultCell(HMAP map) { return mapGetMapScale(map) * 2.5 / 1000; }

// The soundings' datum is carried onto the surface so that its GeoTIFF label and any isobaths
// drawn from it name the datum of their depths.
processing::Surface GridOf(const processing::SoundingSet::AtOneDatum& one, double cell, processing::Method method) {
  processing::Surface surface = Step([&] { return processing::MakeSurface(one.soundings, cell, method); });
  surface.datum = one.datum;
  return surface;
}

}  // namespace

int Tide(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--levels", "--datum"});
  if (a.words.size() != 1 || !a.Has("--levels")) throw Failure(Usage("tide"));
  const std::string datum = a.Get("--datum", processing::kDefaultDatum);
  const processing::LevelCurve levels =
      Step([&] { return processing::ParseLevels(ReadText(a.Get("--levels", ""))); });
  const Document doc(a.words[0]);
  const processing::TideReport r = Step([&] { return processing::Reduce(doc.Handle(), levels, datum); });
  std::printf("levels: %zu readings from %s to %s\n", levels.Size(), processing::IsoText(r.first).c_str(),
              processing::IsoText(r.last).c_str());
  std::printf("reduced to «%s»: %lld soundings\n", r.datum.c_str(), r.reduced);
  // reduced counts every sounding brought to the datum, and changed counts only those whose stored
  // depth differed and was rewritten.
  std::printf("written: %lld (the others stood so already)\n", r.changed);
  std::printf("not reduced, outside the levels' time span: %zu\n", r.outside.size());
  for (const auto& o : r.outside) std::printf("  key %d at %s\n", o.key, processing::IsoText(o.time).c_str());
  std::printf("left alone, without a survey time (charts, other sources): %lld\n", r.untimed);
  std::printf("left alone, at a datum of their own without a measured depth: %lld\n", r.otherDatum);
  std::printf("left alone, without a depth: %lld\n", r.noDepth);
  return 0;
}

int Crosscheck(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--order", "--out"});
  if (a.words.size() != 1) throw Failure(Usage("crosscheck"));
  const std::string orderName = a.Get("--order", "special");
  const std::optional<processing::Order> order = processing::OrderNamed(orderName);
  if (!order) throw Failure("the order must be special, 1a, 1b or 2: " + orderName);
  const std::string out = a.Get("--out", "");
  // Checked before the map is opened and crossings are written, so an existing report path fails
  // early. WriteNewFile refuses it again at creation.
  if (!out.empty() && ::access(out.c_str(), F_OK) == 0) throw Failure(out + " already exists");
  const Document doc(a.words[0]);
  const processing::SoundingSet set = Step([&] { return processing::ReadSoundings(doc.Handle()); });
  const processing::Crosscheck check = processing::Compare(set, *order);
  if (check.otherDatum > 0) std::printf("left out, at another datum than «%s»: %lld\n", check.datum.c_str(), check.otherDatum);
  // Crossings go into the map before the CSV is written, so a failing report still leaves them
  // written.
  Step([&] {
    processing::WriteCrossings(doc.Handle(), check);
    return 0;
  });
  if (!out.empty()) WriteNewFile(out, processing::ReportCsv(check));
  const processing::Crosscheck::Summary s = check.Sum();
  std::printf("soundings compared: %lld in %lld runs, depths at «%s»\n", check.soundings, check.runs, check.datum.c_str());
  std::printf("crossings: %lld\n", s.count);
  std::printf("mean difference: %s m\n", processing::Metres(s.mean).c_str());
  std::printf("standard deviation: %s m\n", processing::Metres(s.deviation).c_str());
  // Share is scaled to a percentage: 45 within of 50 prints 90.0 %.
  std::printf("within the allowed (%s, a %g m, b %g): %lld of %lld (%.1f %%)\n", order->name, order->a, order->b,
              s.within, s.count, 100 * s.Share());
  std::printf("written to the map: %lld crossings, %lld of them marked outside the allowed\n", s.count,
              s.count - s.within);
  if (!out.empty()) std::printf("report: %s\n", out.c_str());
  return 0;
}

int Surface(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--cell", "--method"});
  // Both the map and the output path are required, and so is --cell, so PositiveOption's fallback
  // of 0 is never used here.
  if (a.words.size() != 2 || !a.Has("--cell")) throw Failure(Usage("surface"));
  const std::string& out = a.words[1];
  const double cell = PositiveOption(a, "--cell", 0, "the cell size");
  const processing::Method method = MethodOption(a);
  // Checked before the map is read and gridded, so an existing output fails before the slow work.
  // WriteGeoTiff is then called on that path.
  if (::access(out.c_str(), F_OK) == 0) throw Failure(out + " already exists");
  processing::Surface surface;
  int zone = 0;
  {
    // The map is closed before the gridding, and its memory given back to
    // the system (its many small pieces would otherwise stay with the
    // process), so that the two never hold their memory at once.
    processing::SoundingSet::AtOneDatum one;
    {
      const Document doc(a.words[0]);
      zone = MapZone(doc.Handle());
      one = Soundings(doc.Handle());
    }
    ::malloc_trim(0);
    surface = GridOf(one, cell, method);
  }
  Step([&] {
    processing::WriteGeoTiff(surface, zone, out, "depth, m (" + surface.datum + ")");
    return 0;
  });
  long long cells = 0;
  // Each cell whose depth is not kNoDepth adds one (the bool converts to 1).
  for (const float d : surface.depths) cells += d != processing::Surface::kNoDepth;
  std::printf("surface %s: %d x %d cells of %s m (%s), %lld with a depth, the rest nodata %g\n", out.c_str(),
              surface.columns, surface.rows, processing::LevelText(cell).c_str(), processing::MethodName(method),
              cells, double(processing::Surface::kNoDepth));
  // zone 0 prints the map's own plane. The temporary string behind c_str lives until the end of
  // the printf statement.
  std::printf("west %.3f, north %.3f, %s\n", surface.west, surface.north,
              zone ? ("SK-42 Gauss-Kruger zone " + std::to_string(zone)).c_str() : "the map's own plane");
  return 0;
}

int Contours(int argc, char** argv) {
  const Args a(argc, argv, 2, {"--interval", "--surface", "--cell", "--method"});
  if (a.words.size() != 1 || !a.Has("--interval")) throw Failure(Usage("contours"));
  // A surface read from file cannot also be made, so --surface excludes --cell and --method.
  if (a.Has("--surface") && (a.Has("--cell") || a.Has("--method")))
    throw Failure("give either --surface or the --cell and --method of a surface made now");
  const double interval = PositiveOption(a, "--interval", 0, "the interval");
  const Document doc(a.words[0]);
  const HMAP map = doc.Handle();
  processing::Surface surface;
  std::string name;
  if (a.Has("--surface")) {
    const std::string file = a.Get("--surface", "");
    // The file is read against the map's zone, the same zone Surface writes it in.
    surface = Step([&] { return processing::ReadGeoTiff(file, MapZone(map)); });
    // Only the file name after the last slash is kept: "/data/s.tif" gives "s.tif", and a path
    // with no slash is kept whole.
    name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  } else {
    // Without --cell the cell size follows the map's scale, and --method defaults as in
    // MethodOption.
    const double cell = PositiveOption(a, "--cell", DefaultCell(map), "the cell size");
    const processing::Method method = MethodOption(a);
    surface = GridOf(Soundings(map), cell, method);
    name = processing::SurfaceName(method, cell);
  }
  const std::vector<processing::Isobath> isobaths = Step([&] { return processing::Contours(surface, interval); });
  // The isobaths are written under the surface's datum and name, and the count of lines drawn
  // before and now replaced comes back.
  const long long replaced = Step([&] { return processing::WriteIsobaths(map, isobaths, surface.datum, name); });
  std::size_t vertices = 0;
  double low = 0, high = 0;
  for (std::size_t i = 0; i < isobaths.size(); ++i) {
    vertices += isobaths[i].points.size();
    // The first isobath seeds low and high, so the initial 0 is never taken as a bound. Depths 5,
    // 10 and 2 give low 2 and high 10.
    low = i ? std::min(low, isobaths[i].depth) : isobaths[i].depth;
    high = i ? std::max(high, isobaths[i].depth) : isobaths[i].depth;
  }
  std::printf("isobaths: %zu lines of %zu points every %s m", isobaths.size(), vertices,
              processing::LevelText(interval).c_str());
  // The depth range is printed only when there are lines, since low and high stay 0 otherwise.
  if (!isobaths.empty())
    std::printf(" from %s to %s m", processing::LevelText(low).c_str(), processing::LevelText(high).c_str());
  std::printf(", drawn from %s, depths at «%s»\n", name.c_str(), surface.datum.c_str());
  std::printf("replaced, drawn before: %lld\n", replaced);
  return 0;
}

}  // namespace mapcli
