// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/common/MessageThreadCalls.h"

namespace tulvex
{
MessageThreadCalls::MessageThreadCalls() = default;

MessageThreadCalls::~MessageThreadCalls()
{
    close();
}

void MessageThreadCalls::open()
{
    // Taking the lock means open() waits for any call under way.
    const std::lock_guard<std::recursive_mutex> guard (token->lock);
    token->open = true;
}

void MessageThreadCalls::close()
{
    // Waits here for a call that the message thread is carrying out.
    const std::lock_guard<std::recursive_mutex> guard (token->lock);
    // A running call holds this same lock, so close() returns only after it ends.
    token->open = false;
}

bool MessageThreadCalls::isOpen() const
{
    const std::lock_guard<std::recursive_mutex> guard (token->lock);
    return token->open;
}

bool MessageThreadCalls::post (std::function<void()> call)
{
    // This check is early only: close() may come before the message runs, so the posted call
    // checks again under the lock.
    if (! isOpen() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    // The lambda copies the shared token, so it outlives the owner.
    return juce::MessageManager::callAsync ([shared = token, call = std::move (call)] {
        const std::lock_guard<std::recursive_mutex> guard (shared->lock);
        if (shared->open)
            call();
    });
}

//==============================================================================
MessageThreadHold::MessageThreadHold()
{
    // Only a thread other than the message thread takes the lock.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
        lock = std::make_unique<juce::MessageManagerLock>();
}

MessageThreadHold::~MessageThreadHold() = default;
} // namespace tulvex
