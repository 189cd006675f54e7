// Planned survey lines: parallel lines at a set azimuth and spacing laid over
// an area and clipped to it (a concave outline or holes give several pieces,
// each a line of its own), with optional cross lines to check them. Plain
// geometry in plane metres, without the map or widgets; the clipping is
// Boost.Geometry's.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A plane point: metres, X north, Y east (the survey's plane coordinates).
struct TPlanePoint {
    double x = 0;
    double y = 0;
    bool operator==(const TPlanePoint&) const = default;
};

// An area: its outer ring, then its holes. Rings may be open or closed and
// run either way round.
struct TPlanArea {
    std::vector<std::vector<TPlanePoint>> rings;

    // The rectangle X1 (south), Y1 (west), X2 (north), Y2 (east).
    static TPlanArea Rectangle(double x1, double y1, double x2, double y2);
};

// One set of parallel lines.
struct TLineSet {
    double azimuth = 0;   // degrees clockwise from grid north, 0 to 360
    double spacing = 0;   // metres between neighbouring lines
    int first = 1;        // number of the first line
    std::string prefix;   // the name is the prefix and the number (UTF-8)
};

struct TPlanRequest {
    TLineSet lines{0, 0, 1, "п-"};
    // Run-in and run-out: each line is drawn out this far beyond both ends
    // of its piece (metres, 0 or more).
    double extend = 0;
    std::optional<TLineSet> cross;  // prefix "к-" and number 1 unless given
};

// A planned line, run from start to end along its azimuth.
struct TPlannedLine {
    std::string name;  // UTF-8: "г-12"
    int number = 0;
    double azimuth = 0;  // degrees clockwise from grid north
    TPlanePoint start;
    TPlanePoint end;
    bool cross = false;
    double Length() const;
};

// Why a plan cannot be made; each front end words it in its own language.
enum class TPlanFault {
    Azimuth,      // the azimuth is not a number from 0 to 360
    Spacing,      // the spacing is not a number above 0
    Extend,       // the extension is not a number of 0 or more
    Numbering,    // a first number below 0, or numbers past the largest
    TooMany,      // more lines than kMaxPlanLines
    NoSurface,    // an area without surface (too few points, all on a line)
    BadOutline,   // the outline crosses itself, or a hole lies outside it
    NoLines,      // no line meets the area
};

// what() says it in Russian (for the forms), English() for the command line.
class EPlanError : public std::runtime_error {
public:
    EPlanError(TPlanFault fault, long long count = 0);
    TPlanFault Fault() const { return fault_; }
    std::string English() const;

private:
    TPlanFault fault_;
    long long count_;  // the lines a plan would have (TooMany)
};

inline constexpr int kMaxPlanLines = 10000;

// The lines of the request over the area: the main set first, numbered from
// its first number across the area from the left of its azimuth to the
// right, pieces along one offset in the order they are run; then the cross
// lines numbered the same way. The sets are centred on the area: the first
// and last lines lie within half a spacing of its edges. Throws EPlanError
// for bad input, and then nothing is made.
std::vector<TPlannedLine> MakePlanLines(const TPlanArea& area, const TPlanRequest& request);

// An azimuth as stored with a line: degrees with up to six decimals,
// trailing zeros cut ("45", "12.5").
std::string AzimuthText(double azimuth);
