#include "ggareader.h"

#include <cstdio>

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the bytes seen so far can still begin a GGA sentence.
bool CouldBeGga(std::string_view head)
{
    static constexpr std::string_view kTail = "GGA,";
    for (size_t i = 0; i < head.size() && i < 7; ++i) {
        const char c = head[i];
        const bool ok = i == 0 ? c == '$' : i < 3 ? IsUpper(c) : c == kTail[i - 3];
        if (!ok)
            return false;
    }
    return true;
}

std::vector<std::string_view> SplitFields(std::string_view body)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = body.find(',', start);
        fields.push_back(body.substr(start, comma == std::string_view::npos ? body.npos : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

// A ddmm.mmm / dddmm.mmm field cut into its whole part (degrees and
// minutes) and its decimals; false when it is not a number of that form.
struct PositionField {
    std::string_view whole;
    std::string_view decimals;
};

bool AllDigits(std::string_view s)
{
    for (char c : s)
        if (!IsDigit(c))
            return false;
    return true;
}

bool SplitPositionField(std::string_view field, int degreeDigits, PositionField& out)
{
    const size_t point = field.find('.');
    out.whole = field.substr(0, point);
    out.decimals = point == std::string_view::npos ? std::string_view() : field.substr(point + 1);
    return out.whole.size() == size_t(degreeDigits) + 2 && AllDigits(out.whole) && AllDigits(out.decimals);
}

int Digits(std::string_view s)
{
    int n = 0;
    for (char c : s)
        n = n * 10 + (c - '0');
    return n;
}

}  // namespace

bool IsGgaSentenceName(std::string_view sentence)
{
    return sentence.size() >= 7 && CouldBeGga(sentence);
}

bool ChecksumMatches(std::string_view sentence)
{
    const size_t star = sentence.find('*');
    if (star == std::string_view::npos)
        return true;
    const std::string_view hex = sentence.substr(star + 1);
    if (hex.size() != 2 || HexValue(hex[0]) < 0 || HexValue(hex[1]) < 0)
        return false;
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    return sum == unsigned(HexValue(hex[0]) * 16 + HexValue(hex[1]));
}

std::string PositionText(std::string_view field, int DegreeDigits)
{
    PositionField p;
    if (!SplitPositionField(field, DegreeDigits, p))
        return {};
    std::string decimals(p.decimals.substr(0, 3));
    decimals.resize(3, '0');
    const double seconds = ((decimals[0] - '0') * 100 + (decimals[1] - '0') * 10 + (decimals[2] - '0')) * 0.06;
    char text[16];
    std::snprintf(text, sizeof text, "%5.2f", seconds);
    return std::string(p.whole) + text;
}

bool PositionOutOfRange(std::string_view field, int DegreeDigits, int Limit)
{
    PositionField p;
    if (!SplitPositionField(field, DegreeDigits, p))
        return false;  // not a number at all: the empty text tells
    return Digits(p.whole.substr(size_t(DegreeDigits), 2)) >= 60 ||
           Digits(p.whole.substr(0, size_t(DegreeDigits))) >= Limit;
}

bool QualityHasFix(std::string_view quality)
{
    return quality.find_first_not_of('0') != std::string_view::npos;
}

std::vector<TGgaReport> TGgaReader::Append(std::string_view bytes)
{
    std::vector<TGgaReport> reports;
    buffer_.append(bytes);
    // Sentences are handled where they lie and what they used is cut off
    // once at the end, so a large chunk costs no more than many small ones.
    const std::string_view all(buffer_);
    size_t at = 0;
    for (;;) {
        const size_t dollar = all.find('$', at);
        if (dollar == std::string_view::npos) {
            at = all.size();
            break;
        }
        at = dollar;
        const std::string_view rest = all.substr(at);
        if (rest.size() < 6)
            break;
        // A sentence runs to CR LF; a "$" before that starts the next one and
        // leaves this one cut short.
        const size_t next = rest.find('$', 1);
        const size_t end = rest.substr(0, next).find("\r\n");
        if (end != std::string_view::npos) {
            if (end <= kMaxSentence)
                HandleSentence(rest.substr(0, end), reports);
            at += end + 2;
            continue;
        }
        if (next != std::string_view::npos) {
            at += next;
            continue;
        }
        // An incomplete sentence: wait for the rest only while it can still
        // be a GGA sentence of sane length.
        if (!CouldBeGga(rest) || rest.size() > kMaxSentence + 1)
            at = all.size();
        break;
    }
    buffer_.erase(0, at);
    return reports;
}

void TGgaReader::HandleSentence(std::string_view sentence, std::vector<TGgaReport>& reports)
{
    // $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
    //   1 time hhmmss.ss, 2 latitude ddmm.mmmm, 3 N/S, 4 longitude dddmm.mmmm,
    //   5 E/W, 6 quality, 7 satellites, 8 HDOP, 9 altitude, 10 "M", ...
    if (!IsGgaSentenceName(sentence) || !ChecksumMatches(sentence))
        return;
    const std::string_view body = sentence.substr(0, sentence.find('*'));
    const size_t firstComma = body.find(',');
    if (body.substr(firstComma + 1, 6).find(',') != std::string_view::npos) {
        reports.push_back({TGgaReport::Kind::NoTime, {}, {}, {}, {}, {}, {}});
        return;
    }
    const std::vector<std::string_view> f = SplitFields(body);
    if (f.size() < 6)
        return;  // cut short: not a position

    TGgaReport report;
    report.time = std::string(f[1]);
    report.northSouth = std::string(f[3]);
    report.eastWest = std::string(f[5]);
    for (size_t i = 1; i < f.size(); ++i) {
        if (f[i] == "M") {
            report.altitude = std::string(f[i - 1]);
            break;
        }
    }
    // Without a fix a receiver repeats its last position, or zeros, and a
    // cold-starting one sends impossible angles: none of that is a position,
    // so the texts keep the last real one.
    const std::string_view quality = f.size() > 6 ? f[6] : std::string_view();
    if (!QualityHasFix(quality) || PositionOutOfRange(f[2], 2, 90) || PositionOutOfRange(f[4], 3, 180)) {
        report.kind = TGgaReport::Kind::NoFix;
        reports.push_back(std::move(report));
        return;
    }
    latitudeText_ = PositionText(f[2], 2);
    longitudeText_ = PositionText(f[4], 3);
    report.latitudeText = latitudeText_;
    report.longitudeText = longitudeText_;
    reports.push_back(std::move(report));
}
