// SPDX-License-Identifier: GPL-3.0-or-later
// The headless host program itself, run as a separate process.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
// Sets or removes an environment variable for the processes started in its
// lifetime, and puts the old value back afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const char* value)
        : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

struct HostRun
{
    juce::String output;
    juce::uint32 exitCode = 0;
};

// Runs the host to its end; the test's own time limit guards against a hang.
HostRun runHost (juce::StringArray arguments)
{
    arguments.insert (0, MAROVANE_HOST_EXE);
    arguments.add (MAROVANE_VST3_BUNDLE);
    juce::ChildProcess host;
    if (! host.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { "<the host did not start>", 255 };
    HostRun run;
    run.output = host.readAllProcessOutput();
    host.waitForProcessToFinish (-1);
    run.exitCode = host.getExitCode();
    return run;
}
} // namespace

// Opening editor windows with no X display crashed the host inside JUCE's
// window embedding: the stress run now refuses to start instead.
TEST (HostProgram, StressWithEditorsRefusesToRunWithoutADisplay)
{
    const ScopedEnvironment noDisplay ("DISPLAY", nullptr);
    const auto run = runHost ({ "--stress", "400", "--instances", "3", "--editors" });
    EXPECT_EQ (run.exitCode, 2u) << run.output;
    EXPECT_TRUE (run.output.contains ("--editors needs a display")) << run.output;
    EXPECT_FALSE (run.output.contains ("stress: ")) << "the stress run started: " << run.output;
}
