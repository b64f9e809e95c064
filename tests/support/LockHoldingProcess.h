// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// A separate process that holds a write lock (fcntl, the kind Python's
// fcntl.lockf takes) on a file until released: another program of the user,
// hung while holding the lock, or another user's where that user can reach
// the file. The file is created when missing.
class LockHoldingProcess
{
public:
    explicit LockHoldingProcess (const juce::File& lockFile)
    {
        // Close-on-exec: a program the test starts meanwhile must not keep
        // the release pipe open, or the lock would outlive release().
        int ready[2], release[2];
        if (pipe2 (ready, O_CLOEXEC) != 0 || pipe2 (release, O_CLOEXEC) != 0)
            return;

        const auto path = lockFile.getFullPathName().toStdString();
        pid = fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls in the child of a threaded process.
            close (ready[0]);
            close (release[1]);
            const int fd = open (path.c_str(), O_RDWR | O_CREAT, 0666);
            struct flock fl
            {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            char c = fd >= 0 && fcntl (fd, F_SETLKW, &fl) == 0 ? '1' : '0';
            (void) ! write (ready[1], &c, 1);
            (void) ! read (release[0], &c, 1);
            _exit (0);
        }

        close (ready[1]);
        close (release[0]);
        releaseFd = release[1];
        char c = '0';
        holding = pid > 0 && read (ready[0], &c, 1) == 1 && c == '1';
        close (ready[0]);
    }

    ~LockHoldingProcess() { release(); }

    void release()
    {
        if (releaseFd >= 0)
            close (releaseFd);
        releaseFd = -1;
        if (pid > 0)
            waitpid (pid, nullptr, 0);
        pid = -1;
    }

    bool isHolding() const { return holding; }

private:
    pid_t pid = -1;
    int releaseFd = -1;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (LockHoldingProcess)
};
