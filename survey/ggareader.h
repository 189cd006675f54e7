// The survey form's NMEA reader. The position comes from GGA sentences only:
// each report carries it as numbers taken from the sentence's fields with
// all their decimals and hemisphere letters, and the reader keeps it as two
// texts for display and labels; beside it the reader keeps what a survey judges
// and dates a position by: the fix quality of each GGA (quality indicator,
// satellites, HDOP, age of differential corrections), the receiver's UTC
// date (RMC, ZDA) and the motion over ground (RMC, VTG). Depth sentences of
// an echo sounder (DBT, DPT, DBS) are reported as they come.
//
// Position texts (character positions from 1):
//   LatitudeText   9 chars: 1-2 degrees, 3-4 whole minutes, 5-9 seconds
//   LongitudeText 10 chars: 1-3 degrees, 4-5 whole minutes, 6-10 seconds
// The seconds are the first three decimals of the minutes times 60, written
// with two decimals right-aligned in five characters ("5530 7.38"). The
// texts are never read back into a position: they are coarser than the
// receiver (0.001 minute is up to 1.85 m) and carry no hemisphere.
//
// Sentences are dispatched by their tag through one table (ggareader.cpp):
// {tag, minimum fields, handler}, each handler with an example sentence.
// Any talker is taken (GP, GN, GL, GA, GB, BD, IN ...). A sentence must
// carry its "*hh" checksum (NMEA 0183 4.10), unless the reader is told to
// take sentences without one from old devices; a line cut short by an
// unplugged device then still reads, so that is a choice for devices known
// to send none. The stream is read
// sentence by sentence, so what the reader keeps depends only on the bytes
// and never on how they were split into data events.
#pragma once

#include "depth.h"
#include "utctime.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What one complete GGA sentence did.
struct TGgaReport {
    enum class Kind {
        Position,  // a position: latitude and longitude; the sentence set
                   // LatitudeText and LongitudeText
        NoTime,    // the receiver has no time yet: sentence dropped
        NoFix,     // the receiver has no position (fix quality empty or 0,
                   // or a latitude or longitude out of range): texts kept
        Unreadable,  // a fix whose latitude or longitude field is not a
                     // number of its form (a dropped digit, letters, an
                     // empty part) or whose hemisphere letter is neither
                     // N/S nor E/W: no position, texts kept
        Depth,       // a depth sentence (DBT, DPT, DBS) with a depth: `depth`
        NoDepth,     // a depth sentence whose depth is empty, not a number,
                     // negative or over kMaxDepth (or a garbled DPT offset)
    };
    Kind kind = Kind::Position;
    std::string time;          // the UTC time field as received
    std::string northSouth;    // hemisphere letters as received
    std::string eastWest;
    std::string altitude;      // the field before the first "M"
    std::string latitudeField;   // the position fields as received
    std::string longitudeField;
    // The position (kind Position): WGS-84 degrees from the fields with all
    // their decimals, negative south and west.
    double latitude = 0;
    double longitude = 0;
    std::string latitudeText;  // the position texts this sentence set (empty
    std::string longitudeText; //   unless kind is Position)
    // The fix quality (Position and NoFix).
    int quality = -1;          // GGA quality indicator 0-8; -1: field empty or no number
    int satellites = -1;       // satellites in use; -1: not given
    std::string hdop;          // horizontal dilution as received ("0.9"); empty: not given
    std::string diffAge;       // seconds since the last differential correction; empty: none
    // The time of the sentence with the receiver's date, when the receiver
    // has sent one (RMC or ZDA) on this link.
    std::optional<TUtcInstant> receiverTime;
    // What a depth sentence gave (kinds Depth and NoDepth: its kind).
    TDepthReading depth;
};

// Course and speed over ground, as the receiver last sent them (RMC with a
// valid status, VTG with a mode other than "not valid").
struct TGroundMotion {
    std::optional<double> speedKnots;
    std::optional<double> courseTrue;  // degrees from true north
    std::string sentence;              // the tag that gave them: "RMC", "VTG"
    unsigned long updates = 0;         // counts the sentences that gave them
};

class TGgaReader {
public:
    // Sentences longer than this cannot be NMEA; they are dropped rather
    // than let the buffer grow without end on a line that never ends.
    static constexpr size_t kMaxSentence = 512;

    // Appends the bytes to the sentence buffer and handles every complete
    // sentence at its head in turn; an incomplete tail waits for more.
    // Reports what each GGA sentence did, in order.
    std::vector<TGgaReport> Append(std::string_view bytes);

    // Whether a sentence without a checksum is taken (off by default: such a
    // line may be one cut short, and a garbled one cannot be told).
    void SetAcceptWithoutChecksum(bool accept) { acceptWithoutChecksum_ = accept; }
    bool AcceptsWithoutChecksum() const { return acceptWithoutChecksum_; }

    // Throws the partial sentence away (silence watchdog, reconnection).
    void Discard() { buffer_.clear(); }
    // Forgets the receiver's date and motion: another receiver may answer
    // now. The position texts stay.
    void ForgetReceiver();

    const std::string& SentenceBuffer() const { return buffer_; }
    const std::string& LatitudeText() const { return latitudeText_; }
    const std::string& LongitudeText() const { return longitudeText_; }
    // The receiver's last dated instant (RMC, ZDA, or a GGA dated by them);
    // empty while the receiver has sent no date.
    const std::optional<TUtcInstant>& ReceiverTime() const { return receiverTime_; }
    const TGroundMotion& Motion() const { return motion_; }
    // Whole sentences with a good checksum read so far, of any kind: the
    // receiver is talking (the survey form's GPS indicator).
    unsigned long SentencesRead() const { return sentencesRead_; }
    // Sentences refused for a checksum that does not match, and for none at
    // all (while they are not accepted).
    unsigned long BadChecksums() const { return badChecksums_; }
    unsigned long WithoutChecksum() const { return withoutChecksum_; }

    // One entry of the sentence table, and the table.
    struct Sentence;
    using Fields = std::vector<std::string_view>;
    static std::span<const Sentence> Sentences();

private:
    void HandleSentence(std::string_view sentence, std::vector<TGgaReport>& reports);
    void HandleGga(const Fields& f, std::vector<TGgaReport>& reports);
    void HandleRmc(const Fields& f, std::vector<TGgaReport>& reports);
    void HandleZda(const Fields& f, std::vector<TGgaReport>& reports);
    void HandleVtg(const Fields& f, std::vector<TGgaReport>& reports);
    void HandleDbt(const Fields& f, std::vector<TGgaReport>& reports);
    void HandleDpt(const Fields& f, std::vector<TGgaReport>& reports);
    void HandleDbs(const Fields& f, std::vector<TGgaReport>& reports);
    static const Sentence kSentences[];

    std::string buffer_;
    std::string latitudeText_;
    std::string longitudeText_;
    std::optional<TUtcInstant> receiverTime_;
    TGroundMotion motion_;
    unsigned long sentencesRead_ = 0;
    unsigned long badChecksums_ = 0;
    unsigned long withoutChecksum_ = 0;
    bool acceptWithoutChecksum_ = false;
};

struct TGgaReader::Sentence {
    std::string_view tag;  // after the talker: "GGA"
    size_t minFields;      // fields counted with the sentence name
    void (TGgaReader::*handle)(const Fields&, std::vector<TGgaReport>&);
    std::string_view example;
};

// "$", two upper-case letters (the talker: GP, GN, GL, GA, GB, BD, IN ...),
// then "GGA,".
bool IsGgaSentenceName(std::string_view sentence);

// How a sentence's checksum reads: a "*hh" that matches the XOR of the
// characters between "$" and "*", one that does not (or is no two hex
// digits), or none at all.
enum class TChecksum { Matches, Wrong, Missing };
TChecksum SentenceChecksum(std::string_view sentence);

// One position text from a ddmm.mmm (DegreeDigits 2) or dddmm.mmm
// (DegreeDigits 3) field: degrees and whole minutes as received, then the
// seconds text. Fewer than three decimals are padded with zeros, more are
// ignored. A field that is not a number of that form (empty, other
// characters, another count of whole digits) gives an empty text, which the
// converter refuses.
std::string PositionText(std::string_view field, int DegreeDigits);

// Degrees of such a field with all its decimals (the texts keep only three
// decimals of the minutes, up to 1.85 m of latitude); nothing for a field of
// another form.
std::optional<double> PositionDegrees(std::string_view field, int DegreeDigits);

// Degrees with their sign from a field and its hemisphere letter ("N" or
// "S" for a latitude, "E" or "W" for a longitude); nothing for a field of
// another form or any other letter.
std::optional<double> SignedDegrees(std::string_view field, std::string_view hemisphere, bool latitude);

// Whether a position field is a number of the form above that cannot be a
// position: minutes of 60 or more, or degrees of Limit or more (90 for a
// latitude, 180 for a longitude). A cold-starting receiver sends such
// fields ("8960.000000").
bool PositionOutOfRange(std::string_view field, int DegreeDigits, int Limit);

// The UTC instant of a GGA report's sentence: the receiver's date when it
// has sent one (RMC, ZDA), else the date that puts the time of day nearest
// `arrival` (when the sentence came); nothing when the time field is no
// time of day.
std::optional<TUtcInstant> ReportInstant(const TGgaReport& report, std::chrono::system_clock::time_point arrival);

// Whether the fix quality field says the receiver has a position: not empty
// and not 0.
bool QualityHasFix(std::string_view quality);

// GGA fix quality indicators.
enum TFixQuality : int {
    fqNone = 0,        // no position
    fqGps = 1,         // autonomous
    fqDgps = 2,        // differential (SBAS, beacon)
    fqPps = 3,         // precise positioning service
    fqRtkFixed = 4,    // RTK, integer ambiguities fixed
    fqRtkFloat = 5,    // RTK, float ambiguities
    fqEstimated = 6,   // dead reckoning
    fqManual = 7,      // position entered by hand
    fqSimulation = 8,  // simulator
};

// The quality in the surveyor's words (UTF-8): «нет», «GPS», «DGPS», «PPS»,
// «RTK фикс.», «RTK плав.», «счисление», «ручной ввод», «имитация»; a code
// outside 0-8 as its number, -1 as «—».
std::string FixQualityName(int quality);

// How good a quality is, for "not below": none 0; estimated, manual and
// simulated positions 1; GPS 2; DGPS and PPS 3; RTK float 4; RTK fixed 5.
// Unknown codes rank 1 (a position, but not a measured one we know).
int FixQualityRank(int quality);
