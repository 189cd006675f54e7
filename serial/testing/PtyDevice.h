// A pseudo terminal standing in for a receiver on COM n: the port opens the
// terminal's slave side through the COM mapping (a link comN in a private
// configuration folder), the test plays the receiver on the master side.
#pragma once

#include <string>
#include <string_view>

class PtyDevice {
public:
    // Creates the terminal (raw) and points COM comNumber at it.
    explicit PtyDevice(int comNumber);
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    int ComNumber() const { return comNumber_; }
    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Writes every byte to the port's side.
    void Write(std::string_view bytes);
    // Writes what the terminal takes now; returns the count.
    size_t TryWrite(std::string_view bytes);
    // What the port sent: up to max bytes, waiting at most timeOut ms for
    // the first and for each further one.
    std::string Read(size_t max, int timeOut);

    // The line speed the port set on the terminal (B4800, B9600 ...).
    unsigned Speed() const;

    // The receiver goes away (USB pulled): both sides of the terminal close.
    void Unplug();

    // The configuration folder the COM links live in (XDG_CONFIG_HOME is
    // pointed at it for the whole process).
    static const std::string& ConfigHome();
    // Points COM n at a path (which need not exist).
    static void Link(int comNumber, const std::string& target);
    static void Unlink(int comNumber);

private:
    int comNumber_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};
