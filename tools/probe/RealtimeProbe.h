// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Watches what one thread does to the heap, to locks and to other threads
// while a scope is open: allocations, frees, lock acquisitions with the time
// spent waiting for them, waits (condition variables, semaphores, futex
// waits made through syscall(), sleeps) and posts to JUCE's message queue.
// Linked into test and benchmark programs only (it replaces the allocation
// functions and wraps the pthread locks and waits of the whole program).
namespace rtprobe
{

struct Counts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    std::int64_t locks = 0; // mutex and rwlock acquisitions, tries included
    double longestLockWaitMs = 0.0;
    double totalLockWaitMs = 0.0;
    std::int64_t waits = 0; // condition variable, semaphore, futex waits and sleeps
    std::int64_t posts = 0; // messages posted to JUCE's message queue (each also takes its lock)

    Counts& operator+= (const Counts& other);
};

// Counting is on for the calling thread while a Scope lives (scopes do not nest).
class Scope
{
public:
    Scope();
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

    const Counts& counts() const { return values; }

private:
    Counts values;
};

// Whether lock acquisitions, waits, message posts and C heap calls (malloc,
// free) are seen as well as C++ allocations. Sanitizer builds leave the C
// functions to the sanitizer and count only operator new and delete.
bool seesLocksAndCHeap();

// Learns which lock JUCE's message queue takes to post a message, so that
// posts are counted from then on: call it after JUCE is initialised (again
// after each new initialisation; it forgets what it learnt before),
// with a function that posts one message (juce::MessageManager::callAsync
// with an empty function). The probe stays free of JUCE. Returns false when
// no lock was seen (a sanitizer build, or a JUCE that posts otherwise):
// posts are not counted then.
bool watchMessagePosts (void (*postOneMessage)());

} // namespace rtprobe
