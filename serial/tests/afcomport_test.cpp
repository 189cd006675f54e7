// The port component on pseudo terminals, with its events delivered on the
// GUI thread through the hand-over.
#include "AfComPort.h"
#include "AfSafeSync.h"
#include "EventWait.h"
#include "FakeLineCounters.h"
#include "PtyDevice.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

std::unique_ptr<TAfComPort> MakePort(int comNumber)
{
    auto port = std::make_unique<TAfComPort>();
    port->setObjectName("AfComPort1");
    port->SetComNumber(uint16_t(comNumber));
    port->SetBaudRate(br4800);
    return port;
}

}  // namespace

TEST(AfComPort, DefaultsAndTheirRecord)
{
    TAfComPort port;
    EXPECT_FALSE(port.AutoOpen());
    EXPECT_EQ(port.BaudRate(), br115200);
    EXPECT_EQ(port.ComNumber(), 0);
    EXPECT_EQ(port.Databits(), db8);
    EXPECT_TRUE(port.DTR());
    EXPECT_TRUE(port.RTS());
    EXPECT_EQ(port.EventThreadPriority(), tpNormal);
    EXPECT_EQ(port.WriteThreadPriority(), tpHighest);
    EXPECT_EQ(port.FlowControl(), fwNone);
    EXPECT_EQ(port.InBufSize(), 4096);
    EXPECT_EQ(port.OutBufSize(), 2048);
    EXPECT_EQ(port.Options(), 0);
    EXPECT_EQ(port.Parity(), paNone);
    EXPECT_EQ(port.Stopbits(), sbOne);
    EXPECT_EQ(port.UserBaudRate(), 0);
    EXPECT_EQ(port.XOnChar(), 17);
    EXPECT_EQ(port.XOffChar(), 19);
    EXPECT_EQ(port.XOnLim(), 0);
    EXPECT_EQ(port.XOffLim(), 0);
    EXPECT_NE(port.SyncID(), 0u);
    EXPECT_FALSE(port.IsOpen());

    const TAfDCB& dcb = port.DCB();
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.Flags, 0x1011u);  // binary, DTR enable, RTS enable
}

TEST(AfComPort, TheRecordFollowsTheProperties)
{
    struct Case {
        const char* what;
        std::function<void(TAfComPort&)> set;
        uint32_t flags;
    } cases[] = {
        {"xon/xoff", [](TAfComPort& p) { p.SetFlowControl(fwXOnXOff); }, 0x1311},
        {"rts/cts", [](TAfComPort& p) { p.SetFlowControl(fwRtsCts); }, 0x2015},
        {"dtr/dsr", [](TAfComPort& p) { p.SetFlowControl(fwDtrDsr); }, 0x1029},
        {"options", [](TAfComPort& p) { p.SetOptions(0x1F); }, 0x1011 | 0x02 | 0x40 | 0x80 | 0x400 | 0x800},
        {"lines low, then rebuilt",
         [](TAfComPort& p) {
             p.SetDTR(false);
             p.SetRTS(false);
             p.SetParity(paMark);
         },
         0x0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAfComPort port;
        c.set(port);
        EXPECT_EQ(port.DCB().Flags, c.flags);
    }

    TAfComPort port;
    port.SetDatabits(db5);
    port.SetParity(paSpace);
    port.SetStopbits(sbOneAndHalf);
    port.SetXOnChar(1);
    port.SetXOffChar(2);
    EXPECT_EQ(port.DCB().ByteSize, 5);
    EXPECT_EQ(port.DCB().Parity, SPACEPARITY);
    EXPECT_EQ(port.DCB().StopBits, ONE5STOPBITS);
    EXPECT_EQ(port.DCB().XonChar, 1);
    EXPECT_EQ(port.DCB().XoffChar, 2);
}

TEST(AfComPort, BaudRateAndUserBaudRate)
{
    struct Case {
        TAfBaudrate rate;
        uint32_t bps;
    } cases[] = {{br110, 110},       {br4800, 4800},     {br14400, 14400},   {br56000, 56000},
                 {br115200, 115200}, {br128000, 128000}, {br256000, 256000}};
    TAfComPort port;
    for (const Case& c : cases) {
        port.SetBaudRate(c.rate);
        EXPECT_EQ(port.DCB().BaudRate, c.bps);
    }
    port.SetUserBaudRate(250000);
    EXPECT_EQ(port.BaudRate(), brUser);
    EXPECT_EQ(port.DCB().BaudRate, 250000u);
    port.SetBaudRate(br9600);
    EXPECT_EQ(port.UserBaudRate(), 0);
    EXPECT_EQ(port.DCB().BaudRate, 9600u);
}

TEST(AfComPort, FlowLimits)
{
    TAfComPort port;
    port.SetFlowControl(fwRtsCts);
    EXPECT_EQ(port.XOnLim(), 1024);
    EXPECT_EQ(port.XOffLim(), 3072);
    EXPECT_EQ(port.DCB().XonLim, 1024);
    port.SetXOnLim(100);  // the partner limit follows at once, the record only at the next rebuild
    EXPECT_EQ(port.XOffLim(), 3996);
    EXPECT_EQ(port.DCB().XonLim, 1024);
    port.SetParity(paEven);
    EXPECT_EQ(port.DCB().XonLim, 100);
    EXPECT_EQ(port.DCB().XoffLim, 3996);
    port.SetInBufSize(1000);
    EXPECT_EQ(port.XOnLim(), 250);
    EXPECT_EQ(port.XOffLim(), 750);
    port.SetXOffLim(2000);
    EXPECT_EQ(port.XOnLim(), uint16_t(1000 - 2000));  // 16-bit arithmetic
    port.SetFlowControl(fwNone);
    EXPECT_EQ(port.XOnLim(), 0);
    EXPECT_EQ(port.XOffLim(), 0);
}

TEST(AfComPort, OpenCloseAndTheirEvents)
{
    PtyDevice pty(31);
    auto port = MakePort(31);
    int opens = 0, closes = 0;
    port->OnPortOpen = [&](QObject* sender) {
        EXPECT_EQ(sender, port.get());
        ++opens;
    };
    port->OnPortClose = [&](QObject*) { ++closes; };
    port->Close();  // closed already: still reported
    EXPECT_EQ(closes, 1);
    port->Open();
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(opens, 1);
    port->Open();  // open already: nothing
    EXPECT_EQ(opens, 1);
    port->Close();
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(closes, 2);

    port->SetComNumber(32);  // no such device
    EXPECT_EQ(ErrorOf([&] { port->Open(); }), "Invalid port number (COM32)");
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(opens, 1);
}

TEST(AfComPort, BufferSizesCannotChangeWhileOpen)
{
    PtyDevice pty(33);
    auto port = MakePort(33);
    port->Open();
    EXPECT_EQ(ErrorOf([&] { port->SetInBufSize(1024); }), "AfComPort1 - Port is not closed ");
    EXPECT_EQ(port->InBufSize(), 4096);
    EXPECT_EQ(ErrorOf([&] { port->SetOutBufSize(100); }), "AfComPort1 - Port is not closed ");
    EXPECT_EQ(port->OutBufSize(), 2048);
    port->Close();
    port->SetInBufSize(1024);
    EXPECT_EQ(port->InBufSize(), 1024);
}

TEST(AfComPort, Writing)
{
    PtyDevice pty(34);
    auto port = MakePort(34);
    EXPECT_EQ(ErrorOf([&] { port->WriteString("AT\r"); }), "AfComPort1 - Write data error [requested: 3, free: 0] ");
    port->Open();
    port->WriteString("");  // nothing, no error
    EXPECT_EQ(port->OutBufFree(), 2048);
    const std::string big(3000, 'x');
    EXPECT_EQ(ErrorOf([&] { port->WriteString(big); }),
              "AfComPort1 - Write data error [requested: 3000, free: 2048] ");
    int drained = 0;
    port->OnOutBufFree = [&](QObject*) { ++drained; };
    port->WriteString("AT\r\n");
    EXPECT_EQ(pty.Read(4, 10000), "AT\r\n");
    EXPECT_TRUE(WaitFor([&] { return drained == 1; }));
}

TEST(AfComPort, ReceivedBytesArriveInOrderOnTheGuiThread)
{
    PtyDevice pty(35);
    auto port = MakePort(35);
    std::string received;
    bool offThread = false;
    port->OnDataRecived = [&](QObject* sender, int) {
        offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        received += static_cast<TAfComPort*>(sender)->ReadString();
    };
    port->Open();
    std::string sent;
    for (int i = 0; i < 200; ++i)
        sent += "$GPGGA," + std::to_string(i) + ",5530.123,N,03730.567,E\r\n";
    std::thread writer([&] {
        for (size_t at = 0; at < sent.size(); at += 97)
            pty.Write(std::string_view(sent).substr(at, 97));
    });
    EXPECT_TRUE(WaitFor([&] { return received.size() >= sent.size(); }));
    writer.join();
    EXPECT_EQ(received, sent);
    EXPECT_FALSE(offThread);
}

// Bytes are timed when they arrive, not when the GUI thread reads them: a
// GUI thread busy for 3 s reads two lines that came a second apart meanwhile,
// each with its own time (what depths are paired with positions by).
TEST(AfComPort, BytesKeepTheirArrivalTimesWhileTheGuiThreadIsBusy)
{
    using Clock = std::chrono::system_clock;
    using std::chrono::milliseconds;
    PtyDevice pty(38);
    auto port = MakePort(38);
    std::vector<TAfReceived> received;
    port->OnDataRecived = [&](QObject*, int) {
        for (TAfReceived& piece : port->ReadReceived())
            received.push_back(std::move(piece));
    };
    port->Open();
    const auto t0 = Clock::now();
    pty.Write("$SDDBT,7.8,f,2.4,M,1.3,F*0D\r\n");
    ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
    EXPECT_LT(received.front().at - t0, milliseconds(100));
    received.clear();

    std::thread device([&] {
        std::this_thread::sleep_until(t0 + milliseconds(1000));
        pty.Write("$GPGGA,1\r\n");
        std::this_thread::sleep_until(t0 + milliseconds(2000));
        pty.Write("$GPGGA,2\r\n");
    });
    std::this_thread::sleep_until(t0 + milliseconds(3000));  // the GUI thread busy
    device.join();
    ASSERT_TRUE(WaitFor([&] {
        std::string all;
        for (const TAfReceived& piece : received)
            all += piece.bytes;
        return all == "$GPGGA,1\r\n$GPGGA,2\r\n";
    }));
    ASSERT_EQ(received.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto late = received[size_t(i)].at - (t0 + milliseconds(1000 * (i + 1)));
        EXPECT_GE(late, milliseconds(0));
        EXPECT_LT(late, milliseconds(100));
    }
}

TEST(AfComPort, ACountOfZeroWhenAnEarlierHandlerTookTheBytes)
{
    PtyDevice pty(36);
    auto port = MakePort(36);
    TAfCoreEvent kind = ceOutBufFree;
    std::string early;
    struct Call {
        TAfCoreEvent kind;
        int count;
        std::string read;
    };
    std::vector<Call> calls;
    // OnSyncEvent runs before the dispatch and takes the bytes first.
    port->OnSyncEvent = [&](QObject*, TAfCoreEvent k, uint32_t) {
        kind = k;
        early += port->ReadString();
    };
    port->OnDataRecived = [&](QObject*, int count) { calls.push_back({kind, count, port->ReadString()}); };
    port->Open();
    // Bytes that arrive before the comm wait is armed come through the poll
    // instead (with the poll's count); a byte at a time until a comm event
    // carried one.
    auto commEvents = [&] {
        return std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.kind == ceCommEvent; });
    };
    for (int i = 0; i < 20 && commEvents() == 0; ++i) {
        const size_t before = calls.size();
        pty.Write("$");
        ASSERT_TRUE(WaitFor([&] { return calls.size() > before; }));
        WaitFor([] { return false; }, 50);
    }
    ASSERT_GT(commEvents(), 0);
    for (const Call& c : calls) {
        if (c.kind != ceCommEvent)
            continue;
        EXPECT_EQ(c.count, 0);
        EXPECT_EQ(c.read, "");
    }
    EXPECT_EQ(early, std::string(calls.size(), '$'));
}

TEST(AfComPort, UnreadBytesAreReportedByThePollWithItsCount)
{
    PtyDevice pty(37);
    auto port = MakePort(37);
    std::vector<TAfCoreEvent> kinds;
    std::vector<int> counts;
    port->OnSyncEvent = [&](QObject*, TAfCoreEvent kind, uint32_t) { kinds.push_back(kind); };
    port->OnDataRecived = [&](QObject*, int count) { counts.push_back(count); };  // reads nothing
    port->Open();
    pty.Write("12345");
    // Whether a comm event came first depends on when the bytes arrived; the
    // poll reports them either way, with the count it saw.
    ASSERT_TRUE(WaitFor([&] { return std::count(kinds.begin(), kinds.end(), ceDataAvailable) >= 1; }));
    EXPECT_EQ(counts.back(), 5);
    EXPECT_EQ(port->ReadString(), "12345");
}

TEST(AfComPort, ChangingTheNumberWhileOpenReopensOnTheNewPort)
{
    PtyDevice first(38), second(39);
    auto port = MakePort(38);
    int opens = 0, closes = 0;
    std::string received;
    port->OnPortOpen = [&](QObject*) { ++opens; };
    port->OnPortClose = [&](QObject*) { ++closes; };
    port->OnDataRecived = [&](QObject*, int) { received += port->ReadString(); };
    port->Open();
    first.Write("old");
    port->SetComNumber(39);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(closes, 1);
    second.Write("new");
    ASSERT_TRUE(WaitFor([&] { return received.find("new") != std::string::npos; }));
    EXPECT_EQ(received, "new");  // nothing of the old port after the change
}

TEST(AfComPort, DestroyingAnOpenPortClosesItWithoutOnPortClose)
{
    PtyDevice pty(40);
    int closes = 0;
    {
        auto port = MakePort(40);
        port->OnPortClose = [&](QObject*) { ++closes; };
        port->OnDataRecived = [&](QObject*, int) {};
        port->Open();
        pty.Write("$GPGGA,1\r\n");
        QThread::msleep(20);
    }
    EXPECT_EQ(closes, 0);
    auto again = MakePort(40);
    EXPECT_NO_THROW(again->Open());  // the device was let go
}

TEST(AfComPort, AnUnpluggedReceiverIsReportedOnceAndThePortOpensAgainWhenItIsBack)
{
    auto pty = std::make_unique<PtyDevice>(41);
    auto port = MakePort(41);
    std::vector<uint32_t> lineErrors;
    std::string received;
    port->OnLineError = [&](QObject*, uint32_t errors) { lineErrors.push_back(errors); };
    port->OnDataRecived = [&](QObject*, int) { received += port->ReadString(); };
    port->Open();
    pty->Write("$GP");
    ASSERT_TRUE(WaitFor([&] { return received == "$GP"; }));
    pty.reset();  // pulled out
    ASSERT_TRUE(WaitFor([&] { return !lineErrors.empty(); }));
    EXPECT_EQ(lineErrors[0] & CE_IOE, CE_IOE);
    WaitFor([] { return false; }, 600);  // half a second more: nothing else is reported
    EXPECT_EQ(lineErrors.size(), 1u);
    EXPECT_TRUE(port->IsOpen());

    PtyDevice back(41);
    port->Close();
    port->Open();
    back.Write("GGA");
    EXPECT_TRUE(WaitFor([&] { return received == "$GPGGA"; }));
}

// With reconnection on, the port keeps its number after the device went
// away and opens it again by itself once its link leads to a terminal that
// opens; what the new device sends is read. Close ends the attempts.
TEST(AfComPort, WithReconnectionTheDeviceIsOpenedAgainWhenItIsBack)
{
    auto pty = std::make_unique<PtyDevice>(42);
    auto port = MakePort(42);
    port->SetReconnect(true);
    int lost = 0, back = 0, closed = 0;
    std::vector<uint32_t> lineErrors;
    std::string received;
    port->OnDeviceLost = [&](QObject*) { ++lost; };
    port->OnDeviceBack = [&](QObject*) { ++back; };
    port->OnPortClose = [&](QObject*) { ++closed; };
    port->OnLineError = [&](QObject*, uint32_t errors) { lineErrors.push_back(errors); };
    port->OnDataRecived = [&](QObject*, int) { received += port->ReadString(); };
    port->Open();
    pty->Write("$GP");
    ASSERT_TRUE(WaitFor([&] { return received == "$GP"; }));

    pty.reset();  // pulled out: the link now leads nowhere
    ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
    EXPECT_TRUE(port->Reconnecting());
    EXPECT_FALSE(port->IsOpen());
    ASSERT_FALSE(lineErrors.empty());
    EXPECT_EQ(lineErrors[0] & CE_IOE, CE_IOE);
    WaitFor([] { return false; }, 2500);  // two and a half attempts at nothing
    EXPECT_EQ(back, 0);
    EXPECT_EQ(closed, 0);  // the user closed nothing
    EXPECT_EQ(port->ComNumber(), 42);

    pty = std::make_unique<PtyDevice>(42);  // plugged in again
    pty->Write("GGA");
    ASSERT_TRUE(WaitFor([&] { return received == "$GPGGA"; }, 5000));
    EXPECT_EQ(back, 1);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_FALSE(port->Reconnecting());

    // Lost again and closed while trying: nothing opens behind the user's back.
    pty.reset();
    ASSERT_TRUE(WaitFor([&] { return lost == 2; }));
    port->Close();
    EXPECT_FALSE(port->Reconnecting());
    pty = std::make_unique<PtyDevice>(42);
    WaitFor([] { return false; }, 1500);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(back, 1);
}

// COM1 without its link is /dev/ttyS0, a device most machines have: a
// receiver lost together with its link is waited for on the link, and the
// built-in port is never opened in its place (and reported as the receiver
// back).
TEST(AfComPort, AReceiverLostWithItsLinkIsNotReplacedByTheBuiltInPort)
{
    auto pty = std::make_unique<PtyDevice>(1);
    auto port = MakePort(1);
    port->SetReconnect(true);
    int lost = 0, back = 0;
    std::string received;
    port->OnDeviceLost = [&](QObject*) { ++lost; };
    port->OnDeviceBack = [&](QObject*) { ++back; };
    port->OnDataRecived = [&](QObject*, int) { received += port->ReadString(); };
    port->Open();
    pty->Write("$GP");
    ASSERT_TRUE(WaitFor([&] { return received == "$GP"; }));

    pty.reset();  // pulled out, and the link gone with it
    ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
    WaitFor([] { return false; }, 2500);
    EXPECT_EQ(back, 0);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_TRUE(port->Reconnecting());

    pty = std::make_unique<PtyDevice>(1);  // back behind its link
    pty->Write("GGA");
    ASSERT_TRUE(WaitFor([&] { return received == "$GPGGA"; }, 5000));
    EXPECT_EQ(back, 1);
    port->Close();
}

TEST(AfComPort, ErrorsOnTheEventThreadAreShownOnTheGuiThread)
{
    PtyDevice pty(42);
    auto port = MakePort(42);
    QStringList shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->accept();
        }
    });
    watcher.start(10);
    std::atomic<bool> failOnce{true};
    port->OnNonSyncEvent = [&](QObject*, TAfCoreEvent kind, uint32_t) {
        EXPECT_NE(QThread::currentThread(), QCoreApplication::instance()->thread());
        if (kind != ceOutBufFree && failOnce.exchange(false))
            throw rtl::Exception("receiver handler failed");
    };
    port->Open();
    pty.Write("x");
    EXPECT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown.value(0), "receiver handler failed");
    port->Close();
}

// Closing while the event thread waits in a hand-over, and closing from
// inside a data handler, many times over: Close must never wait for the
// hand-over's time-out, let alone for ever.
TEST(AfComPort, ClosingDuringHandOversNeverDeadlocks)
{
    PtyDevice pty(43);
    auto port = MakePort(43);
    bool closeInHandler = false;
    int handled = 0, closedInHandler = 0;
    qint64 closing = 0;
    port->OnDataRecived = [&](QObject*, int) {
        ++handled;
        port->ReadString();
        if (closeInHandler && port->IsOpen()) {
            // The event thread waits in this very hand-over.
            QElapsedTimer c;
            c.start();
            port->Close();
            closing = std::max(closing, c.elapsed());
            ++closedInHandler;
        }
    };
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        const std::string sentence = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
        while (!stop) {
            pty.TryWrite(sentence);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::mt19937 rng(7);
    QElapsedTimer clock;
    clock.start();
    const int rounds = 150;
    for (int i = 0; i < rounds; ++i) {
        closeInHandler = i % 3 == 2;
        port->Open();
        ASSERT_TRUE(port->IsOpen());
        // Let the event thread post a hand-over and wait in it.
        QThread::msleep(rng() % 8);
        if (i % 2)
            QCoreApplication::processEvents();
        QElapsedTimer c;
        c.start();
        port->Close();
        closing = std::max(closing, c.elapsed());
        ASSERT_FALSE(port->IsOpen());
    }
    stop = true;
    receiver.join();
    EXPECT_GT(handled, 0);
    EXPECT_GT(closedInHandler, 0);
    // A close that had to sit out a hand-over's 2000 ms would show here.
    EXPECT_LT(closing, 1900) << "slowest close in ms";
    RecordProperty("slowest_close_ms", int(closing));
}

// A pseudo terminal carries 8 data bits without parity only, so it refuses
// 7 data bits as a hardware port refuses what it cannot do.
TEST(AfComPort, ARebuildTheDeviceRefusesLeavesTheRecordMirroringTheDevice)
{
    PtyDevice pty(44);
    auto port = MakePort(44);
    std::string received;
    port->OnDataRecived = [&](QObject*, int) { received += port->ReadString(); };
    port->Open();
    EXPECT_EQ(ErrorOf([&] { port->SetDatabits(db7); }), "Error setting parameters from DCB");
    EXPECT_EQ(port->Databits(), db7);     // the property keeps its new value
    EXPECT_EQ(port->DCB().ByteSize, 8);   // the record is the device's
    EXPECT_EQ(port->DCB().BaudRate, 4800u);
    EXPECT_TRUE(port->IsOpen());
    pty.Write("still here");
    EXPECT_TRUE(WaitFor([&] { return received == "still here"; }));
}

// A framing, parity or overrun error counted as its byte arrives: the data
// handler's reads take the status first, yet OnLineError hears of it; also
// while a receiver keeps sending.
TEST(AfComPort, LineErrorsThatComeWithDataReachOnLineError)
{
    PtyDevice pty(45);
    FakeLineCounters counters(pty);
    auto port = MakePort(45);
    std::vector<uint32_t> lineErrors;
    std::string received;
    port->OnLineError = [&](QObject*, uint32_t errors) { lineErrors.push_back(errors); };
    port->OnDataRecived = [&](QObject*, int) { received += port->ReadString(); };
    port->Open();
    const std::string sentence = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    for (const uint32_t error : {CE_FRAME, CE_RXPARITY, CE_OVERRUN}) {
        SCOPED_TRACE(error);
        lineErrors.clear();
        counters.Count(error);
        pty.Write(sentence);
        ASSERT_TRUE(WaitFor([&] { return !lineErrors.empty(); }, 3000)) << "OnLineError did not come";
        EXPECT_EQ(lineErrors[0], error);
        WaitFor([] { return false; }, 300);
        EXPECT_EQ(lineErrors.size(), 1u);  // once
    }

    lineErrors.clear();
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop) {
            pty.TryWrite(sentence);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    WaitFor([] { return false; }, 300);
    counters.Count(CE_FRAME);
    const bool heard = WaitFor([&] { return !lineErrors.empty(); }, 3000);
    stop = true;
    receiver.join();
    EXPECT_TRUE(heard) << "OnLineError did not come while the receiver kept sending";
    EXPECT_EQ(lineErrors.empty() ? 0u : lineErrors[0], CE_FRAME);
    EXPECT_GT(received.size(), 20 * sentence.size());
}

// The GUI thread is busy for five seconds (no events served): the hand-over
// of the first event times out and the next events come meanwhile. Each is
// delivered once, in the order they happened.
TEST(AfComPort, EventsAfterATimedOutHandOverAreNeitherLostNorDoubled)
{
    PtyDevice pty(46);
    auto port = MakePort(46);
    struct Delivered {
        TAfCoreEvent kind;
        uint32_t data;
    };
    std::vector<Delivered> delivered;
    port->OnSyncEvent = [&](QObject*, TAfCoreEvent kind, uint32_t data) { delivered.push_back({kind, data}); };
    port->OnDataRecived = [&](QObject*, int) {};  // reads nothing: the poll reports the bytes again
    port->Open();
    std::thread receiver([&] {
        // While the drained-queue report waits for the busy GUI thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pty.Write("12345");
    });
    port->WriteString("AT\r\n");
    QThread::sleep(5);  // busy: nothing is served
    receiver.join();
    WaitFor([] { return false; }, 500);
    port->Close();
    ASSERT_GE(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].kind, ceOutBufFree);  // the one whose hand-over timed out
    EXPECT_TRUE(delivered[1].kind == ceCommEvent || delivered[1].kind == ceDataAvailable) << int(delivered[1].kind);
    EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(),
                            [](const Delivered& d) { return d.kind == ceOutBufFree; }),
              1);
    EXPECT_EQ(pty.Read(4, 1000), "AT\r\n");
}

// The queue of events in hand-over: in order, one per delivery; at its bound
// input and line events fold into the newest, so the order stays and
// nothing the handlers report is lost; what cannot fold is refused.
TEST(AfComPort, PendingEventsKeepTheirOrderAndFoldAtTheBound)
{
    TAfPendingEvents q;
    TAfPendingEvents::Event e;
    EXPECT_FALSE(q.Pop(e));
    for (uint32_t i = 0; i < TAfPendingEvents::kBound; ++i)
        ASSERT_TRUE(q.Push({i % 2 ? ceDataAvailable : ceCommEvent, i % 2 ? i : EV_RXCHAR, nullptr}));
    EXPECT_EQ(q.Size(), TAfPendingEvents::kBound);
    // The newest is a data report (63 bytes): a line error folds into it.
    EXPECT_TRUE(q.Push({ceCommEvent, EV_ERR, nullptr}));
    EXPECT_TRUE(q.Push({ceDataAvailable, 70, nullptr}));
    EXPECT_EQ(q.Size(), TAfPendingEvents::kBound);
    EXPECT_FALSE(q.Push({ceOutBufFree, 0, nullptr}));  // behind an input event: refused
    EXPECT_FALSE(q.Push({ceException, 0, std::make_exception_ptr(rtl::Exception("x"))}));
    for (uint32_t i = 0; i + 1 < TAfPendingEvents::kBound; ++i) {
        ASSERT_TRUE(q.Pop(e));
        EXPECT_EQ(e.kind, i % 2 ? ceDataAvailable : ceCommEvent) << i;
        EXPECT_EQ(e.data, i % 2 ? i : EV_RXCHAR) << i;
    }
    ASSERT_TRUE(q.Pop(e));
    EXPECT_EQ(e.kind, ceCommEvent);
    EXPECT_EQ(e.data, EV_RXCHAR | EV_ERR);
    EXPECT_FALSE(q.Pop(e));

    for (size_t i = 0; i < TAfPendingEvents::kBound; ++i)
        q.Push({ceOutBufFree, 0, nullptr});
    EXPECT_TRUE(q.Push({ceOutBufFree, 0, nullptr}));  // says nothing new
    EXPECT_EQ(q.Size(), TAfPendingEvents::kBound);
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);
}
