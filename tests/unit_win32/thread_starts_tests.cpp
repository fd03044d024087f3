// The exit wait of the Windows test programs: a thread counts as starting until it has been set up
// and runs, and the wait for it is bounded.
#include <gtest/gtest.h>

#include "thread_starts.h"

namespace {

DWORD WINAPI waitForGo(void* go) { return WaitForSingleObject(static_cast<HANDLE>(go), 10000); }

TEST(ThreadStarts, ASuspendedThreadIsStartingUntilResumedAndTheWaitForItIsBounded) {
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, waitForGo, go, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread_starts::anyStarting());
    EXPECT_FALSE(thread_starts::waitUntilStarted(0));

    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_TRUE(thread_starts::waitUntilStarted(10000));
    EXPECT_FALSE(thread_starts::anyStarting());

    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, WAIT_OBJECT_0);  // it saw go, not its own time-out
    CloseHandle(thread);
    CloseHandle(go);
    EXPECT_FALSE(thread_starts::anyStarting());
}

}  // namespace
