#include "AfSafeSync.h"

#include "rtl.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <sys/eventfd.h>
#include <unistd.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Request {
    uint32_t id = 0;               // the slot's ID, or 0 for a procedure
    std::function<void()> proc;
    bool taken = false;            // served, or released by a disable
    bool done = false;             // the sender may go on
    std::condition_variable finished;
};
using RequestPtr = std::shared_ptr<Request>;

struct Slot {
    bool enabled = false;
    TAfSafeSyncHandler handler;
    uint32_t id = 0;
};

class SyncEvent : public QEvent {
public:
    explicit SyncEvent(RequestPtr r) : QEvent(AF_SAFESYNC_EVENT), request(std::move(r)) {}
    RequestPtr request;
};

void Serve(const RequestPtr& request);

void ServePending();

// The hidden object on the GUI thread: its event handler plays the window
// procedure. Workers do not post Qt events to it (their memory would pass
// between threads behind Qt's back); they queue the request and ring a
// wake-up descriptor that the object watches, and the object then sends
// itself one event per request, on its own thread.
class SyncObject : public QObject {
public:
    SyncObject() : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), notifier(wakeFd, QSocketNotifier::Read, this)
    {
        connect(&notifier, &QSocketNotifier::activated, this, [this] {
            uint64_t value;
            [[maybe_unused]] auto n = ::read(wakeFd, &value, sizeof value);
            ServePending();
        });
    }
    ~SyncObject() override { ::close(wakeFd); }

    void Ring()
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    bool event(QEvent* e) override
    {
        if (e->type() != AF_SAFESYNC_EVENT)
            return QObject::event(e);
        Serve(static_cast<SyncEvent*>(e)->request);
        return true;
    }

    const int wakeFd;
    QSocketNotifier notifier;
};

struct Table {
    std::mutex mutex;
    std::unique_ptr<std::array<Slot, AF_SAFESYNC_SLOTS>> entries;
    std::unique_ptr<SyncObject> window;
    uint32_t nextId = 0;
    std::deque<RequestPtr> pending;   // posted, not yet served
    std::vector<RequestPtr> serving;  // handlers running now (nested ones too)
    std::condition_variable wake;     // new request, or a worker ended

    Slot* Find(uint32_t id)
    {
        if (!entries || id == 0)
            return nullptr;
        for (Slot& s : *entries)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    int Number(const Slot* s) const { return int(s - entries->data()) + 1; }

    void Finish(const RequestPtr& r)
    {
        r->taken = true;
        r->done = true;
        r->finished.notify_all();
        std::erase(pending, r);
    }

    ~Table() { window.reset(); }
};

Table& TheTable()
{
    static Table table;
    return table;
}

bool OnGuiThread(const Table& t)
{
    return t.window && t.window->thread() == QThread::currentThread();
}

bool OnApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

void Serve(const RequestPtr& request)
{
    Table& t = TheTable();
    std::unique_lock lock(t.mutex);
    if (request->taken)
        return;
    request->taken = true;
    std::erase(t.pending, request);

    std::function<void()> call;
    if (request->proc) {
        call = request->proc;
    } else if (Slot* s = t.Find(request->id); s && s->enabled && s->handler) {
        call = [handler = s->handler, n = t.Number(s)] { handler(n); };
    }
    if (call) {
        // Unlocked, so that the handler may enable or unregister entries and
        // senders never block the GUI thread on the table.
        t.serving.push_back(request);
        lock.unlock();
        try {
            call();
        } catch (...) {
            rtl::ReportCurrentException();  // the application's report, on the GUI thread
        }
        lock.lock();
        std::erase(t.serving, request);
    }
    t.Finish(request);
}

void Post(Table& t, const RequestPtr& r)
{
    t.pending.push_back(r);
    t.wake.notify_all();
    t.window->Ring();
}

// On the GUI thread: one hand-over event per queued request.
void ServePending()
{
    Table& t = TheTable();
    for (;;) {
        RequestPtr r;
        {
            std::lock_guard lock(t.mutex);
            if (t.pending.empty() || !t.window)
                return;
            r = t.pending.front();
        }
        SyncEvent e(r);
        QCoreApplication::sendEvent(t.window.get(), &e);
    }
}

// The hidden object lives as long as the application object: it watches a
// descriptor through the GUI thread's event dispatcher.
void DestroyWindow()
{
    Table& t = TheTable();
    std::unique_ptr<SyncObject> window;
    std::lock_guard lock(t.mutex);
    window = std::move(t.window);
    // Nobody will serve what is still queued: let the senders go.
    const auto waiting = t.pending;
    for (const RequestPtr& r : waiting)
        t.Finish(r);
}

}  // namespace

uint32_t SafeSyncRegister(TAfSafeSyncHandler Handler)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    if (!t.entries)
        t.entries = std::make_unique<std::array<Slot, AF_SAFESYNC_SLOTS>>();
    if (!t.window && QCoreApplication::instance()) {
        t.window = std::make_unique<SyncObject>();
        t.window->setObjectName(QStringLiteral("AfSafeSyncObjWnd"));
        qAddPostRoutine(DestroyWindow);
    }
    for (Slot& s : *t.entries) {
        if (s.handler)
            continue;
        if (++t.nextId == 0)
            ++t.nextId;
        s.enabled = false;
        s.handler = Handler ? std::move(Handler) : [](int) {};
        s.id = t.nextId;
        return s.id;
    }
    return 0;
}

bool SafeSyncUnregister(uint32_t ID)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Slot* s = t.Find(ID);
    if (!s)
        return false;
    *s = Slot{};
    return true;
}

bool SafeSyncEnable(uint32_t ID, bool Enabled)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Slot* s = t.Find(ID);
    if (!s || !s->handler)
        return false;
    s->enabled = Enabled;
    if (!Enabled) {
        // A sender waiting on this slot would get false anyway; let it go now
        // rather than when the GUI thread comes round to its request. That
        // includes the sender whose handler is running: a handler that
        // switches its own slot off (a port closed from its data handler)
        // then waits for that sender's thread to end.
        const auto waiting = t.pending;
        for (const RequestPtr& r : waiting)
            if (r->id == ID)
                t.Finish(r);
        for (const RequestPtr& r : t.serving)
            if (r->id == ID)
                t.Finish(r);
    }
    return true;
}

bool SafeSyncSend(uint32_t ID, int TimeOut)
{
    return SafeSyncSend(ID, TimeOut, {}, TimeOut);
}

bool SafeSyncSend(uint32_t ID, int TimeOut, const std::function<void()>& WhileWaiting, int Every)
{
    Table& t = TheTable();
    std::unique_lock lock(t.mutex);
    Slot* s = t.Find(ID);
    if (!s || !s->handler || !s->enabled)
        return false;

    auto request = std::make_shared<Request>();
    request->id = ID;
    if (OnGuiThread(t)) {
        lock.unlock();
        Serve(request);
        lock.lock();
    } else if (t.window) {
        Post(t, request);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeOut, 0));
        const auto every = std::chrono::milliseconds(std::max(Every, 1));
        while (!request->finished.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + every),
                                             [&] { return request->done; }) &&
               std::chrono::steady_clock::now() < deadline) {
            if (WhileWaiting) {
                lock.unlock();
                WhileWaiting();
                lock.lock();
            }
        }
    }
    s = t.Find(ID);
    return s && s->handler && s->enabled;
}

void SafeSyncRun(std::function<void()> Proc)
{
    Table& t = TheTable();
    std::unique_lock lock(t.mutex);
    if (!t.window || OnGuiThread(t)) {
        // Nothing reaches the GUI thread yet, or this is it: Proc runs here. A
        // failure is shown only on the GUI thread; a worker never touches the
        // GUI, it writes the message to standard error.
        const bool gui = t.window || OnApplicationThread();
        lock.unlock();
        try {
            Proc();
        } catch (...) {
            if (gui)
                rtl::ReportCurrentException();
            else
                rtl::PrintCurrentException();
        }
        return;
    }
    auto request = std::make_shared<Request>();
    request->proc = std::move(Proc);
    Post(t, request);
    request->finished.wait(lock, [&] { return request->done; });
}

void SafeSyncServeUntil(const std::function<bool()>& Done)
{
    Table& t = TheTable();
    std::unique_lock lock(t.mutex);
    const bool serve = OnGuiThread(t);
    while (!Done()) {
        if (serve && !t.pending.empty()) {
            RequestPtr r = t.pending.front();
            lock.unlock();
            Serve(r);
            lock.lock();
            continue;
        }
        // The time-out is only a safety net: a worker wakes us as it ends.
        t.wake.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void SafeSyncWake()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.wake.notify_all();
}

bool SafeSyncIsGuiThread()
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    return OnGuiThread(t);
}
