/*
 * Reads the receiver captures kept in LOTVEL_CAPTURE_DIR and works out on its own what each GGA
 * sentence in them should yield. ReceiverLogs drops "#" lines and ends every line with CR LF.
 * ExpectedFixes then matches each line with a regular expression, checks the checksum, time, fix
 * quality, hemispheres and angle ranges, and formats the texts and the degrees. WithChecksum
 * builds checksummed sentences for other tests.
 */
#include "nmealogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

std::vector<std::string> CaptureNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(LOTVEL_CAPTURE_DIR))
        if (entry.path().extension() == ".log")
            names.push_back(entry.path().filename().string());
    // Sorted so that captures come in the same order whatever order the directory listing gives.
    std::sort(names.begin(), names.end());
    return names;
}

std::string CapturePath(const std::string& name)
{
    return (std::filesystem::path(LOTVEL_CAPTURE_DIR) / name).string();
}

std::vector<LogFile> ReceiverLogs()
{
    std::vector<LogFile> logs;
    for (const std::string& name : CaptureNames()) {
        std::ifstream in(CapturePath(name), std::ios::binary);
        // Some captures were stored with bare LF; on the wire every sentence
        // ends in CR LF.
        std::string line, bytes;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '#')
                continue;
            // A CR is stripped before CR LF is added, so LF-only and CR LF captures give the same
            // bytes. A last line without any newline gets CR LF as well.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            bytes += line + "\r\n";
        }
        logs.push_back({name, bytes});
    }
    return logs;
}

namespace {

std::string Text(const std::string& field)
{
    // ddmm.mmm..., seconds from the first three decimals of the minutes.
    const auto point = field.find('.');
    std::string whole = field.substr(0, point);
    std::string dec = point == std::string::npos ? "" : field.substr(point + 1, 3);
    while (dec.size() < 3)
        dec += '0';
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%5.2f", std::stoi(dec) * 60 / 1000.0);
    return whole + seconds;
}

// ddmm.mmm with degreeDigits digits of degrees, read as a number: whether
// its degrees stay below the limit and its minutes below 60. Fields that are
// not numbers are left to the texts (which come out empty then).
bool AngleInRange(const std::string& field, size_t degreeDigits, double limit)
{
    // Only a field of digits and a point, whose point falls right after the degrees and two minute
    // digits, is range-checked. For example, "5530.124" with 2 degree digits has 55 degrees (under
    // 90) and 30.124 minutes (under 60).
    if (field.find_first_not_of("0123456789.") != std::string::npos ||
        std::min(field.find('.'), field.size()) != degreeDigits + 2)
        return true;
    const double value = std::stod(field);
    const double degrees = std::floor(value / 100);
    return degrees < limit && value - degrees * 100 < 60;
}

bool ChecksumOk(const std::string& s)
{
    // The XOR runs from just after '$' up to '*', and exactly two hex digits must end the line.
    const auto star = s.find('*');
    if (star == std::string::npos)
        return false;
    int sum = 0;
    for (size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(s[i]);
    return std::strtol(s.substr(star + 1, 2).c_str(), nullptr, 16) == sum && s.size() == star + 3;
}

}  // namespace

std::vector<ExpectedFix> ExpectedFixes(const std::string& bytes)
{
    std::vector<ExpectedFix> out;
    // The groups are 1 time, 2 latitude, 3 N/S, 4 longitude, 5 E/W and 6 the optional fix quality.
    static const std::regex gga(R"(^\$[A-Z]{2}GGA,([^,]*),([^,]*),([^,]*),([^,]*),([^,*]*)(?:,([^,*]*))?.*$)");
    static const std::regex number(R"(^[0-9]+(\.[0-9]*)?$)");
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch m;
        if (!std::regex_match(line, m, gga))
            continue;
        ExpectedFix fix;
        fix.time = m[1];
        fix.valid = ChecksumOk(line) && fix.time.size() >= 6 && fix.time.find(',') == std::string::npos;
        const std::string quality = m[6];
        const std::string ns = m[3], ew = m[5];
        // A quality made only of zeros, such as "0" or "00", counts as no fix, just as an empty
        // one does.
        fix.position = fix.valid && !quality.empty() && quality != std::string(quality.size(), '0') &&
                       AngleInRange(m[2], 2, 90) && AngleInRange(m[4], 3, 180) && (ns == "N" || ns == "S") &&
                       (ew == "E" || ew == "W");
        if (fix.position) {
            fix.latitudeText = m[2].length() ? Text(m[2]) : "";
            fix.longitudeText = m[4].length() ? Text(m[4]) : "";
            const std::string lat = m[2], lon = m[4];
            // Numbers are taken only in the exact ddmm. and dddmm. shapes. For example,
            // "5530.124",N gives 55 + 30.124 / 60 = 55.502067, and a W longitude is negated.
            if (std::regex_match(lat, number) && std::regex_match(lon, number) && lat.find('.') == 4 &&
                lon.find('.') == 5) {
                // Degrees and minutes with every decimal the receiver sent.
                fix.latitude = (std::stod(lat.substr(0, 2)) + std::stod(lat.substr(2)) / 60) * (ns == "S" ? -1 : 1);
                fix.longitude = (std::stod(lon.substr(0, 3)) + std::stod(lon.substr(3)) / 60) * (ew == "W" ? -1 : 1);
                fix.numbers = true;
            }
        }
        out.push_back(fix);
    }
    return out;
}

std::string WithChecksum(const std::string& sentence)
{
    int sum = 0;
    // The XOR starts after '$' and covers the whole rest of the string, so the input must not
    // already end in "*hh".
    for (size_t i = 1; i < sentence.size(); ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return sentence + tail;
}
