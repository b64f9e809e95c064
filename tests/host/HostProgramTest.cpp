// SPDX-License-Identifier: GPL-3.0-or-later
// The headless host program itself, run as a separate process.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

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
// With a file-size limit, the host may write no file larger than that (as a
// nearly full disk or a quota would cut it); SIGXFSZ ends it as it would
// end a host run from a shell with "ulimit -f".
HostRun runHost (juce::StringArray arguments, std::optional<rlim_t> fileSizeLimit = {})
{
    arguments.insert (0, MAROVANE_HOST_EXE);
    arguments.add (MAROVANE_VST3_BUNDLE);
    juce::ChildProcess host;

    // The host inherits the limit as it starts; this process writes nothing
    // meanwhile, and is unlimited again before it reads the host's output.
    rlimit unlimited {};
    ::getrlimit (RLIMIT_FSIZE, &unlimited);
    if (fileSizeLimit.has_value())
    {
        auto limited = unlimited;
        limited.rlim_cur = std::min (*fileSizeLimit, unlimited.rlim_max);
        if (::setrlimit (RLIMIT_FSIZE, &limited) != 0)
            return { "<the file-size limit could not be set>", 255 };
    }
    const auto started = host.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::setrlimit (RLIMIT_FSIZE, &unlimited);
    if (! started)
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

// A host's plug-in scan builds the plug-in only to read its description and
// unloads it at once; `--info` does that and then loads the plug-in for real
// and unloads it as quickly. Nothing the plug-in set going for its window may
// outlive the unload: under the address sanitizer, leak checking is on here.
TEST (HostProgram, UnloadedAtOnceThePluginLeavesNothingBehind)
{
    const auto* options = std::getenv ("ASAN_OPTIONS");
    const auto withLeakChecking = (juce::String (options != nullptr ? options : "") + " detect_leaks=1").trim();
    const ScopedEnvironment leakChecking ("ASAN_OPTIONS", withLeakChecking.toRawUTF8());
    const auto run = runHost ({ "--info" });
    EXPECT_EQ (run.exitCode, 0u) << run.output;
    EXPECT_TRUE (run.output.contains ("name: Marovane")) << run.output;
    EXPECT_FALSE (run.output.contains ("LeakSanitizer")) << run.output;
}

namespace
{
// Starts the host serving the plug-in for a minute and waits until it says so.
bool startServing (juce::ChildProcess& host)
{
    if (! host.start (juce::StringArray { MAROVANE_HOST_EXE, "--serve", "60", MAROVANE_VST3_BUNDLE }, juce::ChildProcess::wantStdOut))
        return false;
    // A byte at a time: a larger read waits until it is full.
    juce::String output;
    while (! output.endsWith ("serving"))
    {
        char byte = 0;
        if (host.readProcessOutput (&byte, 1) != 1)
            return false;
        output += juce::String::fromUTF8 (&byte, 1);
    }
    return true;
}

void changedAgo (const juce::File& file, juce::RelativeTime age)
{
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - age)) << file.getFullPathName();
}
} // namespace

// A killed host unloads nothing: its MCP instance folder and the staging file
// of a write it was in stay. The next host that uses the plug-in removes them
// once they are clearly dead, and only those.
TEST (HostProgram, LoadingThePluginRemovesWhatKilledHostsLeft)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("killed-hosts-" + juce::Uuid().toString());
    ASSERT_TRUE (home.createDirectory().wasOk());
    const ScopedEnvironment ownHome ("HOME", home.getFullPathName().toRawUTF8());
    const auto config = home.getChildFile (".config/TULVEX");
    const auto instances = config.getChildFile ("MCP/bridge/v1/instances");

    // Two hosts killed while serving, once their bridge has published itself.
    const auto published = [&] { return instances.findChildFiles (juce::File::findFiles, true, "presence.json").size(); };
    for (int i = 0; i < 2; ++i)
    {
        juce::ChildProcess host;
        ASSERT_TRUE (startServing (host));
        const auto limit = juce::Time::getMillisecondCounter() + 60000;
        while (published() == i && juce::Time::getMillisecondCounter() < limit)
            juce::Thread::sleep (10);
        EXPECT_GT (published(), i) << "the host never published itself";
        host.kill();
        host.waitForProcessToFinish (-1);
    }
    auto left = instances.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (left.size(), 2);
    // One an hour and more gone, as its presence says; the other ten minutes.
    const auto now = juce::Time::currentTimeMillis();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (left[i].getChildFile ("presence.json")
                         .replaceWithText (R"({"leaseUntilMs": )" + juce::String (now - (i == 0 ? 61 : 10) * 60000) + "}"));
    const auto expired = left[0], recent = left[1];

    // Staging files of writes cut short, in each folder the plug-in writes:
    // beside the settings and the leader-sync file, in the library, in an
    // instance's folder of MIDI clips, and beside a project kept elsewhere
    // and linked into the library.
    const auto product = config.getChildFile ("Marovane");
    ASSERT_TRUE (product.getChildFile ("projects").createDirectory().wasOk());
    const auto temporary = home.getChildFile ("tmp");
    const ScopedEnvironment ownTemporary ("TMPDIR", temporary.getFullPathName().toRawUTF8());
    const auto clips = temporary.getChildFile ("marovane-" + juce::String ((int) ::geteuid())).getChildFile (juce::Uuid().toDashedString());
    ASSERT_TRUE (clips.createDirectory().wasOk());
    ASSERT_EQ (::chmod (clips.getParentDirectory().getFullPathName().toRawUTF8(), 0700), 0);
    const auto elsewhere = home.getChildFile ("Music/Song.json");
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory().wasOk() && elsewhere.replaceWithText ("{}"));
    ASSERT_TRUE (elsewhere.createSymbolicLink (product.getChildFile ("projects/Song.json"), true));
    const juce::File stale[] = { product.getChildFile (".settings_temp1f3ac2b9.json"), product.getChildFile (".leader-sync_temp9a.json"),
                                 product.getChildFile ("projects/.Song_temp4c.json"), clips.getChildFile (".bass_temp5d.mid"),
                                 elsewhere.getSiblingFile (".Song_temp6e.json") };
    for (const auto& file : stale)
    {
        ASSERT_TRUE (file.replaceWithText ("{"));
        changedAgo (file, juce::RelativeTime::days (2));
    }
    const auto fresh = product.getChildFile (".settings_temp77.json");
    ASSERT_TRUE (fresh.replaceWithText ("{"));
    // Beside the project kept elsewhere, another file's is not the plug-in's.
    const auto notOurs = elsewhere.getSiblingFile (".Playlist_temp6e.json");
    ASSERT_TRUE (notOurs.replaceWithText ("{"));
    changedAgo (notOurs, juce::RelativeTime::days (2));

    // A plug-in scan, which keeps the plug-in a moment but never uses it,
    // touches none of them (but the settings store, which a scan reads,
    // takes what killed writers of the settings left beside them, on its
    // own thread, as it looks for their kept changes there).
    const auto scan = runHost ({ "--scan", "--wait", "300" });
    EXPECT_EQ (scan.exitCode, 0u) << scan.output;
    for (const auto& file : stale)
        EXPECT_TRUE (file == stale[0] || file.exists()) << file.getFullPathName();
    EXPECT_TRUE (expired.exists());

    juce::ChildProcess next;
    ASSERT_TRUE (startServing (next));
    const auto gone = [&] {
        for (const auto& file : stale)
            if (file.exists())
                return false;
        return ! expired.exists();
    };
    // The sweep runs in the background; the limit only ends a test that
    // would wait for ever.
    const auto limit = juce::Time::getMillisecondCounter() + 60000;
    while (! gone() && next.isRunning() && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (20);
    for (const auto& file : stale)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    EXPECT_FALSE (expired.exists());
    EXPECT_TRUE (recent.getChildFile ("presence.json").existsAsFile());
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_TRUE (notOurs.existsAsFile());
    next.kill();
    next.waitForProcessToFinish (-1);
    home.deleteRecursively();
}

// The host's files (the state, the MIDI it played, the window's picture)
// are written whole or not at all: one that the disk takes only in part
// fails the run, which says why, and the older file stays as it was; a link
// in its place is written through. Before, on a full disk --save-state
// exited 0 with an empty file and --editor-shot with a picture cut short,
// and under a file-size limit the host died of SIGXFSZ after it deleted the
// older picture.
TEST (HostProgram, AFileTheDiskTakesOnlyInPartFailsTheRunAndKeepsTheOlderOne)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::String project (MAROVANE_SOURCE_DIR "/tests/host/projects/four-chords.xml");
    constexpr rlim_t limit = 512; // below each file here

    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } outputs[] = {
        { "state.bin", { "--load-xml", project, "--save-state" } },
        { "played.mid", { "--load-xml", project, "--play", "32", "--midi-out" } },
        { "window.png", { "--load-xml", project, "--scale", "0.5", "--editor-shot" } },
    };

    for (const auto& output : outputs)
    {
        SCOPED_TRACE (output.name);
        const auto file = folder.getChildFile (output.name);
        ASSERT_TRUE (file.replaceWithText ("the older one"));

        auto arguments = output.arguments;
        arguments.add (file.getFullPathName());
        const auto cut = runHost (arguments, limit);
        EXPECT_NE (cut.exitCode, 0u) << cut.output;
        EXPECT_TRUE (cut.output.contains ("error: ") && cut.output.contains (file.getFullPathName())) << cut.output;
        EXPECT_EQ (file.loadFileAsString(), "the older one");
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);

        // With room, the same run writes it, through a link in its place.
        const auto kept = folder.getSiblingFile (juce::String (output.name) + ".kept");
        ASSERT_TRUE (file.moveFileTo (kept));
        ASSERT_TRUE (kept.createSymbolicLink (file, true));
        const auto written = runHost (arguments);
        EXPECT_EQ (written.exitCode, 0u) << written.output;
        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_GT (kept.getSize(), (juce::int64) limit);
        ASSERT_TRUE (file.deleteFile() && kept.deleteFile());
    }
    folder.deleteRecursively();
}

// Every view the window can open for a picture is named in the host's help.
TEST (HostProgram, HelpNamesEveryEditorView)
{
    // An unknown view is refused with the list of the known ones.
    const juce::TemporaryFile png (".png");
    const auto refused = runHost ({ "--editor-view", "no-such-view", "--editor-shot", png.getFile().getFullPathName() });
    const auto known = refused.output.fromFirstOccurrenceOf ("(known: ", false, false).upToFirstOccurrenceOf (")", false, false);
    const auto views = juce::StringArray::fromTokens (known, ", ", "");
    ASSERT_TRUE (views.contains ("delete-section")) << refused.output;

    const auto help = runHost ({ "--help" }).output;
    for (const auto& view : views)
        EXPECT_TRUE (help.contains (view)) << view;
}
