// The GGA reader of the survey form: takes the position out of the GGA
// sentences of an NMEA 0183 byte stream and keeps it as two texts.
//
// Position texts (character positions from 1):
//   LatitudeText   9 chars: 1-2 degrees, 3-4 whole minutes, 5-9 seconds
//   LongitudeText 10 chars: 1-3 degrees, 4-5 whole minutes, 6-10 seconds
// The seconds are the first three decimals of the minutes times 60, written
// with two decimals right-aligned in five characters ("5530 7.38").
//
// The stream is read sentence by sentence, so the texts depend only on the
// bytes and never on how they were split into data events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What one complete GGA sentence did.
struct TGgaReport {
    enum class Kind {
        Position,  // the sentence set LatitudeText and LongitudeText
        NoTime,    // the receiver has no time yet: sentence dropped
        NoFix,     // the receiver has no position (fix quality empty or 0,
                   // or a latitude or longitude out of range): texts kept
    };
    Kind kind = Kind::Position;
    std::string time;          // the UTC time field as received
    std::string northSouth;    // hemisphere letters as received (never used
    std::string eastWest;      //   for the position: every fix is N and E)
    std::string altitude;      // the field before the first "M"
    std::string latitudeText;  // the position texts this sentence set (empty
    std::string longitudeText; //   unless kind is Position)
};

class TGgaReader {
public:
    // Sentences longer than this cannot be NMEA; they are dropped rather
    // than let the buffer grow without end on a line that never ends.
    static constexpr size_t kMaxSentence = 512;

    // Appends the bytes to the sentence buffer and handles every complete
    // sentence at its head in turn; an incomplete tail waits for more.
    std::vector<TGgaReport> Append(std::string_view bytes);

    // Throws the partial sentence away (silence watchdog, reconnection).
    void Discard() { buffer_.clear(); }

    const std::string& SentenceBuffer() const { return buffer_; }
    const std::string& LatitudeText() const { return latitudeText_; }
    const std::string& LongitudeText() const { return longitudeText_; }

private:
    void HandleSentence(std::string_view sentence, std::vector<TGgaReport>& reports);

    std::string buffer_;
    std::string latitudeText_;
    std::string longitudeText_;
};

// "$", two upper-case letters (the talker: GP, GN, GL, GA, GB, BD, IN ...),
// then "GGA,".
bool IsGgaSentenceName(std::string_view sentence);

// True when the sentence carries no checksum, or a "*hh" that matches the
// XOR of the characters between "$" and "*".
bool ChecksumMatches(std::string_view sentence);

// One position text from a ddmm.mmm (DegreeDigits 2) or dddmm.mmm
// (DegreeDigits 3) field: degrees and whole minutes as received, then the
// seconds text. Fewer than three decimals are padded with zeros, more are
// ignored. A field that is not a number of that form (empty, other
// characters, another count of whole digits) gives an empty text, which the
// converter refuses.
std::string PositionText(std::string_view field, int DegreeDigits);

// Whether a position field is a number of the form above that cannot be a
// position: minutes of 60 or more, or degrees of Limit or more (90 for a
// latitude, 180 for a longitude). A cold-starting receiver sends such
// fields ("8960.000000").
bool PositionOutOfRange(std::string_view field, int DegreeDigits, int Limit);

// Whether the fix quality field says the receiver has a position: not empty
// and not 0.
bool QualityHasFix(std::string_view quality);
