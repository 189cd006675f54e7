// The real receiver captures, and an independent reading of their GGA
// sentences to compare the reader against.
#pragma once

#include <string>
#include <vector>

struct LogFile {
    std::string name;
    std::string bytes;  // the capture without its "#" header lines
};

std::vector<LogFile> ReceiverLogs();

// What a GGA sentence should leave in the position texts, read with
// sscanf rather than the reader's own code. valid is false for sentences the
// reader must drop (no time, bad checksum).
struct ExpectedFix {
    bool valid = false;
    std::string time;
    std::string latitudeText;
    std::string longitudeText;
};

// Every line of the log that is a GGA sentence, with its expectation.
std::vector<ExpectedFix> ExpectedFixes(const std::string& bytes);

// Adds "*hh" with the right checksum to "$...".
std::string WithChecksum(const std::string& sentence);
