/*
 * Turns an echo sounder's reading into the depth below the water surface, and formats and parses
 * metres to the centimetre. DepthBelowSurface picks what to add by the sentence's kind, while the
 * two-decimal rounding in FormatDepth and ParseMetres keeps figures as the forms show them.
 */
#include "depth.h"

#include <charconv>
#include <cmath>

TSurfaceDepth DepthBelowSurface(const TDepthReading& reading, double draft)
{
    // DBS is taken as it is with no draft recorded; DPT 7.00 with offset 0.30 gives 7.30 and
    // records 0.30 as the draft; DBT, or DPT with a negative or absent offset, leaves the switch
    // and gets the operator's draft added.
    switch (reading.kind) {
    case TDepthReading::Kind::BelowSurface:
        return {reading.metres, std::nullopt};
    case TDepthReading::Kind::WithOffset:
        if (reading.offset && *reading.offset >= 0)
            return {reading.metres + *reading.offset, *reading.offset};
        break;
    case TDepthReading::Kind::BelowTransducer:
        break;
    }
    return {reading.metres + draft, draft};
}

std::string FormatDepth(double metres)
{
    // Whole centimetres first: the sum of two decimal figures lands a hair
    // beside its centimetre in binary, never half a centimetre away.
    const long long cm = std::llround(metres * 100.0);
    // If the conversion fails, the result is an empty string rather than a partial number.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, double(cm) / 100.0, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::optional<double> ParseDraft(std::string_view text) { return ParseMetres(text, kMinDraft, kMaxDraft); }

std::optional<double> ParseDepthLimit(std::string_view text) { return ParseMetres(text, 0.01, kMaxDepth); }

std::optional<double> ParseMetres(std::string_view text, double least, double most)
{
    // Only spaces are trimmed, so a tab or other blank fails the character check below.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    // A comma becomes a point, so "3,456" is read as 3.456 and, after rounding, returned as 3.46.
    std::string number(text);
    for (char& c : number) {
        if (c == ',')
            c = '.';
        else if ((c < '0' || c > '9') && c != '.')
            return std::nullopt;  // no sign, no exponent, no letters
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The parse must consume the whole text, so "1.2.3" or a lone "." is refused.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    // The range is checked before rounding, and the negated form also refuses NaN.
    if (!(value >= least && value <= most))
        return std::nullopt;
    return std::llround(value * 100.0) / 100.0;  // the forms' two decimals
}
