// lotvel-map plan-lines: planned survey lines over a rectangle or an area
// object of the map, made and written as the program's «План галсов...»
// form makes and writes them.
#include <cstdio>
#include <string>

#include "mapcli.h"
#include "mapcommands.h"
#include "maphelp.h"
#include "planmap.h"

namespace mapcli {

int PlanLines(int argc, char** argv) {
  const Args a(argc, argv, 2,
               {"--area", "--object", "--azimuth", "--spacing", "--extend", "--first", "--prefix", "--cross-azimuth",
                "--cross-spacing"});
  if (a.words.size() != 1 || !a.Has("--azimuth") || !a.Has("--spacing")) throw Failure(Usage("plan-lines"));
  if (a.Has("--area") == a.Has("--object")) throw Failure("give either --area X1,Y1,X2,Y2 or --object KEY");
  if (a.Has("--cross-azimuth") != a.Has("--cross-spacing"))
    throw Failure("cross lines need both --cross-azimuth and --cross-spacing");
  // Everything is read and checked before the map is opened.
  TPlanRequest request;
  request.lines.azimuth = Number<double>(a.Get("--azimuth", ""), "azimuth");
  request.lines.spacing = Number<double>(a.Get("--spacing", ""), "spacing");
  request.lines.first = Number<int>(a.Get("--first", "1"), "first number");
  request.lines.prefix = a.Get("--prefix", "п-");
  request.extend = Number<double>(a.Get("--extend", "0"), "extension");
  if (a.Has("--cross-azimuth"))
    request.cross = TLineSet{Number<double>(a.Get("--cross-azimuth", ""), "cross azimuth"),
                             Number<double>(a.Get("--cross-spacing", ""), "cross spacing"), 1, "к-"};
  std::optional<TPlanArea> rectangle;
  if (a.Has("--area")) {
    const auto v = FourNumbers(a.Get("--area", ""), "area");
    rectangle = TPlanArea::Rectangle(v[0], v[1], v[2], v[3]);
  }
  const int key = a.Has("--object") ? Number<int>(a.Get("--object", ""), "object key") : 0;
  ToLibrary(request.lines.prefix);  // a prefix the map cannot hold is refused here

  const Document doc(a.words[0]);
  try {
    const TPlanArea area = rectangle ? *rectangle : AreaOfObject(doc.Handle(), key);
    const std::vector<TPlannedLine> lines = MakePlanLines(area, request);
    const std::vector<int> keys = WritePlanLines(doc.Handle(), lines);
    std::size_t cross = 0;
    for (const TPlannedLine& l : lines) cross += l.cross ? 1 : 0;
    std::printf("%zu lines, %zu cross lines: keys %d to %d\n", lines.size() - cross, cross, keys.front(), keys.back());
  } catch (const EPlanError& e) {
    throw Failure(e.English());
  } catch (const EPlanMapError& e) {
    Fail(e.English());
  }
  return 0;
}

}  // namespace mapcli
