// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/MessageLoopStep.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A separate process that holds a write lock (fcntl, as Python's
// fcntl.lockf takes it) on a file until released: another program of the
// user, hung while holding the lock, or another user's where that user can
// reach the file. The file is created when missing.
//
// It is a program of its own (Python), started, never a copy of this
// process: a fork alone inherits every open file of this process, the
// settings store's lock file among them while one of its threads holds it,
// and the copy then waits for a lock that its own inherited file holds. Its
// handshake is waited for under the hang guard.
//
// It knows no test framework: release() says what went wrong, and the
// caller decides what that means (the tests' LockHoldingProcess fails the
// test, a benchmark stops with an error).
class LockHoldingProgram
{
public:
    explicit LockHoldingProgram (const juce::File& lockFile)
    {
        // Close-on-exec: a program started meanwhile must not keep the
        // release pipe open, or the lock would outlive release().
        int ready[2], releasePipe[2];
        if (pipe2 (ready, O_CLOEXEC) != 0)
            return;
        if (pipe2 (releasePipe, O_CLOEXEC) != 0)
        {
            close (ready[0]);
            close (ready[1]);
            return;
        }

        // Its standard input is the release pipe (it ends at the pipe's
        // end), its standard output says that it holds the lock.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, releasePipe[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, ready[1], 1);

        path = lockFile.getFullPathName().toStdString();
        const char* script = "import fcntl, os, sys\n"
                             "f = open (sys.argv[1], 'a+')\n"
                             "fcntl.lockf (f, fcntl.LOCK_EX)\n"
                             "os.write (1, b'1')\n"
                             "os.read (0, 1)\n";
        const char* arguments[] = { "python3", "-c", script, path.c_str(), nullptr };
        const bool started = posix_spawnp (&pid, "python3", &actions, nullptr, const_cast<char* const*> (arguments), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        close (ready[1]);
        close (releasePipe[0]);
        releaseFd = releasePipe[1];

        if (! started)
            pid = -1;

        pollfd answer { ready[0], POLLIN, 0 };
        char c = '0';
        holding = started && poll (&answer, 1, hangGuardMs) == 1 && read (ready[0], &c, 1) == 1 && c == '1';
        close (ready[0]);
    }

    // A failure at this point goes unsaid: call release() to hear it.
    ~LockHoldingProgram() { release(); }

    // Lets the program end and waits for it. Returns what went wrong, empty
    // when it ended as released (or was released before). One that does
    // not end, or that ended otherwise (it failed, or it was gone before it
    // was released), held the lock for less or longer than the caller
    // thinks; one still running is ended.
    juce::String release()
    {
        if (releaseFd >= 0)
            close (releaseFd);
        releaseFd = -1;

        if (pid <= 0)
            return {};

        // It ends as its input ends.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid (pid, &status, WNOHANG)) == 0)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
                pid = -1;
                return "the program holding " + juce::String (path) + " did not end when released; it is killed";
            }
            juce::Thread::sleep (1);
        }
        pid = -1;

        if (ended > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0)
            return {};

        return "the program holding " + juce::String (path) + " ended otherwise than by its release (status "
               + juce::String (status) + ")";
    }

    bool isHolding() const { return holding; }

private:
    std::string path;
    pid_t pid = -1;
    int releaseFd = -1;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (LockHoldingProgram)
};
