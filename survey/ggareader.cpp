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

std::string PositionText(std::string_view field)
{
    const size_t point = field.find('.');
    const std::string_view whole = field.substr(0, point);
    std::string decimals(point == std::string_view::npos ? std::string_view() : field.substr(point + 1, 3));
    if (whole.empty())
        return {};
    for (char c : whole)
        if (!IsDigit(c))
            return {};
    for (char c : decimals)
        if (!IsDigit(c))
            return {};
    decimals.resize(3, '0');
    const double seconds = ((decimals[0] - '0') * 100 + (decimals[1] - '0') * 10 + (decimals[2] - '0')) * 0.06;
    char text[16];
    std::snprintf(text, sizeof text, "%5.2f", seconds);
    return std::string(whole) + text;
}

std::vector<TGgaReport> TGgaReader::Append(std::string_view bytes)
{
    std::vector<TGgaReport> reports;
    buffer_.append(bytes);
    for (;;) {
        const size_t dollar = buffer_.find('$');
        if (dollar == std::string::npos) {
            buffer_.clear();
            break;
        }
        buffer_.erase(0, dollar);
        if (buffer_.size() < 6)
            break;
        // A sentence runs to CR LF; a "$" before that starts the next one and
        // leaves this one cut short.
        const size_t next = buffer_.find('$', 1);
        const size_t end = buffer_.find("\r\n");
        if (end != std::string::npos && (next == std::string::npos || end < next)) {
            if (end <= kMaxSentence)
                HandleSentence(std::string_view(buffer_).substr(0, end), reports);
            buffer_.erase(0, end + 2);
            continue;
        }
        if (next != std::string::npos) {
            buffer_.erase(0, next);
            continue;
        }
        // An incomplete sentence: wait for the rest only while it can still
        // be a GGA sentence of sane length.
        if (!CouldBeGga(buffer_) || buffer_.size() > kMaxSentence + 1)
            buffer_.clear();
        break;
    }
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

    latitudeText_ = PositionText(f[2]);
    longitudeText_ = PositionText(f[4]);

    TGgaReport report;
    report.time = std::string(f[1]);
    report.northSouth = std::string(f[3]);
    report.eastWest = std::string(f[5]);
    report.latitudeText = latitudeText_;
    report.longitudeText = longitudeText_;
    for (size_t i = 1; i < f.size(); ++i) {
        if (f[i] == "M") {
            report.altitude = std::string(f[i - 1]);
            break;
        }
    }
    reports.push_back(std::move(report));
}
