/*
 * Provides Windows locks, atomics, events, sleeping and ids on top of the C++ library and Linux
 * calls. A critical section is a recursive mutex built inside the caller's own storage, so it must
 * be initialised before use and deleted after. Events are heap objects behind platform handles:
 * CreateEventA makes one, and the set, reset and wait calls look it up through Event() and then
 * work under the object's own mutex.
 */
#include "platform/sync.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// Valid only between InitializeCriticalSection and DeleteCriticalSection, while a mutex lives in
// the bytes; launder is needed because they are declared as a plain char array.
std::recursive_mutex* Lock(CRITICAL_SECTION* cs) {
    return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage));
}

static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::storage),
              "CRITICAL_SECTION storage holds a recursive mutex");
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION), "CRITICAL_SECTION alignment");

class EventObject final : public platform::KernelObject {
public:
    EventObject(bool manualReset, bool initial) : manual_(manualReset), signaled_(initial) {}
    int Kind() const override { return platform::kKindEvent; }

    // Setting an event that is already signaled adds nothing: two calls with nobody waiting let
    // one auto-reset Wait through, not two.
    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_);
            signaled_ = true;
        }
        if (manual_)
            cv_.notify_all();
        else
            cv_.notify_one();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_);
        signaled_ = false;
    }
    // The state is tested before sleeping, so 0 ms is a plain query. A timeout returns false and
    // leaves the signal alone.
    bool Wait(DWORD ms) {
        std::unique_lock<std::mutex> lock(m_);
        const auto ready = [this] { return signaled_; };
        if (ms == INFINITE)
            cv_.wait(lock, ready);
        else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), ready))
            return false;
        // Cleared under the lock that saw it set, so two waiters cannot both take one signal.
        if (!manual_) signaled_ = false;  // an auto-reset event releases one waiter
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    const bool manual_;
    bool signaled_;
};

// The kind asked for is the one EventObject::Kind() answers, which is what the static_cast relies
// on. Callers treat null as a bad handle.
EventObject* Event(HANDLE h) {
    return static_cast<EventObject*>(platform::HandleObject(h, platform::kKindEvent));
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) { new (cs->storage) std::recursive_mutex(); }

// The mutex must not be held by any thread at this point.
void DeleteCriticalSection(CRITICAL_SECTION* cs) { Lock(cs)->~recursive_mutex(); }

void EnterCriticalSection(CRITICAL_SECTION* cs) { Lock(cs)->lock(); }

// Succeeds again for the thread that already owns the lock; each success needs its own
// LeaveCriticalSection.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return Lock(cs)->try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(CRITICAL_SECTION* cs) { Lock(cs)->unlock(); }

// The __atomic builtins wrap on overflow (no undefined behaviour), as the
// Windows calls do.
LONG InterlockedIncrement(LONG volatile* v) { return __atomic_add_fetch(v, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* v) { return __atomic_sub_fetch(v, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* v, LONG value) {
    return __atomic_exchange_n(v, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* v, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the value found into comparand; on a match comparand
    // already equals it. The false asks for the strong form, which does not fail spuriously.
    __atomic_compare_exchange_n(v, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;  // the value found, whether or not it was replaced
}

// Returns the value before the addition, unlike InterlockedIncrement: adding 3 to 5 returns 5 and
// leaves 8.
LONG InterlockedExchangeAdd(LONG volatile* v, LONG value) {
    return __atomic_fetch_add(v, value, __ATOMIC_SEQ_CST);
}

// Names are not shared between processes; every event is anonymous.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* sa, BOOL manualReset, BOOL initialState, LPCSTR name) {
    (void)sa;
    (void)name;
    HANDLE h = platform::MakeHandle(new EventObject(manualReset != FALSE, initialState != FALSE));
    // Callers may test the last error for an event that already existed, so it is cleared to mark
    // this one as new.
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL SetEvent(HANDLE h) {
    EventObject* e = Event(h);
    if (!e) return FALSE;
    e->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE h) {
    EventObject* e = Event(h);
    if (!e) return FALSE;
    e->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    EventObject* e = Event(h);
    if (!e) return WAIT_FAILED;
    return e->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD GetTickCount() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, which makes the wrap; unsigned subtraction of two readings
    // still gives the right interval across it.
    return static_cast<DWORD>(ms);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after a signal handler has run, hence the loop.
        for (;;) ::pause();
    }
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep stores the time left in ts, so an interrupted sleep resumes with the remainder
    // instead of starting over.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

DWORD GetCurrentThreadId() {
    // The kernel's thread id: 32-bit, stable for the thread's life, unique
    // among the process's live threads. Not cached, so it stays right in a
    // forked child.
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
