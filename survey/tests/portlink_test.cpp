// The port handling the receiver and the echo sounder share, on the real
// port over pseudo terminals: the modem probe, what the device says during
// it, silence, a device pulled out and plugged in again, a busy port.
#include "AfComPort.h"
#include "EventWait.h"
#include "PtyDevice.h"
#include "nmealogs.h"
#include "portlink.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct Heard {
    std::string raw, data;
    int rawClosed = 0, silent = 0, lost = 0, reconnecting = 0, back = 0;
};

std::unique_ptr<TPortLink> Listening(Heard& heard)
{
    auto link = std::make_unique<TPortLink>(std::make_unique<TAfComPort>(), QStringLiteral("эхолот"));
    link->Timer()->setInterval(250);
    link->OnRaw = [&heard](const std::string& bytes, TRawClock::time_point) { heard.raw += bytes; };
    link->OnData = [&heard](const std::string& bytes, TRawClock::time_point) { heard.data += bytes; };
    link->OnRawClosed = [&heard] { ++heard.rawClosed; };
    link->OnSilent = [&heard] { ++heard.silent; };
    link->OnLost = [&heard](bool reconnecting) { ++heard.lost, heard.reconnecting += reconnecting; };
    link->OnBack = [&heard] { ++heard.back; };
    return link;
}

const std::string kDpt = WithChecksum("$SDDPT,12.4,0.5") + "\r\n";
const std::string kGga = WithChecksum("$GPGGA,101011.00,5530.124,N,03730.567,E,1,08,0.9,12.0,M,1.0,M,,") + "\r\n";

}  // namespace

// A modem answers the probe: the link does not read it, and nothing it said
// is a device's record.
TEST(PortLink, AModemIsNotRead)
{
    PtyDevice pty(41);
    Heard heard;
    auto link = Listening(heard);
    QTimer::singleShot(50, [&] {
        if (pty.Read(4, 1000) == "AT\r\n")
            pty.Write("AT\r\r\nOK\r\n");
    });
    EXPECT_EQ(link->Connect("COM41", br4800), TPortLink::Outcome::Modem);
    EXPECT_FALSE(link->Receiving());
    EXPECT_EQ(heard.raw, "");
    EXPECT_EQ(heard.data, "");
}

// What the device says while the probe waits is the device's own: the raw
// record and the reader get it, in order before what follows (a sentence cut
// at its start is the reader's to skip). Silence is told after two quiet ticks; a device pulled out ends
// its unfinished line at once and is waited for; plugged in again on the
// same link it is read without a probe. The same port opened twice is busy,
// said for the device the link is for.
TEST(PortLink, ProbeSilenceUnplugAndBackOverAPseudoTerminal)
{
    auto pty = std::make_unique<PtyDevice>(42);
    Heard heard;
    auto link = Listening(heard);
    QTimer::singleShot(50, [&] { pty->Write(kGga + kDpt.substr(0, 7)); });
    ASSERT_EQ(link->Connect("COM42", br4800), TPortLink::Outcome::Receiving);
    EXPECT_EQ(pty->Read(4, 100), "AT\r\n");
    EXPECT_EQ(heard.raw, kGga + kDpt.substr(0, 7));
    EXPECT_EQ(heard.data, kGga + kDpt.substr(0, 7));
    pty->Write(kDpt.substr(7));
    ASSERT_TRUE(WaitFor([&] { return heard.data == kGga + kDpt; }, 3000)) << heard.data;
    EXPECT_EQ(heard.raw, kGga + kDpt);

    ASSERT_TRUE(WaitFor([&] { return heard.silent > 0; }, 3000));
    EXPECT_GT(link->SilentTicks(), 2);

    Heard other;
    auto second = Listening(other);
    EXPECT_EQ(second->Connect("COM42", br4800), TPortLink::Outcome::OpenFailed);
    EXPECT_EQ(second->FailureText(), QStringLiteral("COM42 Порт занят"));
    EXPECT_EQ(other.raw, "");

    pty->Write(kGga.substr(0, 12));
    ASSERT_TRUE(WaitFor([&] { return heard.raw.size() == kGga.size() + kDpt.size() + 12; }, 3000));
    EXPECT_EQ(heard.rawClosed, 0);
    pty.reset();  // pulled out
    ASSERT_TRUE(WaitFor([&] { return heard.reconnecting > 0; }, 5000));
    EXPECT_EQ(heard.rawClosed, 1);  // the cut line is not left waiting
    EXPECT_TRUE(link->Lost());
    EXPECT_TRUE(link->Receiving());

    pty = std::make_unique<PtyDevice>(42);
    ASSERT_TRUE(WaitFor([&] { return heard.back > 0; }, 5000));
    EXPECT_EQ(pty->Read(4, 300), "");  // no probe: the same device
    pty->Write(kDpt);
    ASSERT_TRUE(WaitFor([&] { return !link->Lost(); }, 3000));
    ASSERT_TRUE(WaitFor([&] { return heard.data == kGga + kDpt + kGga.substr(0, 12) + kDpt; }, 3000)) << heard.data;

    link->Close();
    EXPECT_EQ(heard.rawClosed, 2);
    EXPECT_FALSE(link->Receiving());
}

// A name without a port number opens nothing; a port that is not there is
// said in the device's words.
TEST(PortLink, NoPortAndNoDevice)
{
    Heard heard;
    auto link = Listening(heard);
    EXPECT_EQ(link->Connect(QStringLiteral("нет"), br4800), TPortLink::Outcome::NoPort);
    EXPECT_FALSE(link->Port()->IsOpen());
    PtyDevice::Link(43, "/nonexistent/lotvel-sounder");
    EXPECT_EQ(link->Connect("COM43", br4800), TPortLink::Outcome::OpenFailed);
    EXPECT_TRUE(link->FailureText().contains(QStringLiteral("Подключите эхолот"))) << link->FailureText().toStdString();
    PtyDevice::Unlink(43);
}
