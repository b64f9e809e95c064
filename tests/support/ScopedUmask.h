// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

// Sets the process's umask until restore() or the end of the scope: a test
// whose assertion fails while a mask is set returns at once, and without
// the guard every test after it in the program would run with that mask.
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { restore(); }

    void restore()
    {
        if (active)
            ::umask (previous);
        active = false;
    }

    ScopedUmask (const ScopedUmask&) = delete;
    ScopedUmask& operator= (const ScopedUmask&) = delete;

private:
    mode_t previous;
    bool active = true;
};
