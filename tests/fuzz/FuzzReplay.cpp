// SPDX-License-Identifier: GPL-3.0-or-later
//
// marovane_fuzz_replay <target> <folder> [seconds per input]: runs every
// file of a seed corpus through a fuzz target's own code, in the normal build
// without libFuzzer, so the inputs that once found a fault (and the seeds)
// stay a regression test of the ordinary suite. Each target's entry points
// are renamed when its source is compiled into this program
// (tests/CMakeLists.txt). A broken check aborts, which fails the test; so
// does an input that takes longer than its time (2 s unless given), as
// libFuzzer's -timeout does in the fuzz runs: a slow input is a fault.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <unistd.h>

#define MAROVANE_FUZZ_TARGET(name)                                            \
    extern "C" int marovaneFuzzOne_##name (const std::uint8_t*, std::size_t); \
    extern "C" __attribute__ ((weak)) int marovaneFuzzInit_##name (int*, char***);
#include "FuzzTargets.inc"
#undef MAROVANE_FUZZ_TARGET

namespace
{
struct Target
{
    const char* name;
    int (*one) (const std::uint8_t*, std::size_t);
    int (*init) (int*, char***);
};

const Target targets[] = {
#define MAROVANE_FUZZ_TARGET(name) { #name, marovaneFuzzOne_##name, marovaneFuzzInit_##name },
#include "FuzzTargets.inc"
#undef MAROVANE_FUZZ_TARGET
};

// The input being run, for the alarm's message (a signal handler may only
// write what is already there).
char currentInput[1024];

void inputTookTooLong (int)
{
    const char message[] = "input took longer than its time: ";
    [[maybe_unused]] auto written = write (STDERR_FILENO, message, sizeof (message) - 1);
    written = write (STDERR_FILENO, currentInput, std::strlen (currentInput));
    written = write (STDERR_FILENO, "\n", 1);
    _exit (1);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf (stderr, "usage: marovane_fuzz_replay <target> <corpus folder> [seconds per input]\n");
        return 2;
    }
    const auto secondsPerInput = argc == 4 ? (unsigned) juce::jmax (1, juce::String (argv[3]).getIntValue()) : 2u;

    const auto name = juce::String (argv[1]).replaceCharacter ('-', '_');
    const auto* target = std::find_if (std::begin (targets), std::end (targets),
                                       [&] (const Target& t) { return name == t.name; });
    const juce::File folder (argv[2]);
    if (target == std::end (targets) || ! folder.isDirectory())
    {
        std::fprintf (stderr, "no target %s or no folder %s\n", argv[1], argv[2]);
        return 2;
    }

    if (target->init != nullptr)
        target->init (&argc, &argv);

    auto files = folder.findChildFiles (juce::File::findFiles, false);
    files.sort();
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%s\n", file.getFileName().toRawUTF8());
        std::fflush (stdout);
        file.getFileName().copyToUTF8 (currentInput, sizeof (currentInput));
        std::signal (SIGALRM, inputTookTooLong);
        alarm (secondsPerInput);
        target->one (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        alarm (0);
    }

    std::printf ("replayed %d inputs through %s\n", files.size(), argv[1]);
    std::fflush (stdout);

    // The targets keep their processors and JUCE alive for the whole run, as
    // libFuzzer runs them, and never shut them down: leave without running
    // the destructors of statics, which would pull the engine's tables away
    // from a processor's threads that are still running.
    std::_Exit (0);
}
