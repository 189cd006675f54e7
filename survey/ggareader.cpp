#include "ggareader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// Whether the bytes seen so far can still begin a sentence with the tag:
// "$", a two-letter talker, the tag, ",".
bool CouldBeTagged(std::string_view head, std::string_view tag)
{
    for (size_t i = 0; i < head.size() && i < tag.size() + 4; ++i) {
        const char c = head[i];
        const bool ok = i == 0 ? c == '$' : i < 3 ? IsUpper(c) : i < tag.size() + 3 ? c == tag[i - 3] : c == ',';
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
    return sentence.size() >= 7 && CouldBeTagged(sentence, "GGA");
}

TChecksum SentenceChecksum(std::string_view sentence)
{
    const size_t star = sentence.find('*');
    if (star == std::string_view::npos)
        return TChecksum::Missing;
    const std::string_view hex = sentence.substr(star + 1);
    if (hex.size() != 2 || HexValue(hex[0]) < 0 || HexValue(hex[1]) < 0)
        return TChecksum::Wrong;
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    return sum == unsigned(HexValue(hex[0]) * 16 + HexValue(hex[1])) ? TChecksum::Matches : TChecksum::Wrong;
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

std::optional<double> PositionDegrees(std::string_view field, int DegreeDigits)
{
    PositionField p;
    if (!SplitPositionField(field, DegreeDigits, p))
        return std::nullopt;
    double minutes = 0;
    const std::string_view text = field.substr(size_t(DegreeDigits));
    if (std::from_chars(text.data(), text.data() + text.size(), minutes).ec != std::errc())
        return std::nullopt;
    return Digits(p.whole.substr(0, size_t(DegreeDigits))) + minutes / 60.0;
}

std::optional<double> SignedDegrees(std::string_view field, std::string_view hemisphere, bool latitude)
{
    const std::optional<double> degrees = PositionDegrees(field, latitude ? 2 : 3);
    if (!degrees)
        return std::nullopt;
    if (hemisphere == (latitude ? "N" : "E"))
        return *degrees;
    if (hemisphere == (latitude ? "S" : "W"))
        return -*degrees;
    return std::nullopt;
}

bool PositionOutOfRange(std::string_view field, int DegreeDigits, int Limit)
{
    PositionField p;
    if (!SplitPositionField(field, DegreeDigits, p))
        return false;  // not a number at all: the empty text tells
    return Digits(p.whole.substr(size_t(DegreeDigits), 2)) >= 60 ||
           Digits(p.whole.substr(0, size_t(DegreeDigits))) >= Limit;
}

std::optional<TUtcInstant> ReportInstant(const TGgaReport& report, std::chrono::system_clock::time_point arrival)
{
    if (report.receiverTime)
        return report.receiverTime;
    const auto ofDay = TimeOfDay(report.time);
    if (!ofDay)
        return std::nullopt;
    return NearestInstant(*ofDay, std::chrono::floor<std::chrono::milliseconds>(arrival));
}

bool QualityHasFix(std::string_view quality)
{
    return quality.find_first_not_of('0') != std::string_view::npos;
}


std::string FixQualityName(int quality)
{
    static constexpr const char* kNames[] = {"нет", "GPS", "DGPS", "PPS", "RTK фикс.", "RTK плав.",
                                             "счисление", "ручной ввод", "имитация"};
    if (quality < 0)
        return "—";
    if (quality < int(std::size(kNames)))
        return kNames[quality];
    return std::to_string(quality);
}

int FixQualityRank(int quality)
{
    switch (quality) {
    case -1:
    case fqNone: return 0;
    case fqGps: return 2;
    case fqDgps:
    case fqPps: return 3;
    case fqRtkFloat: return 4;
    case fqRtkFixed: return 5;
    default: return 1;
    }
}

namespace {

// A decimal number as NMEA writes it: digits with an optional point and
// sign; nullopt for an empty field or anything else.
std::optional<double> Decimal(std::string_view field)
{
    if (field.empty() || field.find_first_not_of("+-.0123456789") != std::string_view::npos)
        return std::nullopt;
    if (field.front() == '+')
        field.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

// Digits only, as a number; -1 for an empty field or anything else.
int WholeNumber(std::string_view field)
{
    if (field.empty() || field.size() > 9 || !AllDigits(field))
        return -1;
    return Digits(field);
}

// A field kept as text only when it is a number.
std::string NumberText(std::string_view field)
{
    return Decimal(field) ? std::string(field) : std::string();
}

// A depth field: a number from 0 to kMaxDepth; nullopt for an empty field,
// anything else, a negative or an absurd figure.
std::optional<double> DepthField(std::string_view field)
{
    const std::optional<double> metres = Decimal(field);
    if (!metres || !(*metres >= 0 && *metres <= kMaxDepth))
        return std::nullopt;
    return metres;
}

// Reports one depth sentence: Depth with what it gave, or NoDepth.
void ReportDepth(std::vector<TGgaReport>& reports, TDepthReading::Kind kind, std::optional<double> metres,
                 std::optional<double> offset = std::nullopt)
{
    TGgaReport report;
    report.kind = metres ? TGgaReport::Kind::Depth : TGgaReport::Kind::NoDepth;
    report.depth.kind = kind;
    report.depth.metres = metres.value_or(0);
    report.depth.offset = offset;
    reports.push_back(std::move(report));
}

}  // namespace

// The sentences the reader knows, by tag after the talker. A sentence with
// fewer fields (its name counted) than the minimum is cut short and dropped.
const TGgaReader::Sentence TGgaReader::kSentences[] = {
    // 1 time hhmmss.ss, 2 latitude ddmm.mmmm, 3 N/S, 4 longitude dddmm.mmmm,
    // 5 E/W, 6 quality, 7 satellites, 8 HDOP, 9 altitude, 10 "M",
    // 11 geoid separation, 12 "M", 13 age of corrections, 14 station.
    {"GGA", 6, &TGgaReader::HandleGga, "$GPGGA,123519,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,3.2,0120*68"},
    // 1 time, 2 status A/V, 3-6 position, 7 speed knots, 8 course true,
    // 9 date ddmmyy, 10-11 magnetic variation, 12 mode (NMEA 2.3).
    {"RMC", 10, &TGgaReader::HandleRmc, "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"},
    // 1 time, 2 day, 3 month, 4 year, 5-6 local zone.
    {"ZDA", 5, &TGgaReader::HandleZda, "$GPZDA,201530.00,04,07,2002,00,00*60"},
    // 1 course true, 2 "T", 3 course magnetic, 4 "M", 5 speed knots, 6 "N",
    // 7 speed km/h, 8 "K", 9 mode (NMEA 2.3); before NMEA 2.0 without the
    // unit letters: 1 course true, 2 magnetic, 3 knots, 4 km/h.
    {"VTG", 5, &TGgaReader::HandleVtg, "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25"},
    // Depth below the transducer: 1 feet, 2 "f", 3 metres, 4 "M", 5 fathoms,
    // 6 "F". Only the metres are read.
    {"DBT", 5, &TGgaReader::HandleDbt, "$SDDBT,7.8,f,2.4,M,1.3,F*0D"},
    // Depth: 1 metres below the transducer, 2 offset (positive: from the
    // transducer to the water line; negative: to the keel), 3 the range
    // scale in use (NMEA 3.0; not read).
    {"DPT", 2, &TGgaReader::HandleDpt, "$SDDPT,2.4,0.5,100.0*57"},
    // Depth below the surface, fields as DBT's.
    {"DBS", 5, &TGgaReader::HandleDbs, "$SDDBS,9.5,f,2.9,M,1.6,F*01"},
};

std::span<const TGgaReader::Sentence> TGgaReader::Sentences()
{
    return kSentences;
}

void TGgaReader::ForgetReceiver()
{
    receiverTime_.reset();
    motion_ = {};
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
        // be a sentence the reader knows, of sane length.
        bool known = false;
        for (const Sentence& s : kSentences)
            known = known || CouldBeTagged(rest, s.tag);
        if (!known || rest.size() > kMaxSentence + 1)
            at = all.size();
        break;
    }
    buffer_.erase(0, at);
    return reports;
}

void TGgaReader::HandleSentence(std::string_view sentence, std::vector<TGgaReport>& reports)
{
    switch (SentenceChecksum(sentence)) {
    case TChecksum::Matches:
        break;
    case TChecksum::Wrong:
        ++badChecksums_;
        return;
    case TChecksum::Missing:
        if (!acceptWithoutChecksum_) {
            ++withoutChecksum_;
            return;
        }
        break;
    }
    // "$" and a five-letter address (talker and tag, or P and a maker's
    // code) before the first field: a sentence, whether read here or not.
    if (sentence.size() > 6 && sentence[6] == ',' &&
        std::all_of(sentence.begin() + 1, sentence.begin() + 6, [](char c) { return IsUpper(c) || IsDigit(c); }))
        ++sentencesRead_;
    for (const Sentence& s : kSentences) {
        if (sentence.size() < s.tag.size() + 4 || !CouldBeTagged(sentence, s.tag))
            continue;
        const Fields f = SplitFields(sentence.substr(0, sentence.find('*')));
        if (f.size() >= s.minFields)
            (this->*s.handle)(f, reports);
        return;
    }
}

void TGgaReader::HandleGga(const Fields& f, std::vector<TGgaReport>& reports)
{
    // The six characters after the name's comma hold a comma: no time yet.
    if (f[1].size() < 6) {
        TGgaReport report;
        report.kind = TGgaReport::Kind::NoTime;
        reports.push_back(std::move(report));
        return;
    }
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
    const std::string_view quality = f.size() > 6 ? f[6] : std::string_view();
    report.quality = WholeNumber(quality);
    report.satellites = f.size() > 7 ? WholeNumber(f[7]) : -1;
    report.hdop = f.size() > 8 ? NumberText(f[8]) : std::string();
    report.diffAge = f.size() > 13 ? NumberText(f[13]) : std::string();
    if (const auto ofDay = TimeOfDay(f[1]); ofDay && receiverTime_) {
        receiverTime_ = NearestInstant(*ofDay, *receiverTime_);
        report.receiverTime = receiverTime_;
    }
    // Without a fix a receiver repeats its last position, or zeros, and a
    // cold-starting one sends impossible angles: none of that is a position,
    // so the texts keep the last real one.
    if (!QualityHasFix(quality) || PositionOutOfRange(f[2], 2, 90) || PositionOutOfRange(f[4], 3, 180)) {
        report.kind = TGgaReport::Kind::NoFix;
        reports.push_back(std::move(report));
        return;
    }
    report.latitudeField = std::string(f[2]);
    report.longitudeField = std::string(f[4]);
    // A field of another shape, or a hemisphere the position cannot be
    // placed by, is no position either: the last one stays.
    const std::optional<double> b = SignedDegrees(f[2], f[3], true), l = SignedDegrees(f[4], f[5], false);
    std::string latitude = PositionText(f[2], 2), longitude = PositionText(f[4], 3);
    if (!b || !l || latitude.empty() || longitude.empty()) {
        report.kind = TGgaReport::Kind::Unreadable;
        reports.push_back(std::move(report));
        return;
    }
    report.latitude = *b;
    report.longitude = *l;
    latitudeText_ = std::move(latitude);
    longitudeText_ = std::move(longitude);
    report.latitudeText = latitudeText_;
    report.longitudeText = longitudeText_;
    reports.push_back(std::move(report));
}

void TGgaReader::HandleRmc(const Fields& f, std::vector<TGgaReport>&)
{
    // "V": the receiver warns that nothing here is valid, the date included
    // (a cold receiver sends its firmware's default date).
    if (f[2] != "A")
        return;
    const auto ofDay = TimeOfDay(f[1]);
    const std::string_view date = f[9];
    if (ofDay && date.size() == 6 && AllDigits(date)) {
        // Two-digit years: 80-99 are the last century (GPS began in 1980).
        const int yy = Digits(date.substr(4, 2));
        if (const auto t = InstantOf(yy >= 80 ? 1900 + yy : 2000 + yy, Digits(date.substr(2, 2)),
                                     Digits(date.substr(0, 2)), *ofDay))
            receiverTime_ = *t;
    }
    if (const auto speed = Decimal(f[7])) {
        motion_.speedKnots = *speed;
        motion_.courseTrue = Decimal(f[8]);
        motion_.sentence = "RMC";
        ++motion_.updates;
    }
}

void TGgaReader::HandleZda(const Fields& f, std::vector<TGgaReport>&)
{
    const auto ofDay = TimeOfDay(f[1]);
    if (!ofDay || f[2].size() != 2 || f[3].size() != 2 || f[4].size() != 4)
        return;
    if (const auto t = InstantOf(WholeNumber(f[4]), WholeNumber(f[3]), WholeNumber(f[2]), *ofDay))
        receiverTime_ = *t;
}

void TGgaReader::HandleVtg(const Fields& f, std::vector<TGgaReport>&)
{
    const bool lettered = f.size() > 2 && f[2] == "T";
    if (lettered && f.size() < 9)
        return;
    // Mode "N": not valid.
    if (lettered && f.size() > 9 && f[9] == "N")
        return;
    const auto speed = Decimal(lettered ? f[5] : f[3]);
    if (!speed)
        return;
    motion_.speedKnots = *speed;
    motion_.courseTrue = Decimal(f[1]);
    motion_.sentence = "VTG";
    ++motion_.updates;
}

void TGgaReader::HandleDbt(const Fields& f, std::vector<TGgaReport>& reports)
{
    ReportDepth(reports, TDepthReading::Kind::BelowTransducer, DepthField(f[3]));
}

void TGgaReader::HandleDbs(const Fields& f, std::vector<TGgaReport>& reports)
{
    ReportDepth(reports, TDepthReading::Kind::BelowSurface, DepthField(f[3]));
}

void TGgaReader::HandleDpt(const Fields& f, std::vector<TGgaReport>& reports)
{
    std::optional<double> metres = DepthField(f[1]);
    // An empty offset is none sent (the depth is below the transducer); one
    // that is no number, or no transducer's, makes the whole sentence
    // doubtful.
    std::optional<double> offset;
    if (f.size() > 2 && !f[2].empty()) {
        offset = Decimal(f[2]);
        if (!offset || !(std::fabs(*offset) <= kMaxDepthOffset))
            metres.reset();
    }
    ReportDepth(reports, TDepthReading::Kind::WithOffset, metres, offset);
}
