#include "AfSafeSync.h"

#include "rtl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// Runs the GUI loop until the future is ready (generous limit).
template <class T>
T Await(std::future<T>& f)
{
    QElapsedTimer clock;
    clock.start();
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return f.get();
}

struct Registration {
    explicit Registration(TAfSafeSyncHandler h) : id(SafeSyncRegister(std::move(h))) {}
    ~Registration() { SafeSyncUnregister(id); }
    uint32_t id;
};

}  // namespace

TEST(AfSafeSync, RunsTheHandlerOnTheGuiThreadWhileTheSenderWaits)
{
    std::atomic<int> calls{0};
    QThread* handlerThread = nullptr;
    int slot = 0;
    Registration r([&](int s) {
        handlerThread = QThread::currentThread();
        slot = s;
        ++calls;
    });
    ASSERT_NE(r.id, 0u);
    EXPECT_FALSE(SafeSyncSend(r.id, 2000));  // registered disabled: nothing is sent
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(SafeSyncEnable(r.id, true));

    auto sent = std::async(std::launch::async, [&] {
        const bool ok = SafeSyncSend(r.id, 10000);
        return std::make_pair(ok, calls.load());  // the handler ran before the send returned
    });
    const auto [ok, callsSeen] = Await(sent);
    EXPECT_TRUE(ok);
    EXPECT_EQ(callsSeen, 1);
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    EXPECT_GE(slot, 1);
    EXPECT_LE(slot, AF_SAFESYNC_SLOTS);
}

TEST(AfSafeSync, ADisabledSlotReturnsFalseWithoutSending)
{
    std::atomic<int> calls{0};
    Registration r([&](int) { ++calls; });
    ASSERT_TRUE(SafeSyncEnable(r.id, true));
    ASSERT_TRUE(SafeSyncEnable(r.id, false));
    auto sent = std::async(std::launch::async, [&] { return SafeSyncSend(r.id, 10000); });
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);  // no GUI loop needed
    EXPECT_FALSE(sent.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(AfSafeSync, SlotsAndIds)
{
    std::vector<uint32_t> ids;
    for (;;) {
        const uint32_t id = SafeSyncRegister([](int) {});
        if (id == 0)
            break;
        ids.push_back(id);
        ASSERT_LE(ids.size(), size_t(AF_SAFESYNC_SLOTS));
    }
    EXPECT_EQ(ids.size(), size_t(AF_SAFESYNC_SLOTS));  // the 65th gets 0 (no other test holds a slot now)
    EXPECT_FALSE(SafeSyncEnable(0, true));
    EXPECT_FALSE(SafeSyncSend(0, 10));

    const uint32_t freed = ids.back();
    ASSERT_TRUE(SafeSyncUnregister(freed));
    EXPECT_FALSE(SafeSyncUnregister(freed));
    EXPECT_FALSE(SafeSyncEnable(freed, true));
    const uint32_t again = SafeSyncRegister([](int) {});
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, freed);  // a new ID from the counter, not the old one
    ids.back() = again;
    for (uint32_t id : ids)
        EXPECT_TRUE(SafeSyncUnregister(id));
}

TEST(AfSafeSync, AHandlerThatUnregistersItsOwnSlotMakesTheSendFalse)
{
    uint32_t id = 0;
    id = SafeSyncRegister([&](int) { SafeSyncUnregister(id); });
    ASSERT_TRUE(SafeSyncEnable(id, true));
    auto sent = std::async(std::launch::async, [&] { return SafeSyncSend(id, 10000); });
    EXPECT_FALSE(Await(sent));
}

TEST(AfSafeSync, ASendGivesUpAfterItsTimeOutAndTheHandlerMayStillRunLater)
{
    std::atomic<int> calls{0};
    Registration r([&](int) { ++calls; });
    ASSERT_TRUE(SafeSyncEnable(r.id, true));
    // The GUI thread is busy (not serving) for the whole send.
    auto sent = std::async(std::launch::async, [&] { return SafeSyncSend(r.id, 100); });
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(sent.get());  // the slot still holds its handler and is enabled
    EXPECT_EQ(calls, 0);
    QElapsedTimer clock;
    clock.start();
    while (calls == 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(calls, 1);
}

TEST(AfSafeSync, DisablingReleasesAWaitingSenderAtOnce)
{
    Registration r([](int) {});
    ASSERT_TRUE(SafeSyncEnable(r.id, true));
    auto sent = std::async(std::launch::async, [&] { return SafeSyncSend(r.id, 60000); });
    // Not serving: the sender waits until the slot is switched off.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SafeSyncEnable(r.id, false);
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(sent.get());
}

// A handler that switches its own slot off and then waits for the sender's
// thread to end (a port closed from its data handler joins its event
// thread): the sender is let go at once, not after its time-out.
TEST(AfSafeSync, AHandlerThatSwitchesItsSlotOffReleasesItsOwnSender)
{
    std::atomic<bool> finished{false};
    qint64 waited = -1;
    uint32_t id = 0;
    id = SafeSyncRegister([&](int) {
        SafeSyncEnable(id, false);
        QElapsedTimer clock;
        clock.start();
        SafeSyncServeUntil([&] { return finished.load(); });
        waited = clock.elapsed();
    });
    ASSERT_TRUE(SafeSyncEnable(id, true));
    std::thread worker([&] {
        EXPECT_FALSE(SafeSyncSend(id, 5000));
        finished = true;
        SafeSyncWake();
    });
    SafeSyncServeUntil([&] { return finished.load(); });
    worker.join();
    SafeSyncUnregister(id);
    EXPECT_GE(waited, 0) << "the handler did not run";
    EXPECT_LT(waited, 4000) << "the sender sat out its time-out (ms)";
}

TEST(AfSafeSync, WaitingForAWorkerKeepsServingItsHandOvers)
{
    std::atomic<int> calls{0};
    Registration r([&](int) { ++calls; });
    ASSERT_TRUE(SafeSyncEnable(r.id, true));
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            SafeSyncSend(r.id, 60000);
        finished = true;
        SafeSyncWake();
    });
    SafeSyncServeUntil([&] { return finished.load(); });  // no event loop runs here
    worker.join();
    EXPECT_EQ(calls, 20);
}

TEST(AfSafeSync, HandlerErrorsAreShownOnTheGuiThreadAndTheSilentAbortIsNot)
{
    int boxes = 0;
    QString text;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            text = box->text();
            box->accept();
        }
    });
    watcher.start(10);

    bool abort = true;
    Registration r([&](int) {
        if (abort)
            throw rtl::EAbort();
        throw rtl::Exception("handler failed");
    });
    ASSERT_TRUE(SafeSyncEnable(r.id, true));
    auto first = std::async(std::launch::async, [&] { return SafeSyncSend(r.id, 10000); });
    EXPECT_TRUE(Await(first));  // the sender never sees the handler's exception
    EXPECT_EQ(boxes, 0);
    abort = false;
    auto second = std::async(std::launch::async, [&] { return SafeSyncSend(r.id, 60000); });
    EXPECT_TRUE(Await(second));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(text, "handler failed");
}
