// The real receiver captures, and an independent reading of their GGA
// sentences to compare the reader against.
#pragma once

#include <string>
#include <vector>

struct LogFile {
    std::string name;
    std::string bytes;  // the capture without its "#" header lines
};

// The captures kept with the tests (survey/tests/data/nmea), by file name.
std::vector<LogFile> ReceiverLogs();
std::vector<std::string> CaptureNames();
std::string CapturePath(const std::string& name);

// What a GGA sentence should leave in the position texts, read with a
// regular expression and the standard library rather than the reader's own
// code. valid is false for sentences the reader must drop (no time, a bad
// or missing checksum); position is false also for sentences that carry no
// position (fix quality empty or 0, an angle out of range, no hemisphere),
// which leave the texts as they were. With numbers, the position in
// WGS-84 degrees from every decimal of the fields, negative south and west.
struct ExpectedFix {
    bool valid = false;
    bool position = false;
    std::string time;
    std::string latitudeText;
    std::string longitudeText;
    bool numbers = false;
    double latitude = 0, longitude = 0;
};

// Every line of the log that is a GGA sentence, with its expectation.
std::vector<ExpectedFix> ExpectedFixes(const std::string& bytes);

// Adds "*hh" with the right checksum to "$...".
std::string WithChecksum(const std::string& sentence);
