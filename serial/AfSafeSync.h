// GUI-thread hand-over: a worker thread has a registered handler run on the
// GUI thread and waits for it with a time-out; the GUI thread can switch a
// registration off so that a late request returns at once.
//
// One process-wide table of 64 registrations and one hidden object living on
// the thread that made the first registration (the GUI thread). A sender
// queues its request, wakes that object and waits on a condition; on the GUI
// thread the object receives each request as a custom event (type 1281) and
// runs the handler. While the GUI thread waits for a worker to end it keeps
// serving requests (SafeSyncServeUntil), so a sender is never left waiting.
#pragma once

#include <QEvent>
#include <cstdint>
#include <functional>

// The event type of a hand-over request (a valid user event number).
inline constexpr QEvent::Type AF_SAFESYNC_EVENT = QEvent::Type(1281);
inline constexpr int AF_SAFESYNC_SLOTS = 64;

// Called on the GUI thread with the slot's number (1..64).
using TAfSafeSyncHandler = std::function<void(int Slot)>;

// Takes the first free slot, disabled; returns its ID, or 0 when the table
// is full.
uint32_t SafeSyncRegister(TAfSafeSyncHandler Handler);
// Frees the slot of the ID; false when no slot has it.
bool SafeSyncUnregister(uint32_t ID);
// Switches the slot on or off; false when no slot with a handler has the ID.
// Switching off releases every sender waiting on the slot at once, also the
// one whose request the handler is serving right now.
bool SafeSyncEnable(uint32_t ID, bool Enabled);
// Runs the slot's handler on the GUI thread and waits at most TimeOut ms.
// True when the slot still holds its handler and is enabled afterwards
// (whether or not the handler ran in time); false at once for a disabled or
// unknown slot.
bool SafeSyncSend(uint32_t ID, int TimeOut);
// The same, running WhileWaiting on the calling thread every Every ms until
// the handler has run or the time is up (the port times its input meanwhile).
bool SafeSyncSend(uint32_t ID, int TimeOut, const std::function<void()>& WhileWaiting, int Every);

// Runs Proc on the GUI thread and waits for it without time-out (a worker's
// report of its own failure). An exception from Proc is shown there through
// the application's report. Before any registration made the hidden object
// there is no way to the GUI thread: Proc then runs on the caller, and a
// caller other than the GUI thread reports its exception on standard error.
void SafeSyncRun(std::function<void()> Proc);

// For the GUI thread while it waits for a worker to end: serves pending
// requests until Done() holds. On another thread it only waits. Done is
// called with the table locked and must only read a flag.
void SafeSyncServeUntil(const std::function<bool()>& Done);
// Wakes a thread in SafeSyncServeUntil to test its Done again.
void SafeSyncWake();

// True on the thread that owns the hand-over (the GUI thread).
bool SafeSyncIsGuiThread();
