// Depths from an echo sounder: what a depth sentence gives (DBT, DPT, DBS),
// and the depth below the water surface a survey records from it.
//
// Below the surface: DBS as it is; DPT's depth plus its offset when the
// offset is zero or positive (the sounder's own transducer depth); DBT's
// depth, or DPT's with a negative offset (measured to the keel) or none,
// plus the transducer's draft the operator set. The draft is never added
// on top of a positive offset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// One depth sentence as the sounder sent it, in metres.
struct TDepthReading {
    enum class Kind {
        BelowTransducer,  // DBT
        WithOffset,       // DPT
        BelowSurface,     // DBS
    };
    Kind kind = Kind::BelowTransducer;
    double metres = 0;             // the depth field
    std::optional<double> offset;  // DPT's offset field; empty when not sent
};

// The depth a survey records.
struct TSurfaceDepth {
    double depth = 0;  // below the water surface, metres
    // What was added to the sounder's figure for the transducer's depth:
    // the operator's draft, or DPT's own offset. Empty for DBS, whose
    // sounder applied a draft of its own that it does not send.
    std::optional<double> draft;
};

// No sea is deeper: a larger figure is a fault of the sounder or the line.
constexpr double kMaxDepth = 12000;
// The transducer's draft the operator may set, metres.
constexpr double kMinDraft = 0;
constexpr double kMaxDraft = 10;
// A DPT offset beyond this is a garbled field, not a transducer.
constexpr double kMaxDepthOffset = 100;

TSurfaceDepth DepthBelowSurface(const TDepthReading& reading, double draft);

// Metres with two decimals ("7.29"), whatever the locale.
std::string FormatDepth(double metres);

// The operator's draft as typed: a number 0.00-10.00 with a point or a
// comma; nullopt for anything else.
std::optional<double> ParseDraft(std::string_view text);
// A depth typed for the shallow alarm: more than 0, at most kMaxDepth.
std::optional<double> ParseDepthLimit(std::string_view text);
// Metres typed with a point or a comma, rounded to the centimetre, from
// `least` to `most`; nullopt for anything else.
std::optional<double> ParseMetres(std::string_view text, double least, double most);

// Soundings along a track are written at most every 3 mm of the map.
constexpr double kSoundingSpacingMm = 3;
// That spacing in metres at a scale denominator (6 m at 1:2000).
inline double SoundingSpacing(int scale) { return scale * kSoundingSpacingMm / 1000.0; }
