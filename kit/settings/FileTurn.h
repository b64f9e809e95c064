// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tulvex
{
/** Which thread of the process is at a file: a re-entrant lock that is
    waited for with a time limit, or only tried. The settings store holds it
    for a whole operation, and while waiting for the lock of other
    processes, so that the threads of a process take turns among themselves
    and only one of them waits for other processes. */
class FileTurn
{
public:
    /** Takes the turn; the thread that holds it already takes it again.
        False when another thread kept it for the whole time allowed, or the
        calling thread was told to exit (juce::Thread) while it waited. */
    bool take (int timeoutMs);

    /** Gives back one take; the last one lets the next thread in. */
    void give();

private:
    std::mutex lock;
    std::condition_variable free;
    std::thread::id owner; // lock
    int depth = 0;         // lock
};
} // namespace tulvex
