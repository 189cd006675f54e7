/*
 * Keeps one fixed table of the commands' help and prints from it. PrintHelp lists every entry in
 * table order with its arguments and one-line description. PrintCommandHelp prints one entry's
 * usage, description and, when it has any, its option lines. Usage builds the usage line a wrongly
 * called command fails with. All three find a command by exact, case-sensitive name through Find,
 * so a command missing from the table gets no help of its own and a usage line without arguments.
 */
#include "maphelp.h"

#include <cstdio>

#include "mapcli.h"

namespace mapcli {
namespace {

// One command's help. Every member points to a string literal, so Find can hand out pointers into
// the table for the whole run.
struct CommandHelp {
  const char* name;
  // Printed after the name both in the list and in the usage line, so it holds only what follows
  // the command word.
  const char* arguments;
  const char* about;  // one line
  // Each line starts with two spaces and ends with a newline, because it is printed unchanged. An
  // empty string means the command has no options section.
  const char* details;  // the options, one a line
};

// Table order is the order PrintHelp lists in. A new command needs an entry here whose name
// matches exactly the command word passed to Usage and PrintCommandHelp; with duplicate names Find
// returns the first. Details are printed through %s, so a percent sign in them needs no escaping.
// An option that runs long continues on a line indented to the description column, as export's
// --format does.
constexpr CommandHelp kCommands[] = {
    {"create-plan", "FILE RSC [options]", "creates a plan (.map) with the classifier RSC",
     "  --title T            the plan's title\n"
     "  --scale N            scale denominator (2000)\n"
     "  --nomenclature N     sheet nomenclature\n"
     "  --sheet S            sheet name\n"
     "  --header H           sheet header\n"
     "  --frame X1,Y1,X2,Y2  the sheet in plane metres: south, west, north, east\n"
     "  --lower L --upper U  the sheet as the square L..U on both axes (0..1000)\n"},
    {"create-site", "FILE RSC [options]", "creates a user map (.sit) with the classifier RSC",
     "  --name N             the map's name (by default its zone and the frame's south-west corner)\n"
     "  --scale N            scale denominator (2000)\n"
     "  --parallel P         main parallel (0)\n"
     "  --zone Z             SK-42 Gauss-Kruger zone, 1 to 60 (west longitudes 31 to 60; none: a plain plane)\n"
     "  --frame X1,Y1,X2,Y2  the border in plane metres: south, west, north, east\n"},
    {"info", "FILE", "name, type, scale, extent, sheets, classifier and counts of a map", ""},
    {"list", "FILE",
     "every object: key, code, localization, layer, sheet, point count, X Y of each point, text", ""},
    {"add", "FILE --code C --local L [options] X Y [X Y ...]", "adds an object as the survey recorder does",
     "  --code C             classifier code\n"
     "  --local L            0 line, 1 area, 2 point, 3 text, 4 vector, 5 pattern\n"
     "  --text T             the object's text\n"
     "  --bot-scale S        lower visibility scale\n"
     "  --semantic KEY=V     a semantic by key or code, repeatable\n"},
    {"check", "FILE", "the file-kind code, decimal", ""},
    {"render", "FILE --out PNG [options]", "draws the map as the program's window does, into a PNG picture",
     "  --scale N            show scale (the map's own)\n"
     "  --size WxH           picture size in pixels (the whole map)\n"
     "  --center X,Y         plane point at the picture's centre (the map's middle)\n"
     "  --view-type 1..8     1 plain, 2 outlines, 3..5 for printing, 6..8 the same with rasters\n"
     "  --raster RSW         a raster under the map, repeatable\n"},
    {"import", "SOURCE MAP [options]", "brings the features of any source GDAL reads into a map, in one transaction",
     "  --layer NAME         only this layer, repeatable (all)\n"
     "  --rules RULES.json   which kind each feature becomes (S-57 cells: the shipped chart rules)\n"
     "  --code C             one kind for every feature instead of rules\n"
     "  --local L            the localization of --code: line, square, mark or text\n"},
    {"export", "MAP OUT [options]", "writes a map's objects for other tools; the format follows OUT's extension",
     "  --format F           gpx, csv, geojson, kml, gpkg, shp, dxf or xyz (X Y DEPTH of each point\n"
     "                       with a depth); shp writes a file set for each kind of shape:\n"
     "                       OUT_points.shp, OUT_lines.shp, OUT_polygons.shp …\n"
     "  --codes C,...        only objects of these classifier codes\n"
     "  --bom                CSV: begin with a UTF-8 byte order mark (spreadsheet programs need it for Cyrillic)\n"
},
    {"soundings", "RAW... MAP [options]",
     "writes soundings rebuilt from raw records of a survey onto a map, in one transaction",
     "  --draft M            the transducer's draft, added to depths below it (0.00 to 10.00; 0)\n"
     "  --latency S          seconds the sounder's depths come after their moment (0)\n"
     "  --every METRES       no sounding closer than this to the last (3 mm of the map's scale)\n"
     "  --code C             the soundings' kind (22100000, «Отметка глубины»)\n"},
    {"tide", "MAP --levels LEVELS.csv [--datum NAME]",
     "reduces the survey's soundings to a datum by the water levels at their times, in one batch",
     "  --levels LEVELS.csv  columns time,level: UTC in ISO 8601, metres above the datum (a gauge or a prediction)\n"
     "  --datum NAME         the datum's name (\"наинизший теоретический уровень\")\n"},
    {"crosscheck", "MAP [--order special|1a|1b|2] [--out REPORT.csv]",
     "compares the depths where the survey's runs cross against an IHO S-44 order; writes the crossings into the map",
     "  --order O            special, 1a, 1b or 2 (special)\n"
     "  --out REPORT.csv     one row per crossing: X,Y,time_a,time_b,depth_a,depth_b,difference,allowed,within\n"},
    {"surface", "MAP OUT.tif --cell METRES [--method tin|idw]",
     "grids the survey's soundings into a GeoTIFF of depths in the map's coordinate system",
     "  --cell METRES        the cells' size\n"
     "  --method M           tin (linear in the Delaunay triangles) or idw (inverse distance) (tin)\n"},
    {"contours", "MAP --interval METRES [--surface FILE.tif | --cell METRES --method M]",
     "draws isobaths through a depth surface into the map, replacing those drawn before",
     "  --interval METRES    metres between isobaths\n"
     "  --surface FILE.tif   a surface made by lotvel-map surface (else one is made now)\n"
     "  --cell METRES        the cells of the surface made now (2.5 mm of the map's scale)\n"
     "  --method M           its method, tin or idw (tin)\n"},
    {"add-raster", "MAP RASTER [--out FILE.rsw]", "puts a georeferenced picture under a map, warped onto its plane",
     "  --out FILE.rsw       the raster written (beside the map, named after RASTER)\n"},
    {"plan-lines", "MAP --area X1,Y1,X2,Y2|--object KEY --azimuth A --spacing S [options]",
     "lays planned survey lines over an area of the map and writes them in one batch",
     "  --area X1,Y1,X2,Y2   a rectangle in plane metres: south, west, north, east\n"
     "  --object KEY         the area object KEY of the map (its holes and bays cut the lines)\n"
     "  --azimuth A          degrees clockwise from grid north, 0 to 360\n"
     "  --spacing S          metres between the lines\n"
     "  --extend E           run-in and run-out beyond both ends, metres (0)\n"
     "  --first N            number of the first line (1)\n"
     "  --prefix P           name before the number (\"п-\": the survey names its own tacks \"г-\")\n"
     "  --cross-azimuth A2   cross lines at this azimuth ...\n"
     "  --cross-spacing S2   ... and spacing, named \"к-1\" ...\n"},
    {"push", "MAP CONNINFO --vessel NAME [--batch N] [--stall-timeout S]",
     "sends the map's queued work to the office database (PostgreSQL, PostGIS); 0 only when the queue is empty",
     "  --vessel NAME        the vessel the work is sent as\n"
     "  --batch N            objects per database transaction (1000)\n"
     "  --stall-timeout S    give up on a link that moves nothing for S seconds (20)\n"},
    {"pull", "CONNINFO MAP [--vessel NAME]... [--since TIME]",
     "brings the vessels' objects from the office database into a map, in one transaction",
     "  --vessel NAME        only this vessel's objects, repeatable (all)\n"
     "  --since TIME         only objects changed at this UTC time or later (ISO 8601)\n"},
    {"office-init", "CONNINFO | --sql",
     "prepares the office database once, as its owner: PostGIS, the tables, the planes' coordinate systems",
     "  --sql                print the SQL it runs instead, for the database's administrator\n"},
};

// A linear scan over the small table compares the name against each C string with std::string's
// ==. It returns null for an unknown name, which callers test before use.
const CommandHelp* Find(const std::string& name) {
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

// An unknown command still gets a line, only without arguments: for "info" the line ends " info
// FILE", for "nosuch" it ends " nosuch".
std::string Usage(const std::string& command) {
  const CommandHelp* c = Find(command);
  // std::string(" ") makes the + a string concatenation, since two C strings cannot be added. It
  // also gives both branches of the conditional the same type.
  return "usage: lotvel-map " + command + (c ? std::string(" ") + c->arguments : std::string());
}

void PrintHelp() {
  std::printf("lotvel-map: map files of Lotvel from the command line\n\nusage: lotvel-map COMMAND ARGUMENTS\n\n");
  // Each command takes two lines: name and arguments indented by two spaces, description by six,
  // e.g. "  check FILE" then "      the file-kind code, decimal".
  for (const CommandHelp& c : kCommands) std::printf("  %s %s\n      %s\n", c.name, c.arguments, c.about);
  // Adjacent literals join into one format string. It has no conversions, so printf prints it as
  // written.
  std::printf("\nlotvel-map COMMAND --help tells a command's options. Plane coordinates are metres, X north,\n"
              "Y east; texts are UTF-8. On a failure the exit status is 1 and one line on standard error says why.\n");
}

// Returns false and prints nothing for an unknown name, leaving the caller to report it.
bool PrintCommandHelp(const std::string& command) {
  const CommandHelp* c = Find(command);
  if (!c) return false;
  // The usage line matches what Usage builds for the same command and is followed by the one-line
  // description.
  std::printf("usage: lotvel-map %s %s\n%s\n", c->name, c->arguments, c->about);
  // Testing the first character skips the heading for entries whose details are "", such as info
  // and check. Details already end with a newline, so none is added.
  if (*c->details) std::printf("\noptions:\n%s", c->details);
  return true;
}

}  // namespace mapcli
