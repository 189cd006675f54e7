// The raw record of a survey: every line received on the survey's ports,
// exactly as it came, each behind an NMEA 4.10 tag block with its receive
// time (UNIX seconds, milliseconds) and its port:
//
//   \c:1765432101.234,s:COM1*hh\$GPGGA,...*hh<CR><LF>
//
// For the map survey.map the record is survey.YYYY-MM-DD.nmea beside it
// (the UTC date of its first line). It is only ever appended to, so a
// record survives whatever happens to the program; soundings can be rebuilt
// from it (lotvel-map soundings) and it can be played again (lotvel-replay).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

using TRawClock = std::chrono::system_clock;

// The tag block for a line received at `at` on port `source`; the source
// must hold none of "\\,*".
std::string RawTagBlock(TRawClock::time_point at, std::string_view source);

// The record beside the map file `mapPath` for lines from `at` on:
// "dir/name.YYYY-MM-DD.nmea" (the map's name without its extension).
std::string RawRecordPath(const std::string& mapPath, TRawClock::time_point at);

// One line of a raw record.
struct TRawLine {
    enum class Kind {
        Tagged,     // a tag block with a receive time: time, source, sentence
        Untagged,   // no tag block: a plain log line (sentence is the line)
        BrokenTag,  // a tag block that does not read (no end, bad checksum,
                    // no time): sentence is what follows it, if anything
    };
    Kind kind = Kind::Untagged;
    int64_t timeMs = 0;  // receive time, milliseconds since the epoch
    std::string_view source;
    std::string_view sentence;  // without the line end
};

// Reads one line (its line end may be there or not).
TRawLine ParseRawLine(std::string_view line);

// The lines of a file or stream, one at a time, in bounded memory: a line
// longer than `maxLine` bytes is given as too long, without its bytes, and
// the read goes on at the next line.
class TRawLineReader {
public:
    static constexpr size_t kMaxLine = 64 * 1024;
    explicit TRawLineReader(int fd, size_t maxLine = kMaxLine) : fd_(fd), maxLine_(maxLine) {}

    enum class Result { Line, TooLong, End, Error };
    // The next line, without its line end (CR LF or LF).
    Result Next(std::string_view& line);
    // Bytes read so far (for a progress bar).
    uint64_t BytesRead() const { return bytesRead_; }
    int Errno() const { return errno_; }

private:
    bool Fill();
    int fd_;
    size_t maxLine_;
    std::string buffer_;
    size_t at_ = 0;
    bool end_ = false;
    uint64_t bytesRead_ = 0;
    int errno_ = 0;
};

// What a raw record is doing, for the one who shows it.
struct TRawRecordState {
    enum class Mode {
        Writing,  // everything received goes into the file
        Behind,   // the file takes nothing now: what came waits in memory
        Stopped,  // the file is gone: nothing more goes into it
    };
    Mode mode = Mode::Writing;
    std::string why;                 // Behind, Stopped: the system's reason
    uint64_t waitingBytes = 0;       // Behind: received, not yet in the file
    TRawClock::time_point since{};   // Behind: when the file first refused
    uint64_t droppedLines = 0;       // since the record opened: lost because
                                     // more than kMaxQueued waited, or stopped

    // One line for the user: empty while writing without loss.
    std::string Text() const;
};

// Appends to a raw record. The caller's thread only cuts the bytes into
// lines and queues them; a thread of the record's own writes them and makes
// them durable (fdatasync) at least once a second, and at once when asked.
// The file is only ever appended to (its last byte is read, nothing else):
// never rewritten nor truncated. A file that ends in a torn line (a full
// disk, a crash) gets a line end before the first new line, so every line
// written after it is whole.
// When the file refuses a write (no room, a size limit, an I/O error ...)
// the record is behind: what could not be written waits in memory, in
// order, up to kMaxQueued bytes, and goes out once a write succeeds again
// (tried every second), first the rest of a line the refused write cut, so
// the file holds it whole; lines beyond the bound are dropped whole, counted
// and told. A file deleted or renamed stops the record.
// Each turn for the worse is told through `onFailure`, each return to
// writing through `onResumed`, both on the record's thread, in order.
class TRawRecord {
public:
    // Lines longer than this cannot be NMEA: they go out in pieces of this
    // size, each a line of its own, so no stream without line ends holds
    // memory.
    static constexpr size_t kMaxLine = 1024;
    // What may wait for the disk before new lines are dropped.
    static constexpr size_t kMaxQueued = 16 * 1024 * 1024;

    TRawRecord(std::string path, std::function<void(const std::string& why)> onFailure,
               std::function<void(const std::string& what)> onResumed = {});
    ~TRawRecord();  // writes what waits, makes it durable, closes; what the
                    // file still refuses is lost, and told
    TRawRecord(const TRawRecord&) = delete;
    TRawRecord& operator=(const TRawRecord&) = delete;

    const std::string& Path() const { return path_; }

    // The bytes received at `at` on `source` ("COM1"): each line they
    // complete goes into the record with that time.
    void Append(std::string_view source, std::string_view bytes, TRawClock::time_point at);
    // The port closed: a line it left unfinished goes in as it is.
    void EndOfStream(std::string_view source, TRawClock::time_point at);
    // Makes everything appended so far durable soon (recording stopped).
    void Sync();
    // Waits until everything appended so far is written and durable, or a
    // try begun after the call failed (for tests); false unless durable.
    bool Flush();
    TRawRecordState State() const;

private:
    void Run();
    void Queue(std::string_view source, std::string_view line, TRawClock::time_point at, bool addLineEnd);
    // Opens the file; on the way a line end for a torn last line goes to
    // the front of `writing`. 0 or the errno.
    int Open(std::string& writing);
    // Writes `writing` from its start until done or refused; what went out
    // is taken off it. 0 or the errno.
    int WriteOut(std::string& writing);
    TRawRecordState StateLocked() const;
    // Tells `text` (when there is one), then wakes Flush, the failed `pass`
    // (when not 0) known.
    void Tell(const std::function<void(const std::string&)>& hook, const std::string& text, uint64_t pass);
    // The file refused in `pass`: behind, told when that is news.
    void Behind(const std::string& why, uint64_t pass);
    // All taken was written (`written` bytes): writing again if behind.
    void Caught(uint64_t written);
    // Lines dropped since the last word of it are told once.
    void TellDrops();
    void Stop(const std::string& why, uint64_t pass);
    bool FileInPlace() const;

    std::string path_;
    std::function<void(const std::string&)> onFailure_;
    std::function<void(const std::string&)> onResumed_;
    std::map<std::string, std::string, std::less<>> partial_;  // per port, the caller's thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::string queued_;
    uint64_t queuedSerial_ = 0;   // lines queued
    uint64_t durableSerial_ = 0;  // lines written and synced
    uint64_t passes_ = 0;         // writing passes begun
    uint64_t failedPass_ = 0;     // the last pass that failed
    size_t unwritten_ = 0;        // taken by the record's thread, not yet written
    bool syncAsked_ = false;
    bool stop_ = false;
    TRawRecordState state_;
    uint64_t droppedBefore_ = 0;  // droppedLines when the record fell behind
    uint64_t droppedTold_ = 0;    // droppedLines last told
    bool dropsTold_ = false;      // since the record last caught up

    int fd_ = -1;  // the record's thread only
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::thread thread_;
};
