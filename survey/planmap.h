// Planned lines on a map, through the GIS library's C entry points: the
// area a plan is laid over (the map's frame or an area object), the lines
// written in one batch as objects of the kind «Плановый галс», read back in
// plan order, and a line marked «пройден» with its coverage. Shared by the
// program's forms and lotvel-map; no widgets.
#pragma once

#include "planlines.h"
#include "zuvedoza.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The kind «Плановый галс» of plan501.rsc and its semantics: the line's name
// is a tack name (the semantic the fixes of a tack carry), then its number,
// azimuth, state and coverage.
inline constexpr int kPlanLineCode = 13220000;
inline constexpr int kPlanNameSemantic = 101;
inline constexpr int kPlanNumberSemantic = 110;
inline constexpr int kPlanAzimuthSemantic = 111;
inline constexpr int kPlanStateSemantic = 112;
inline constexpr int kPlanCoverageSemantic = 113;
// The states (UTF-8).
inline constexpr const char* kPlanStatePlanned = "запланирован";
inline constexpr const char* kPlanStateRecorded = "пройден";
// Run, but covered less than the share asked for.
inline constexpr const char* kPlanStatePartial = "частично";

// A failure with its words for the forms (what(), Russian) and for the
// command line (English()).
class EPlanMapError : public std::runtime_error {
public:
    EPlanMapError(const std::string& russian, std::string english)
        : std::runtime_error(russian), english_(std::move(english))
    {
    }
    const std::string& English() const { return english_; }

private:
    std::string english_;
};

// The extent of the document's own map (a plan's sheet, a user map's border).
TPlanArea MapFrameArea(HMAP map);

// The area object `key` of the document's own map: its outer contour and
// holes. Throws EPlanMapError when there is no such object or it is no area.
TPlanArea AreaOfObject(HMAP map, int key);

// The key of the area object of the document's own map shown at a plane
// point (the smallest when several hold it; holes do not hold it); 0 when
// none.
int AreaObjectAt(HMAP map, const TPlanePoint& at);

// Writes the lines onto the document's own map in one batch (all or none),
// each a two-point line of kind `code` with name, number, azimuth and the
// state «запланирован». Returns the new keys in order; throws EPlanMapError
// when the map refuses (the library has said why through its messages).
std::vector<int> WritePlanLines(HMAP map, const std::vector<TPlannedLine>& lines, int code = kPlanLineCode);

// A planned line as the map holds it.
struct TMapPlanLine {
    int key = 0;
    std::string name;              // UTF-8; the number when the name is empty
    std::optional<int> number;
    std::optional<double> azimuth;
    std::string state;             // UTF-8 as stored
    std::optional<double> coverage;  // per cent
    std::vector<TPlanePoint> points;  // the main contour as stored
    bool Recorded() const { return state == kPlanStateRecorded; }
    bool Partial() const { return state == kPlanStatePartial; }
    // First to last point.
    TPlanePoint Start() const { return points.front(); }
    TPlanePoint End() const { return points.back(); }
};

// The lines of kind `code` on the document's own map with at least two
// points, in plan order: by number where they have one (cross lines, named
// with another prefix, after the main ones), then by key.
std::vector<TMapPlanLine> ReadPlanLines(HMAP map, int code = kPlanLineCode);

// Marks line `key` run with its coverage (0 to 1, stored as per cent with one
// decimal): «пройден» from `enough` on, «частично» below it. False when the
// map refuses (said through its messages).
bool MarkLineRecorded(HMAP map, int key, double coverage, double enough);
