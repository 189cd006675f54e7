// lotvel-nmea: reads an NMEA 0183 log through the survey form's GGA reader
// and converter and prints, per GGA sentence that set the position, the UTC
// time field, LatitudeText, LongitudeText, GaussX and GaussY, tab-separated.
//
//   lotvel-nmea [--chunk N | --random-chunks SEED] [FILE]
//
// Without FILE, standard input is read. Lines beginning with "#" are skipped;
// a bare LF ends a line as CR LF does.
// The bytes reach the reader in chunks of N bytes (default 64), or of random
// sizes from 1 to 100 with --random-chunks; the output does not depend on it.
#include "geodesy.h"
#include "ggareader.h"
#include "rtl.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: lotvel-nmea [--chunk N | --random-chunks SEED] [FILE]\n");
    return 2;
}

// The input without its "#" comment lines. Logs saved with bare LF line ends
// get CR LF back, the sentence end the receiver sent.
std::string WithoutComments(std::istream& in)
{
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    out.reserve(all.size());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        end = end == std::string::npos ? all.size() : end + 1;
        if (all[start] != '#') {
            std::string_view line(all.data() + start, end - start);
            const bool hadNewline = !line.empty() && line.back() == '\n';
            if (hadNewline)
                line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            out.append(line);
            if (hadNewline)
                out.append("\r\n");
        }
        start = end;
    }
    return out;
}

void Feed(TGgaReader& reader, TGeodesy& geodesy, std::string_view chunk)
{
    for (const TGgaReport& report : reader.Append(chunk)) {
        if (report.kind != TGgaReport::Kind::Position)
            continue;
        try {
            geodesy.ConvertTexts(report.latitudeText, report.longitudeText);
            std::printf("%s\t%s\t%s\t%.3f\t%.3f\n", report.time.c_str(), report.latitudeText.c_str(),
                        report.longitudeText.c_str(), geodesy.GaussX, geodesy.GaussY);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lotvel-nmea: %s (time %s)\n", e.what(), report.time.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    size_t chunk = 64;
    bool random = false;
    unsigned seed = 0;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
            try {
                const int n = rtl::StrToInt(argv[++i]);
                if (n < 1)
                    return Usage();
                chunk = size_t(n);
            } catch (const rtl::EConvertError&) {
                return Usage();
            }
        } else if (std::strcmp(argv[i], "--random-chunks") == 0 && i + 1 < argc) {
            random = true;
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage();
        } else if (!file) {
            file = argv[i];
        } else {
            return Usage();
        }
    }

    std::string input;
    if (file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "lotvel-nmea: cannot read %s\n", file);
            return 1;
        }
        input = WithoutComments(in);
    } else {
        input = WithoutComments(std::cin);
    }

    TGgaReader reader;
    TGeodesy geodesy;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(1, 100);
    std::string_view rest(input);
    while (!rest.empty()) {
        const size_t n = std::min(rest.size(), random ? size(rng) : chunk);
        Feed(reader, geodesy, rest.substr(0, n));
        rest.remove_prefix(n);
    }
    return 0;
}
