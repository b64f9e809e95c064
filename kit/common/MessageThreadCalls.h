// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace tulvex
{
/** Calls that an object hands to the message thread, for an object that a
    host may build and delete on a thread of its own while the message thread
    runs beside it.

    A posted call runs on the message thread only while the calls are open:
    never before open() (the owner announces that it is complete) and never
    once close() has returned (the owner's teardown has begun). close() waits
    for a call that is under way, so an owner that closes first thing in its
    destructor is never used by a posted call while or after it goes. The
    posted message holds only a shared token, not the owner.

    A call runs with the token's lock held (re-entrant, so a call may post
    again): it must not wait for the thread that deletes the owner. Any
    thread. */
class MessageThreadCalls
{
public:
    MessageThreadCalls();
    ~MessageThreadCalls(); // closes

    void open();
    void close();
    bool isOpen() const;

    /** Hands the call to the message thread; false (and nothing is posted)
        when the calls are not open or there is no message manager. */
    bool post (std::function<void()> call);

private:
    struct Token
    {
        std::recursive_mutex lock;
        bool open = false;
    };

    const std::shared_ptr<Token> token = std::make_shared<Token>();

    JUCE_DECLARE_NON_COPYABLE (MessageThreadCalls)
};

/** Holds the message thread still between two of its messages while it
    lives, when made on another thread: no timer, posted call or change
    message runs meanwhile. On the message thread, or with no message
    manager, it does nothing. */
class MessageThreadHold
{
public:
    MessageThreadHold();
    ~MessageThreadHold();

private:
    std::unique_ptr<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
} // namespace tulvex
