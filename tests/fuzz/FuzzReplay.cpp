// SPDX-License-Identifier: GPL-3.0-or-later
//
// marovane_fuzz_replay <target> <folder>: runs every file of a seed corpus
// through a fuzz target's own code, in the normal build without libFuzzer,
// so the inputs that once found a fault (and the seeds) stay a regression
// test of the ordinary suite. Each target's entry points are renamed when
// its source is compiled into this program (tests/CMakeLists.txt). A broken
// check aborts, which fails the test.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: marovane_fuzz_replay <target> <corpus folder>\n");
        return 2;
    }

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
        target->one (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    }

    std::printf ("replayed %d inputs through %s\n", files.size(), argv[1]);
    std::fflush (stdout);

    // The targets keep their processors and JUCE alive for the whole run, as
    // libFuzzer runs them, and never shut them down: leave without running
    // the destructors of statics, which would pull the engine's tables away
    // from a processor's threads that are still running.
    std::_Exit (0);
}
