/*
 * Holds the Windows-style synchronization calls to the behavior callers expect: reentrant critical
 * sections, atomic arithmetic, events that do or do not reset themselves, and ticks and ids. Each
 * test creates its own objects and joins its threads before reading plain results they wrote.
 * Contention is checked through exact totals, and waits through a lower bound one millisecond
 * under the request, since tick readings are whole milliseconds.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace {

TEST(SyncTest, CriticalSectionsAreReentrant) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner may enter again
    // The probe needs its own thread because the owner's attempt would succeed by reentrancy. It
    // leaves on that same thread, or the lock would stay held after the thread ends.
    const auto otherCanEnter = [&] {
        BOOL got = FALSE;
        std::thread t([&] {
            got = TryEnterCriticalSection(&cs);
            if (got) LeaveCriticalSection(&cs);
        });
        t.join();
        return got != FALSE;
    };
    EXPECT_FALSE(otherCanEnter());
    // The successful try counted as an entry, so the depth is 3 here and two leaves bring it to 1.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(otherCanEnter());  // still held once
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(otherCanEnter());
    DeleteCriticalSection(&cs);
}

TEST(SyncTest, CriticalSectionExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;  // plain: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&cs);
                // The nested entry checks that the inner leave only lowers the depth. A lost
                // increment would leave the total under 4 * 20000.
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);
}

TEST(SyncTest, InterlockedResults) {
    LONG volatile v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    // The new value comes before the comparand, and the result is the old value either way: 7 does
    // not match 9, so 1 is not stored.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 9);  // no match: unchanged
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
    EXPECT_EQ(v, 11);
    v = INT_MAX;  // wraps as the Windows calls do
    EXPECT_EQ(InterlockedIncrement(&v), INT_MIN);
    EXPECT_EQ(InterlockedDecrement(&v), INT_MAX);

    LONG volatile shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                // Each round adds 1 + 2 - 1 = 2, so any lost update shows in the total.
                InterlockedIncrement(&shared);
                InterlockedExchangeAdd(&shared, 2);
                InterlockedDecrement(&shared);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared, 8 * 50000 * 2);
}

TEST(SyncTest, ManualAndAutoResetEvents) {
    // The second argument selects manual reset and the third the initial state, so this event
    // starts unset and the next one set.
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoEv = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(autoEv, nullptr);

    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);  // stays set
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);  // initially set
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);   // released one waiter and reset
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(autoEv, 60), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - start, 59u);

    // A waiter on another thread is woken.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObject(autoEv, INFINITE); });
    // The pause lets the waiter block first, but the result does not depend on it: an auto-reset
    // event set early stays set until a wait consumes it.
    Sleep(20);
    EXPECT_TRUE(SetEvent(autoEv));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);

    // All waiters of a manual event wake.
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // The time limit turns a missed wake into a low count instead of a hang.
            if (WaitForSingleObject(manual, 5000) == WAIT_OBJECT_0) ++woken;
        });
    Sleep(20);
    SetEvent(manual);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);

    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(autoEv));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(manual));
}

TEST(SyncTest, TicksThreadsAndProcess) {
    const DWORD t0 = GetTickCount();
    Sleep(50);
    const DWORD t1 = GetTickCount();
    EXPECT_GE(t1 - t0, 49u);
    // A generous ceiling that still catches wrong units: 50 ms counted in microseconds would read
    // about 50000.
    EXPECT_LT(t1 - t0, 5000u);
    Sleep(0);

    const DWORD main = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), main);
    // The id has to be the kernel's own thread id, not a private numbering.
    EXPECT_EQ(main, static_cast<DWORD>(::syscall(SYS_gettid)));
    DWORD other = main;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, main);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
}

}  // namespace
