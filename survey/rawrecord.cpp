/*
 * Records raw device bytes as a text file of tagged lines and reads such files back. Each line
 * starts with a tag block "\c:seconds.millis,s:source*XX\". XX is an XOR checksum of the block
 * body; RawTagBlock makes it and ParseRawLine checks it. TRawRecord cuts each source's bytes into
 * lines in Append and queues them under a mutex in Queue. A writer thread in Run swaps the queue
 * out, writes it, and calls fdatasync at most once a second unless Sync, Flush or the destructor
 * asks sooner. Refused writes put the record Behind and are retried; a file no longer at its path
 * stops it for good. TRawLineReader reads 256 KiB at a time and hands out lines.
 */
#include "rawrecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

int HexValue(char c)
{
    // Either case is accepted; -1 for any other character makes ParseRawLine's checksum test fail.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Used for the tag checksum both when writing and when checking.
unsigned Xor(std::string_view text)
{
    unsigned sum = 0;
    for (char c : text)
        sum ^= static_cast<unsigned char>(c);
    return sum;
}

int64_t MillisecondsOf(TRawClock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// "c:" seconds with up to three decimals (more are cut), as milliseconds.
std::optional<int64_t> TagTime(std::string_view value)
{
    // "12.5" gives whole "12" and decimals "5", so ms goes 5, 50, 500 and the result is 12500.
    const size_t point = value.find('.');
    const std::string_view whole = value.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
    // At most 11 digits keeps seconds * 1000 inside int64_t.
    if (whole.empty() || whole.size() > 11)
        return std::nullopt;
    int64_t seconds = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    int64_t ms = 0;
    for (size_t i = 0; i < decimals.size(); ++i) {
        if (decimals[i] < '0' || decimals[i] > '9')
            return std::nullopt;
        // Digits past the third must still be digits but are dropped: "12.34567" gives 12345.
        if (i < 3)
            ms = ms * 10 + (decimals[i] - '0');
    }
    for (size_t i = decimals.size(); i < 3; ++i)
        ms *= 10;
    return seconds * 1000 + ms;
}

std::string ErrorText(int error)
{
    // Errors a surveyor can act on get their own wording; any other takes the system's text.
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "нет места на диске";
    case EACCES:
    case EPERM: return "нет прав на запись";
    case EROFS: return "файловая система только для чтения";
    case EIO: return "ошибка ввода-вывода";
    case EFBIG: return "файл достиг предельного размера";
    default: return std::strerror(error);
    }
}

// The computer's local time of day, as the surveyor's watch shows it.
std::string ClockText(TRawClock::time_point at)
{
    const std::time_t seconds = TRawClock::to_time_t(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    // "%H:%M:%S" needs 9 bytes with its terminator, well within the 16.
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Lines of a queue: each ends in a line feed.
uint64_t LinesIn(std::string_view bytes)
{
    // Every queued line ends in a line feed (Queue adds "\r\n" where the line lacks one), so this
    // counts lines.
    return uint64_t(std::count(bytes.begin(), bytes.end(), '\n'));
}

}  // namespace

std::string TRawRecordState::Text() const
{
    std::string text;
    switch (mode) {
    // Writing has no text of its own; only dropped lines can make a message then.
    case Mode::Writing: break;
    case Mode::Behind:
        text = "Сырая запись отстаёт с " + ClockText(since) + ": " + std::to_string(waitingBytes) +
               " байт ждут записи в памяти (" + why + ")";
        break;
    case Mode::Stopped: text = "Сырая запись остановлена: " + why; break;
    }
    if (droppedLines > 0)
        text += (text.empty() ? "Сырая запись: " : "; ") + std::string("потеряно строк: ") + std::to_string(droppedLines);
    return text;
}

std::string RawTagBlock(TRawClock::time_point at, std::string_view source)
{
    const int64_t ms = MillisecondsOf(at);
    char body[64];
    // 12345 ms since the clock's epoch gives "c:12.345,s:" followed by the source.
    const int n = std::snprintf(body, sizeof body, "c:%lld.%03d,s:", static_cast<long long>(ms / 1000),
                                static_cast<int>(ms % 1000));
    std::string block = "\\";
    block.append(body, size_t(n));
    block.append(source);
    char tail[8];
    // The checksum covers everything after the opening backslash, and is written as two uppercase
    // hex digits before the closing backslash.
    std::snprintf(tail, sizeof tail, "*%02X\\", Xor(std::string_view(block).substr(1)));
    return block + tail;
}

std::string RawRecordPath(const std::string& mapPath, TRawClock::time_point at)
{
    const size_t slash = mapPath.rfind('/');
    const size_t dot = mapPath.rfind('.');
    // Only a dot after the last slash, and not right after it, ends the stem: "/d/survey.sit"
    // gives "/d/survey", while "/d/.map" and "/d.x/map" are kept whole.
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? mapPath.substr(0, dot) : mapPath;
    const std::time_t seconds = TRawClock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[16];
    // The date is the UTC one, so "/d/survey.sit" becomes "/d/survey.<year-month-day>.nmea".
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    return stem + '.' + date + ".nmea";
}

TRawLine ParseRawLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    TRawLine out;
    // A line without a leading backslash is a bare sentence, and kind stays as TRawLine starts it.
    if (line.empty() || line.front() != '\\') {
        out.sentence = line;
        return out;
    }
    // The line stays BrokenTag unless every check below passes.
    out.kind = TRawLine::Kind::BrokenTag;
    const size_t end = line.find('\\', 1);
    if (end == std::string_view::npos)
        return out;
    // The sentence is kept even when the tag turns out broken.
    out.sentence = line.substr(end + 1);
    const std::string_view block = line.substr(1, end - 1);
    const size_t star = block.rfind('*');
    // The star must be followed by exactly two characters, the checksum.
    if (star == std::string_view::npos || block.size() - star != 3)
        return out;
    const int hi = HexValue(block[star + 1]), lo = HexValue(block[star + 2]);
    if (hi < 0 || lo < 0 || Xor(block.substr(0, star)) != unsigned(hi * 16 + lo))
        return out;
    std::optional<int64_t> time;
    std::string_view source;
    std::string_view params = block.substr(0, star);
    // Parameters are comma-separated; others than "c:" and "s:" are skipped, and a later one
    // overrides an earlier one.
    while (!params.empty()) {
        const size_t comma = params.find(',');
        const std::string_view param = params.substr(0, comma);
        if (param.substr(0, 2) == "c:")
            time = TagTime(param.substr(2));
        else if (param.substr(0, 2) == "s:")
            source = param.substr(2);
        params = comma == std::string_view::npos ? std::string_view() : params.substr(comma + 1);
    }
    // A matching checksum without a readable "c:" time still leaves the line BrokenTag.
    if (!time)
        return out;
    out.kind = TRawLine::Kind::Tagged;
    out.timeMs = *time;
    out.source = source;
    return out;
}

// ---------------------------------------------------------------- reading

bool TRawLineReader::Fill()
{
    // After end of file or an error, no further reads are tried.
    if (end_)
        return false;
    if (at_ > 0) {
        // Consumed bytes are dropped first, so the buffer holds only unread ones before it grows.
        buffer_.erase(0, at_);
        at_ = 0;
    }
    const size_t old = buffer_.size();
    buffer_.resize(old + 256 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data() + old, buffer_.size() - old);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            errno_ = errno;
            end_ = true;
            // On a read error the buffer is trimmed back and errno_ tells Next to report Error.
            buffer_.resize(old);
            return false;
        }
        buffer_.resize(old + size_t(n));
        bytesRead_ += uint64_t(n);
        if (n == 0)
            end_ = true;
        // True only when bytes came; n == 0 marks the end.
        return n > 0;
    }
}

TRawLineReader::Result TRawLineReader::Next(std::string_view& line)
{
    bool skipping = false;  // inside a line too long to keep
    for (;;) {
        const size_t lf = buffer_.find('\n', at_);
        if (lf != std::string::npos) {
            std::string_view found(buffer_.data() + at_, lf - at_);
            at_ = lf + 1;
            // A line longer than maxLine_, or the tail of one already being skipped, is consumed
            // and reported as TooLong.
            if (skipping || found.size() > maxLine_)
                return Result::TooLong;
            if (!found.empty() && found.back() == '\r')
                found.remove_suffix(1);
            line = found;
            return Result::Line;
        }
        // Over maxLine_ unread bytes with no line feed: they are thrown away and only the line's
        // end is looked for.
        if (buffer_.size() - at_ > maxLine_) {
            // Drop what was read of the long line, keep looking for its end.
            skipping = true;
            buffer_.clear();
            at_ = 0;
        }
        if (!Fill()) {
            if (errno_)
                return Result::Error;
            // Bytes after the last line feed at end of file form one last line.
            if (at_ < buffer_.size()) {
                // The last line without its line end.
                std::string_view found(buffer_.data() + at_, buffer_.size() - at_);
                at_ = buffer_.size();
                if (skipping || found.size() > maxLine_)
                    return Result::TooLong;
                if (found.back() == '\r')
                    found.remove_suffix(1);
                line = found;
                return Result::Line;
            }
            return skipping ? Result::TooLong : Result::End;
        }
    }
}

// ---------------------------------------------------------------- writing

TRawRecord::TRawRecord(std::string path, std::function<void(const std::string& why)> onFailure,
                       std::function<void(const std::string& what)> onResumed)
    : path_(std::move(path)), onFailure_(std::move(onFailure)), onResumed_(std::move(onResumed))
{
    // Run starts here and uses the members set in the initializer list.
    thread_ = std::thread([this] { Run(); });
}

TRawRecord::~TRawRecord()
{
    {
        // stop_ is set under the mutex so Run's wait predicate cannot miss it; join then waits for
        // Run, which ends only once stop_ is seen.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TRawRecord::Append(std::string_view source, std::string_view bytes, TRawClock::time_point at)
{
    auto it = partial_.find(source);
    if (it == partial_.end())
        it = partial_.emplace(std::string(source), std::string()).first;
    std::string& partial = it->second;  // always shorter than kMaxLine
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        // Example: partial empty and bytes "$A\r\n$B" queue "$A\r\n" unchanged and keep "$B" as
        // partial.
        if (lf != std::string_view::npos && partial.size() + lf + 1 <= kMaxLine) {
            if (partial.empty()) {
                Queue(source, bytes.substr(0, lf + 1), at, false);
            } else {
                partial.append(bytes.substr(0, lf + 1));
                Queue(source, partial, at, false);
                partial.clear();
            }
            bytes.remove_prefix(lf + 1);
            continue;
        }
        // Bytes with no line feed that still fit below kMaxLine wait for the rest of their line.
        if (lf == std::string_view::npos && partial.size() + bytes.size() < kMaxLine) {
            partial.append(bytes);
            return;
        }
        // No line end within kMaxLine: this much goes out as a line of its own.
        const size_t piece = kMaxLine - partial.size();
        partial.append(bytes.substr(0, piece));
        bytes.remove_prefix(piece);
        Queue(source, partial, at, true);
        partial.clear();
    }
}

void TRawRecord::EndOfStream(std::string_view source, TRawClock::time_point at)
{
    const auto it = partial_.find(source);
    if (it == partial_.end() || it->second.empty())
        return;
    // The unfinished line goes out with a line end, so the next bytes of this source start a line
    // of their own.
    Queue(source, it->second, at, true);
    it->second.clear();
}

void TRawRecord::Queue(std::string_view source, std::string_view line, TRawClock::time_point at, bool addLineEnd)
{
    // The tag is built outside the lock, stamped with the time the piece arrived.
    const std::string tag = RawTagBlock(at, source);
    const size_t size = tag.size() + line.size() + (addLineEnd ? 2 : 0);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // The limit counts both the queue and what the writer still holds.
        if (state_.mode == TRawRecordState::Mode::Stopped || queued_.size() + unwritten_ + size > kMaxQueued) {
            // Whole lines are dropped, so what does go in stays whole lines.
            ++state_.droppedLines;
            return;
        }
        // The writer is woken only for the first queued line; with lines already queued it is
        // already due to wake.
        wake = queued_.empty();
        queued_ += tag;
        queued_ += line;
        if (addLineEnd)
            queued_ += "\r\n";
        // Counts queued lines, so Flush can wait for the last line queued before it.
        ++queuedSerial_;
    }
    if (wake)
        wake_.notify_all();
}

void TRawRecord::Sync()
{
    {
        std::lock_guard lock(mutex_);
        // Asks the writer to sync on its next pass, without waiting for it.
        syncAsked_ = true;
    }
    wake_.notify_all();
}

bool TRawRecord::Flush()
{
    std::unique_lock lock(mutex_);
    syncAsked_ = true;
    const uint64_t wanted = queuedSerial_;
    const uint64_t after = passes_;
    wake_.notify_all();
    const auto stopped = [&] { return state_.mode == TRawRecordState::Mode::Stopped; };
    // Returns once the record stopped, the lines queued before the call are synced, or a pass
    // started after the call failed.
    done_.wait(lock, [&] { return stopped() || durableSerial_ >= wanted || failedPass_ > after; });
    return !stopped() && durableSerial_ >= wanted;
}

TRawRecordState TRawRecord::State() const
{
    std::lock_guard lock(mutex_);
    return StateLocked();
}

bool TRawRecord::FileInPlace() const
{
    struct stat st {};
    // Compares the path's current device and inode with those Open saw, so a deleted or replaced
    // file shows as not in place.
    return ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

int TRawRecord::Open(std::string& writing)
{
    // Read as well as append: the last byte tells whether the file ends
    // inside a line.
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    struct stat st {};
    char last = '\n';
    if (fd >= 0 && ::fstat(fd, &st) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_size == 0 || ::pread(fd, &last, 1, st.st_size - 1) >= 0)) {
        if (last != '\n')
            writing.insert(0, "\r\n");
        fd_ = fd;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        return 0;
    }
    // The errno of whichever of open, fstat or pread failed.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    return error;
}

int TRawRecord::WriteOut(std::string& writing)
{
    size_t done = 0;
    int error = 0;
    while (done < writing.size()) {
        const ssize_t n = ::write(fd_, writing.data() + done, writing.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes is taken as a full disk.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += size_t(n);
    }
    // A line cut by a refused write goes on from where it stopped.
    writing.erase(0, done);
    return error;
}

TRawRecordState TRawRecord::StateLocked() const
{
    TRawRecordState state = state_;
    // waitingBytes is filled in only when Behind, from the queue and the writer's held bytes.
    if (state.mode == TRawRecordState::Mode::Behind)
        state.waitingBytes = unwritten_ + queued_.size();
    return state;
}

void TRawRecord::Tell(const std::function<void(const std::string&)>& hook, const std::string& text, uint64_t pass)
{
    // Told before anyone waiting in Flush learns of the pass.
    if (!text.empty() && hook)
        hook(text);
    {
        std::lock_guard lock(mutex_);
        // Pass 0 means no pass failed, as with TellDrops and the closing report.
        if (pass)
            failedPass_ = pass;
    }
    done_.notify_all();
}

void TRawRecord::Behind(const std::string& why, uint64_t pass)
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // The first failure after writing records since and droppedBefore_; a repeat with the same
        // reason tells nothing but still wakes Flush.
        const bool fresh = state_.mode == TRawRecordState::Mode::Writing;
        if (fresh) {
            state_.mode = TRawRecordState::Mode::Behind;
            state_.since = TRawClock::now();
            droppedBefore_ = state_.droppedLines;
        }
        if (fresh || state_.why != why) {
            state_.why = why;
            text = StateLocked().Text();
        }
    }
    Tell(onFailure_, text, pass);
}

void TRawRecord::Caught(uint64_t written)
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // Only a record that was Behind reports its recovery, with the bytes written and the lines
        // dropped while behind.
        if (state_.mode == TRawRecordState::Mode::Behind) {
            text = "Сырая запись снова идёт: дописано " + std::to_string(written) + " байт, ждавших с " +
                   ClockText(state_.since);
            if (const uint64_t dropped = state_.droppedLines - droppedBefore_)
                text += "; потеряно строк: " + std::to_string(dropped);
            state_.mode = TRawRecordState::Mode::Writing;
            state_.why.clear();
            // TellDrops will not report again the drops counted here.
            droppedTold_ = state_.droppedLines;
        }
        // Lines dropped from now on are a loss of their own.
        dropsTold_ = false;
    }
    if (!text.empty() && onResumed_)
        onResumed_(text);
}

void TRawRecord::TellDrops()
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // At most one drop report between two Caught calls, and only when the count changed since
        // the last report.
        if (dropsTold_ || state_.droppedLines == droppedTold_)
            return;
        dropsTold_ = true;
        droppedTold_ = state_.droppedLines;
        text = StateLocked().Text();
    }
    Tell(onFailure_, text, 0);
}

void TRawRecord::Stop(const std::string& why, uint64_t pass)
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        state_.mode = TRawRecordState::Mode::Stopped;
        state_.why = why;
        // Queued lines are counted as dropped, and Queue refuses everything from now on.
        state_.droppedLines += LinesIn(queued_);
        queued_.clear();
        unwritten_ = 0;
        text = StateLocked().Text();
    }
    Tell(onFailure_, text, pass);
}

void TRawRecord::Run()
{
    using Steady = std::chrono::steady_clock;
    auto lastSync = Steady::now();
    bool unsynced = false;
    // The first pass does not wait, so the file opens at once.
    bool first = true;
    std::string writing;  // taken from the queue, not yet in the file
    for (;;) {
        bool stop = false, syncNow = false;
        uint64_t serial = 0, pass = 0;
        {
            std::unique_lock lock(mutex_);
            // Wake for new lines, a sync, the stop, and at least once a
            // second: to make what was written durable, or to try again a
            // file that refused (new lines alone do not hurry that).
            const bool behind = state_.mode != TRawRecordState::Mode::Writing;
            // When behind, new lines alone do not wake the writer; the one-second timeout paces
            // retries.
            if (!first)
                wake_.wait_for(lock, std::chrono::seconds(1),
                               [&] { return stop_ || syncAsked_ || (!behind && !queued_.empty()); });
            first = false;
            // Bytes a refused write left stay first, and newer lines follow them.
            if (writing.empty()) {
                writing.swap(queued_);
            } else {
                writing += queued_;
                queued_.clear();
            }
            // Lets Queue's limit and State count what the writer holds.
            unwritten_ = writing.size();
            serial = queuedSerial_;
            pass = ++passes_;
            stop = stop_;
            // A stop forces a sync of what this pass writes.
            syncNow = syncAsked_ || stop_;
            syncAsked_ = false;
        }
        // Measured before Open, which may put "\r\n" in front.
        const size_t taken = writing.size();
        const int notOpened = fd_ >= 0 ? 0 : Open(writing);
        const int error = notOpened ? notOpened : WriteOut(writing);
        {
            std::lock_guard lock(mutex_);
            unwritten_ = writing.size();
        }
        TellDrops();
        if (error) {
            Behind(notOpened ? "файл не открывается: " + ErrorText(error) : ErrorText(error), pass);
            if (stop)
                break;
            // No sync after a failure; the next pass, at most a second later, retries the same
            // bytes.
            continue;
        }
        // Stays set across passes until a sync succeeds.
        unsynced = unsynced || taken > 0;
        const bool due = Steady::now() - lastSync >= std::chrono::seconds(1);
        if (unsynced && (syncNow || due)) {
            // A file deleted or renamed takes writes that nobody will find.
            if (!FileInPlace()) {
                // Writes to a moved file could not be found, so the record ends; Stop reports it
                // and wakes Flush.
                Stop("файл " + path_ + " удалён или переименован", pass);
                break;
            }
            if (::fdatasync(fd_) != 0) {
                Behind("не записано на диск: " + ErrorText(errno), pass);
                if (stop)
                    break;
                continue;
            }
            lastSync = Steady::now();
            unsynced = false;
        }
        // Written bytes are reported even while the sync is still pending.
        Caught(taken);
        // durableSerial_ advances only when nothing written is still unsynced.
        if (!unsynced) {
            {
                std::lock_guard lock(mutex_);
                durableSerial_ = serial;
            }
            done_.notify_all();
        }
        if (stop)
            break;
    }
    // Bytes are left only when the loop ended on a failed write during a stop.
    if (!writing.empty()) {
        // Closed while the file refused: what waited is lost, and said so.
        const uint64_t lost = LinesIn(writing);
        std::string why;
        {
            std::lock_guard lock(mutex_);
            state_.droppedLines += lost;
            why = state_.why;
        }
        // Pass 0: no Flush is waiting on a pass at the close.
        Tell(onFailure_, "Сырая запись закрыта: не дописано строк: " + std::to_string(lost) + " (" + why + ")", 0);
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // A stopped record waits for its owner's end.
    std::unique_lock lock(mutex_);
    // After Stop the thread waits for stop_, so the destructor's join always finds it ending.
    wake_.wait(lock, [&] { return stop_; });
}
