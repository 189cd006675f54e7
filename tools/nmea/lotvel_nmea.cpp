// lotvel-nmea: reads an NMEA 0183 log through the survey form's GGA reader
// and converter and prints, per GGA sentence that set the position, the UTC
// time field, LatitudeText, LongitudeText, GaussX and GaussY, tab-separated.
// X and Y come from the sentence's fields with all their decimals and
// hemispheres, in the zone the position lies in (west longitudes in zones
// 31 to 60): without a map there is no other zone to take.
//
//   lotvel-nmea [--accept-without-checksum] [--chunk N | --random-chunks SEED] [FILE]
//   lotvel-nmea [--accept-without-checksum] --port COMn [--baud N] [--count N]
//
// Sentences without a "*hh" checksum are refused, as the survey form does,
// unless --accept-without-checksum is given. Without FILE, standard input is read. Lines beginning with "#" are skipped;
// a bare LF ends a line as CR LF does. The input is read as it comes, and
// each line is printed as soon as its sentence is complete, so a live pipe
// from a receiver prints as it goes and a long log takes no more memory
// than a short one.
// The bytes reach the reader in chunks of N bytes (default 64), or of random
// sizes from 1 to 100 with --random-chunks; the output does not depend on it.
// With --port the receiver is read live through the serial port with the
// survey form's settings (COM mapping as in the program; 4800 baud, or the
// speed --baud gives: 4800, 9600, 19200, 38400, 57600 or 115200) until
// interrupted, or until N positions were printed.
#include "AfComPort.h"
#include "geodesy.h"
#include "ggareader.h"
#include "rtl.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A live pipe hands over what it has; a file is read this much at a time.
constexpr size_t kReadBlock = 64 * 1024;

int Usage()
{
    std::fprintf(stderr,
                 "usage: lotvel-nmea [--accept-without-checksum] [--chunk N | --random-chunks SEED] [FILE]\n"
                 "       lotvel-nmea [--accept-without-checksum] --port COMn "
                 "[--baud 4800|9600|19200|38400|57600|115200] [--count N]\n");
    return 2;
}

// Drops "#" comment lines and gives logs saved with bare LF line ends the
// CR LF the receiver sent, on a stream that arrives in blocks of any size.
class LineCleaner {
public:
    // Appends the cleaned form of the bytes to out. A CR is held back until
    // the next byte tells whether it ends a line.
    void Clean(std::string_view bytes, std::string& out)
    {
        for (const char c : bytes) {
            if (inComment_) {
                if (c == '\n') {
                    inComment_ = false;
                    atLineStart_ = true;
                }
                continue;
            }
            if (atLineStart_ && c == '#') {
                inComment_ = true;
                atLineStart_ = false;
                continue;
            }
            atLineStart_ = false;
            if (c == '\n') {
                heldCR_ = false;
                out.append("\r\n");
                atLineStart_ = true;
                continue;
            }
            if (heldCR_)
                out.push_back('\r');
            heldCR_ = c == '\r';
            if (!heldCR_)
                out.push_back(c);
        }
    }

private:
    bool atLineStart_ = true;
    bool inComment_ = false;
    bool heldCR_ = false;  // a CR at the end of the input is dropped
};

// Returns the number of positions printed.
int Feed(TGgaReader& reader, std::string_view chunk)
{
    int printed = 0;
    for (const TGgaReport& report : reader.Append(chunk)) {
        if (report.kind == TGgaReport::Kind::Unreadable)
            std::fprintf(stderr, "lotvel-nmea: unreadable position '%s' '%s' (time %s)\n", report.latitudeField.c_str(),
                         report.longitudeField.c_str(), report.time.c_str());
        if (report.kind != TGgaReport::Kind::Position)
            continue;
        const std::optional<TGaussPosition> p = Wgs84ToGaussKruger(report.latitude, report.longitude);
        if (!p) {
            std::fprintf(stderr, "lotvel-nmea: no plane position for '%s' '%s' (time %s)\n",
                         report.latitudeField.c_str(), report.longitudeField.c_str(), report.time.c_str());
            continue;
        }
        std::printf("%s\t%s\t%s\t%.3f\t%.3f\n", report.time.c_str(), report.latitudeText.c_str(),
                    report.longitudeText.c_str(), p->x, p->y);
        ++printed;
    }
    return printed;
}

// Interrupts end the read loop cleanly, so that the port is closed and the
// terminal's settings restored.
int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

int ReadPort(int argc, char** argv, uint16_t comNumber, TAfBaudrate rate, long count, bool acceptWithoutChecksum)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier interrupted(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    TAfComPort port;
    port.setObjectName(QStringLiteral("AfComPort1"));
    port.SetComNumber(comNumber);
    port.SetBaudRate(rate);
    port.SetInBufSize(1024);
    TGgaReader reader;
    reader.SetAcceptWithoutChecksum(acceptWithoutChecksum);
    long printed = 0;
    port.OnDataRecived = [&](QObject*, int) {
        printed += Feed(reader, port.ReadString());
        if (count > 0 && printed >= count)
            app.quit();
    };
    port.OnLineError = [&](QObject*, uint32_t errors) {
        if (errors & CE_IOE) {
            std::fprintf(stderr, "lotvel-nmea: COM%d: the receiver went away\n", int(comNumber));
            app.exit(1);
        }
    };
    try {
        port.Open();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lotvel-nmea: %s\n", e.what());
        return 1;
    }
    const int status = app.exec();
    port.Close();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    size_t chunk = 64;
    bool random = false;
    unsigned seed = 0;
    const char* file = nullptr;
    const char* portName = nullptr;
    long count = 0;
    TAfBaudrate rate = br4800;
    bool baudGiven = false;
    bool acceptWithoutChecksum = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--accept-without-checksum") == 0) {
            acceptWithoutChecksum = true;
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            portName = argv[++i];
        } else if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            try {
                if (!ReceiverBaudRate(rtl::StrToInt(argv[++i]), rate))
                    return Usage();
            } catch (const rtl::EConvertError&) {
                return Usage();
            }
            baudGiven = true;
        } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            try {
                count = rtl::StrToInt(argv[++i]);
            } catch (const rtl::EConvertError&) {
                return Usage();
            }
            if (count < 1)
                return Usage();
        } else if (std::strcmp(argv[i], "--chunk") == 0 && i + 1 < argc) {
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

    if (portName) {
        const uint16_t number = ComNumberOf(portName);
        if (file || !number)
            return Usage();
        return ReadPort(argc, argv, number, rate, count, acceptWithoutChecksum);
    }
    if (count || baudGiven)
        return Usage();

    const int fd = file ? ::open(file, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (fd < 0) {
        std::fprintf(stderr, "lotvel-nmea: cannot read %s\n", file);
        return 1;
    }
    TGgaReader reader;
    reader.SetAcceptWithoutChecksum(acceptWithoutChecksum);
    LineCleaner cleaner;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(1, 100);
    std::vector<char> block(kReadBlock);
    std::string clean;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::fprintf(stderr, "lotvel-nmea: cannot read %s: %s\n", file ? file : "standard input",
                         std::strerror(errno));
            return 1;
        }
        if (n == 0)
            break;
        clean.clear();
        cleaner.Clean(std::string_view(block.data(), size_t(n)), clean);
        for (std::string_view rest(clean); !rest.empty();) {
            const size_t piece = std::min(rest.size(), random ? size(rng) : chunk);
            Feed(reader, rest.substr(0, piece));
            rest.remove_prefix(piece);
        }
        // What this block completed goes out before the next read can wait.
        std::fflush(stdout);
    }
    if (file)
        ::close(fd);
    return 0;
}
