// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

// Limits the size of every file this process writes until lift() or the end
// of the scope (RLIMIT_FSIZE), as a nearly full disk or a quota would: a
// write that reaches the limit is cut short there, and the next one fails
// (EFBIG). SIGXFSZ, which would otherwise end the process at the limit, is
// ignored meanwhile. The limit holds for every thread of the process and is
// inherited by programs started meanwhile: keep the scope to what is tested.
// No privilege is needed to set it or to lift it again.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset (&ignore.sa_mask);
        ::sigaction (SIGXFSZ, &ignore, &previousAction);

        ::getrlimit (RLIMIT_FSIZE, &previous);
        auto limited = previous;
        limited.rlim_cur = std::min (bytes, previous.rlim_max);
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit() { lift(); }

    void lift()
    {
        if (lifted)
            return;
        lifted = true;
        ::setrlimit (RLIMIT_FSIZE, &previous);
        ::sigaction (SIGXFSZ, &previousAction, nullptr);
    }

    bool isActive() const { return active && ! lifted; }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit previous {};
    struct sigaction previousAction {};
    bool active = false;
    bool lifted = false;
};
