// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Watches what one thread does to the heap and to locks while a scope is
// open: allocations, frees and lock acquisitions with the time spent waiting
// for them. Linked into test and benchmark programs only (it replaces the
// allocation functions and wraps the pthread locks of the whole program).
namespace rtprobe
{

struct Counts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    std::int64_t locks = 0; // mutex and rwlock acquisitions, tries included
    double longestLockWaitMs = 0.0;
    double totalLockWaitMs = 0.0;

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

// Whether lock acquisitions and C heap calls (malloc, free) are seen as well
// as C++ allocations. Sanitizer builds leave the C functions to the
// sanitizer and count only operator new and delete.
bool seesLocksAndCHeap();

} // namespace rtprobe
