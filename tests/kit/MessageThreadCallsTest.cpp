// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/common/MessageThreadCalls.h"

#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tulvex::MessageThreadCalls;

// The test's main thread is the message thread.
TEST (MessageThreadCalls, RunOnlyWhileOpen)
{
    int runs = 0;
    {
        MessageThreadCalls calls;
        EXPECT_FALSE (calls.post ([&] { ++runs; })) << "nothing is posted before the owner is complete";

        calls.open();
        EXPECT_TRUE (calls.post ([&] { ++runs; }));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return runs == 1; }));

        // Posted, then closed before the message thread got to it.
        EXPECT_TRUE (calls.post ([&] { runs += 10; }));
        calls.close();
        EXPECT_FALSE (calls.post ([&] { runs += 100; }));
    }
    pumpMessagesFor (50);
    EXPECT_EQ (runs, 1);

    // A call may post again while it runs.
    MessageThreadCalls calls;
    calls.open();
    calls.post ([&] { calls.post ([&] { ++runs; }); });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return runs == 2; }));
}

TEST (MessageThreadCalls, CloseWaitsForACallUnderWay)
{
    auto calls = std::make_unique<MessageThreadCalls>();
    calls->open();

    std::atomic<bool> running { false }, closing { false }, finished { false }, finishedWhenClosed { false };
    calls->post ([&] {
        running = true;
        while (! closing)
            std::this_thread::yield();
        // The owner's teardown has begun on another thread; this call still
        // uses the owner for a while.
        juce::Thread::sleep (50);
        finished = true;
    });

    // The host thread deletes the owner while the message thread runs its call.
    std::thread host ([&] {
        while (! running)
            std::this_thread::yield();
        closing = true;
        calls.reset();
        finishedWhenClosed = finished.load();
    });

    ASSERT_TRUE (pumpMessagesUntil ([&] { return finished.load(); }));
    host.join();
    EXPECT_TRUE (finishedWhenClosed);
}
