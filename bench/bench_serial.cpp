// The serial port on a pseudo terminal, end to end:
//  - latency from the last byte of a GGA sentence written to the terminal
//    until the survey form's LatitudeText/LongitudeText are set (real port,
//    event thread, hand-over, GGA reader), median and 99th percentile;
//  - CPU of an open, idle port;
//  - a flood of random bytes at full speed: every byte read, in order, and
//    the memory it takes;
//  - reconnection: from a receiver plugged in again behind the port's link
//    until its first bytes are read, over several unplug/plug rounds;
//  - CPU while the port is gone and being retried every second.
// Prints each figure with its goal and the ratio to it.
//
//   bench_serial [sentences (1000)] [idle seconds (10)] [flood seconds (10)]
//                [reconnections (10)]
#include "AfComPort.h"
#include "PtyDevice.h"
#include "Unit4.h"
#include "errorreport.h"
#include "nmealogs.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of the whole process so far, user plus system, in seconds. Seconds and
// microseconds are summed apart and the microseconds divided by a million, so the difference of
// two calls is what all threads spent between them.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory in KiB: the second field of statm counts pages, so it is scaled by the page size
// in KiB; for example, 3000 pages of 4096 bytes give 12 000 KiB. If the file cannot be read,
// resident stays 0.
long RssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Pumps the GUI thread's events until done holds or limitMs has passed. With a done that is always
// false, it just runs events for limitMs. A timeout is not reported, so callers check the state
// themselves or time what they waited.
void Spin(const std::function<bool()>& done, int limitMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Times each GGA sentence from its last byte until the form's latitude text matches. The form owns
// a real port on terminal 1 and probes it before the first sentence.
void Latency(int sentences)
{
    PtyDevice pty(1);
    TForm4 form(std::make_unique<TAfComPort>());
    form.ComboBox1->setEditText("COM1");
    QCoreApplication::processEvents();  // opens and probes (one second)
    pty.Read(4, 2000);
    if (!form.Receiving()) {
        std::printf("latency: the form did not take the port\n");
        return;
    }
    std::vector<double> ms;
    std::mt19937 rng(1);
    for (int i = 0; i < sentences; ++i) {
        char lat[16], lon[16];
        // Random minutes and thousandths make consecutive latitudes seldom repeat, so the wait
        // below is rarely met by the previous sentence's text. The fixed seed gives the same
        // sentences on every run.
        std::snprintf(lat, sizeof lat, "55%02u.%03u", unsigned(rng() % 60), unsigned(rng() % 1000));
        std::snprintf(lon, sizeof lon, "037%02u.%03u", unsigned(rng() % 60), unsigned(rng() % 1000));
        // The time field cycles from 101010 to 101059 as i % 50 runs from 0 to 49.
        const std::string sentence =
            WithChecksum(std::string("$GPGGA,1010") + std::to_string(10 + i % 50) + "," + lat + ",N," + lon +
                         ",E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";
        // The text the form should show for the sentence's first fix, which ends the timed wait.
        const std::string expected = ExpectedFixes(sentence).at(0).latitudeText;
        // The head travels first, as it does on the wire; the clock runs
        // from the last byte.
        pty.Write(std::string_view(sentence).substr(0, sentence.size() - 1));
        // The head must be in the form's sentence buffer before the clock starts, so the timed
        // span holds only the final byte's trip.
        Spin([&] { return !form.SentenceBuffer().empty(); });
        QThread::usleep(2000);  // a byte's time at 4800 baud
        QCoreApplication::processEvents();
        const auto t0 = Clock::now();
        pty.Write("\n");
        Spin([&] { return form.LatitudeText() == expected; });
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // Counted before sorting, against a 50 ms line that is separate from the 5 ms median goal.
    const auto slow = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 50; });
    std::sort(ms.begin(), ms.end());
    std::printf("latency: %ld of %zu above 50 ms\n", long(slow), ms.size());
    // The median is the middle of the sorted times. The 99th percentile index is size*99/100,
    // capped at the last element: for 1000 sentences it is element 990, and for 1 the cap keeps it
    // at 0.
    const double median = ms[ms.size() / 2], p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("latency over %zu GGA sentences: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                ms.size(), median, p99, ms.back());
    std::printf("  goal median <= 5 ms: ratio %.2f\n", median / 5.0);
}

// The whole process's share of a core while port 2 stays open with nothing arriving. The handler
// reads whatever does arrive.
void Idle(int seconds)
{
    PtyDevice pty(2);
    TAfComPort port;
    port.SetComNumber(2);
    port.SetBaudRate(br4800);
    port.OnDataRecived = [&](QObject*, int) { port.ReadString(); };
    port.Open();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    QEventLoop loop;
    // A precise single shot ends the loop after the given seconds. Wall time is still measured, so
    // the share divides by what really passed.
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double percent = 100 * (CpuSeconds() - cpu0) / wall;
    std::printf("idle open port over %.1f s: %.3f %% of one core (whole process, GUI thread included)\n", wall,
                percent);
    std::printf("  goal <= 1 %%: ratio %.3f\n", percent / 1.0);
    port.Close();
}

// A second thread writes random bytes to terminal 3 as fast as they are taken, while the GUI
// thread reads them. Both sides draw from generators seeded 7, so each byte read is checked
// against the byte written at the same position.
void Flood(int seconds)
{
    PtyDevice pty(3);
    TAfComPort port;
    port.SetComNumber(3);
    port.SetBaudRate(br115200);
    std::mt19937 check(7);
    uint64_t received = 0, mismatches = 0;
    port.OnDataRecived = [&](QObject*, int) {
        for (unsigned char c : port.ReadString()) {
            // A lost or repeated byte shifts the reader's generator against the stream, so most
            // later bytes count as mismatches too.
            mismatches += c != static_cast<unsigned char>(check());
            ++received;
        }
    };
    port.Open();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread writer([&] {
        std::mt19937 rng(7);
        std::string chunk(4096, '\0');
        size_t pending = 0;  // bytes of chunk not yet taken
        while (!stop) {
            if (pending == 0) {
                for (char& c : chunk)
                    c = static_cast<char>(rng());
                pending = chunk.size();
            }
            // Writes the chunk's unsent tail. A short write leaves the rest for the next turn, and
            // a fresh chunk is drawn only when pending reaches 0, so the stream follows the
            // generator exactly.
            const size_t n = pty.TryWrite(std::string_view(chunk).substr(chunk.size() - pending));
            pending -= n;
            sent += n;
            // Nothing was taken, so the writer pauses 200 us rather than spinning.
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Memory is sampled after one second, so its difference from the end figure is the growth over
    // the remaining seconds.
    Spin([] { return false; }, 1000);
    const long rssAfterOneSecond = RssKiB();
    Spin([] { return false; }, (seconds - 1) * 1000);
    stop = true;
    writer.join();
    // After the writer stops, reading goes on until every sent byte has arrived or 10 s have
    // passed.
    Spin([&] { return received >= sent; }, 10000);
    const long rssEnd = RssKiB();
    port.Close();
    std::printf("flood over %d s: %llu bytes sent, %llu read (%.0f KiB/s), %llu out of order; RSS %ld KiB after 1 s, "
                "%ld KiB at the end (%+ld KiB)\n",
                seconds, (unsigned long long)sent.load(), (unsigned long long)received,
                double(received) / 1024 / seconds, (unsigned long long)mismatches, rssAfterOneSecond, rssEnd,
                rssEnd - rssAfterOneSecond);
    std::printf("  goal every byte in order: %s\n", received == sent && mismatches == 0 ? "yes" : "NO");
}

// In each round, the terminal on port 4 is dropped and made again, timing from the new terminal's
// first write until the reconnecting port delivers bytes. Afterwards it measures the process's
// share of a core while the port stays gone for idleSeconds.
void Reconnection(int rounds, int idleSeconds)
{
    auto pty = std::make_unique<PtyDevice>(4);
    TAfComPort port;
    port.SetComNumber(4);
    port.SetBaudRate(br4800);
    port.SetReconnect(true);
    std::string received;
    port.OnDataRecived = [&](QObject*, int) { received += port.ReadString(); };
    port.Open();
    std::mt19937 rng(3);
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        // Destroying the terminal is the unplug. The port must report Reconnecting before a new
        // terminal is made, so each timing starts from a lost port.
        pty.reset();  // unplugged
        Spin([&] { return port.Reconnecting(); });
        if (!port.Reconnecting()) {
            std::printf("reconnection: the loss was not noticed\n");
            return;
        }
        // Back at a random moment of the retry second.
        Spin([] { return false; }, 300 + int(rng() % 1000));
        // Cleared before the new terminal, so only bytes read after the plug-in end the wait.
        received.clear();
        pty = std::make_unique<PtyDevice>(4);
        const auto t0 = Clock::now();
        pty->Write("$GPGGA,101010.00,5530.123,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,*6E\r\n");
        // A round that times out still records about 5000 ms, which the max goal then shows.
        Spin([&] { return !received.empty(); }, 5000);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("reconnection over %zu rounds: median %.0f ms, max %.0f ms from plugged in to read\n", ms.size(),
                ms[ms.size() / 2], ms.back());
    std::printf("  goal max <= 1500 ms: ratio %.2f\n", ms.back() / 1500.0);

    // The terminal is dropped for good, and measuring starts only once the port reports that it is
    // retrying.
    pty.reset();
    Spin([&] { return port.Reconnecting(); });
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double percent = 100 * (CpuSeconds() - cpu0) / wall;
    std::printf("port gone and retried over %.1f s: %.3f %% of one core (whole process)\n", wall, percent);
    std::printf("  goal <= 1 %%: ratio %.3f\n", percent / 1.0);
    port.Close();
}

}  // namespace

int main(int argc, char** argv)
{
    // Keeps a platform chosen from outside and otherwise runs offscreen, so the form needs no
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    rtl::Application app(argc, argv);
    const int sentences = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int idle = argc > 2 ? std::atoi(argv[2]) : 10;
    const int flood = argc > 3 ? std::atoi(argv[3]) : 10;
    // Each count is raised to its least usable value. Flood needs at least 2 s, since its first
    // second ends in a memory sample. Reconnection reuses the idle seconds for its gone-port
    // measure.
    Latency(std::max(sentences, 1));
    Idle(std::max(idle, 1));
    Flood(std::max(flood, 2));
    Reconnection(std::max(argc > 4 ? std::atoi(argv[4]) : 10, 1), std::max(idle, 1));
    return 0;
}
