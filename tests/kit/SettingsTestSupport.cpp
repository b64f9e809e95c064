// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsTestSupport.h"

#include <cstdio>
#include <memory>

#include <juce_events/juce_events.h>

#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"
#include "kit/files/ProcessLock.h"
#endif

namespace SettingsTest
{
// Each key is keyPrefix followed by its index, with the index as its value, all written into
// section "shared" through a store of its own. The call returns how many writes reported success.
// Prefix "a" with count 3 writes a0=0, a1=1 and a2=2, and returns 3 if all three succeed. Threads
// and writer processes run this side by side on one namespace.
int writeSharedKeys (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count)
{
    const SettingsStore store (settingsNamespace);
    int written = 0;

    for (int i = 0; i < count; ++i)
        if (store.setProperty ("shared", keyPrefix + juce::String (i), i))
            ++written;

    return written;
}

// Starts this same executable again with settingsWriterFlag, the namespace, the prefix and the
// count, so the child runs runSettingsWriter. started records whether the launch worked.
WriterProcess::WriterProcess (const juce::String& settingsNamespace, const juce::String& prefix, int count)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    started = process.start (juce::StringArray { self, settingsWriterFlag, settingsNamespace, prefix, juce::String (count) });
}

// Reads the child's whole output before waiting up to 60 seconds for it to end. That output is the
// single count printed by runSettingsWriter, so "40\n" gives 40. A child that never started or did
// not end gives -1, which never equals a test's expected count.
int WriterProcess::written()
{
    if (! started)
        return -1;
    const auto output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) ? output.trim().getIntValue() : -1;
}

// Launches this executable as a script runner, passing the namespace and then each step, such as
// "set:shared/k0=0", as an argument of its own. runSettingsScript handles the steps in order. Only
// standard output is captured.
ScriptProcess::ScriptProcess (const juce::String& settingsNamespace, const juce::StringArray& steps)
{
    juce::StringArray arguments { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                  settingsScriptFlag, settingsNamespace };
    arguments.addArray (steps);
    started = process.start (arguments, juce::ChildProcess::wantStdOut);
}

// Trims the trailing newline, then joins the output lines with " | ", so two steps that each print
// "set 1" give "set 1 | set 1". The placeholder texts for a child that never started or never
// ended can't match the expected lines.
juce::String ScriptProcess::lines()
{
    if (! started)
        return "<not started>";
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (60000))
        return "<did not end>";
    return juce::StringArray::fromLines (output.trimEnd()).joinIntoString (" | ");
}

// Splits the joined text back at each "|" and trims every piece, so "set 1 | update 1" gives two
// entries.
juce::StringArray ScriptProcess::lineList()
{
    auto list = juce::StringArray::fromTokens (lines(), "|", "");
    list.trim();
    return list;
}

// Polls through a fresh store, pumping messages, until section "shared" holds expected keys or 60
// seconds pass. It returns the last count seen, and a missing or non-object section counts as 0.
// Polling lets changes that land after the writers have ended still be counted.
int sharedKeysOnceWritten (const juce::String& settingsNamespace, int expected)
{
    const SettingsStore reader (settingsNamespace);
    int kept = 0;
    pumpMessagesUntil ([&] {
        const auto shared = reader.getSection ("shared");
        kept = shared.getDynamicObject() != nullptr ? shared.getDynamicObject()->getProperties().size() : 0;
        return kept == expected;
    }, 60000);
    return kept;
}

juce::Array<juce::File> keptFiles (const juce::File& settingsFile)
{
    juce::Array<juce::File> kept;
    // Finds files and folders directly beside the settings file whose names match
    // ".settings.json.*.kept", the pattern that newKeptChangesFile uses.
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false, ".settings.json.*.kept",
                                                             juce::File::findFilesAndDirectories))
        kept.add (entry.getFile());
    return kept;
}

juce::Array<juce::File> keptFilesHolding (const juce::File& settingsFile, const juce::String& text)
{
    juce::Array<juce::File> holding;
    // A plain substring test on the whole text, not a JSON lookup.
    for (const auto& kept : keptFiles (settingsFile))
        if (kept.loadFileAsString().contains (text))
            holding.add (kept);
    return holding;
}

// Reads "ui" repeatedly while pumping messages until exactly left kept files remain, giving up
// after 30 seconds. The value read is unused; each round counts the files afresh.
bool keptFilesTakenCareOf (const SettingsStore& store, int left)
{
    const auto file = store.getSettingsFile();
    return pumpMessagesUntil ([&] {
        store.getSection ("ui");
        return keptFiles (file).size() == left;
    }, 30000);
}

juce::String stampAt (juce::int64 ms)
{
    // Gives 16 hex digits of the milliseconds followed by 16 zeros, so 255 ms gives
    // "00000000000000ff0000000000000000".
    return juce::String::toHexString (ms).paddedLeft ('0', 16) + juce::String::repeatedString ("0", 16);
}

juce::var optedOut (const juce::var& current)
{
    // Cloning leaves the caller's var untouched. A void or non-object section starts as an empty
    // object.
    auto section = current.getDynamicObject() != nullptr ? current.clone() : juce::var (new juce::DynamicObject());
    section.getDynamicObject()->setProperty ("telemetry_enabled", false);
    return section;
}

juce::var storedValue (const juce::File& settingsFile, const char* section, const char* key)
{
    // An unparsable file, a missing section or a missing key gives a void var rather than an
    // error.
    return juce::JSON::parse (fileText (settingsFile))[section][key];
}

juce::File newKeptChangesFile (const juce::File& settingsFile)
{
    // A fresh UUID keeps each name distinct, and the name still matches keptFiles' pattern.
    return settingsFile.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept");
}

juce::String keptChangesText (const juce::String& entries)
{
    // The entries are pasted in as they stand, already JSON and separated by commas.
    return R"({"format": "tulvex-settings-changes", "version": 1, "changes": [)" + entries + "]}";
}

juce::File keepChanges (const juce::File& settingsFile, const juce::String& entries)
{
    const auto kept = newKeptChangesFile (settingsFile);
    kept.replaceWithText (keptChangesText (entries));
    return kept;
}

// On Windows the symbolic link counts only if it then resolves to an existing file. Otherwise, if
// kernel32 exports Wine's path conversions, both paths become host paths and the host's ln -s
// makes the link. Without those conversions the call returns false.
bool makeFileLink (const juce::File& target, const juce::File& link)
{
#if JUCE_WINDOWS
    constexpr DWORD unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (CreateSymbolicLinkW (link.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(), unprivileged)
        && link.existsAsFile())
        return true;

    const auto kernel = GetModuleHandleW (L"kernel32.dll");
    const auto unixName = reinterpret_cast<char* (CDECL*) (LPCWSTR)> (reinterpret_cast<void (*)()> (GetProcAddress (kernel, "wine_get_unix_file_name")));
    const auto dosName = reinterpret_cast<WCHAR* (CDECL*) (LPCSTR)> (reinterpret_cast<void (*)()> (GetProcAddress (kernel, "wine_get_dos_file_name")));
    if (unixName == nullptr || dosName == nullptr)
        return false;

    // The converted name is copied into a String before its buffer is freed on the process heap.
    const auto unixPath = [&] (const juce::File& f) {
        auto* name = unixName (f.getFullPathName().toWideCharPointer());
        const auto path = juce::String::fromUTF8 (name);
        HeapFree (GetProcessHeap(), 0, name);
        return path;
    };
    auto* ln = dosName ("/bin/ln");
    const juce::String lnPath (ln);
    HeapFree (GetProcessHeap(), 0, ln);

    // Wine cannot wait for a program of the host system: the link is
    // waited for.
    juce::ChildProcess process;
    return process.start (juce::StringArray { lnPath, "-s", unixPath (target), unixPath (link) })
           && pumpMessagesUntil ([&] { return link.existsAsFile(); });
#else
    // The true argument lets an existing file at link be replaced.
    return target.createSymbolicLink (link, true);
#endif
}

// Both names then refer to one file, so a change made through one shows through the other.
bool makeSecondName (const juce::File& file, const juce::File& secondName)
{
#if JUCE_WINDOWS
    return CreateHardLinkW (secondName.getFullPathName().toWideCharPointer(), file.getFullPathName().toWideCharPointer(), nullptr);
#else
    return ::link (file.getFullPathName().toRawUTF8(), secondName.getFullPathName().toRawUTF8()) == 0;
#endif
}

// On Windows both paths are opened, with backup semantics so that folders open too, and their
// final paths are compared ignoring case. A path that fails to open or resolve gives an empty
// string, which never matches, and identical names are excluded. Elsewhere only a symbolic link
// whose stored target equals target counts.
bool leadsTo (const juce::File& link, const juce::File& target)
{
#if JUCE_WINDOWS
    const auto finalPath = [] (const juce::File& f) {
        const auto handle = CreateFileW (f.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return juce::String();
        wchar_t buffer[2048];
        const auto length = GetFinalPathNameByHandleW (handle, buffer, 2048, 0);
        CloseHandle (handle);
        // 0 means failure and 2048 or more means the buffer was too small; both give an empty
        // string.
        return length > 0 && length < 2048 ? juce::String (buffer, (size_t) length) : juce::String();
    };
    const auto reached = finalPath (link);
    return link != target && reached.isNotEmpty() && reached.equalsIgnoreCase (finalPath (target));
#else
    return link.isSymbolicLink() && link.getLinkedTarget() == target;
#endif
}

#if ! JUCE_WINDOWS
bool isOpenHere (const juce::String& path)
{
    // Each entry under /proc/self/fd links to something this process holds open. Where /proc is
    // missing, nothing is found.
    for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
        if (fd.getLinkedTarget().getFullPathName() == path)
            return true;
    return false;
}

NameWatch::NameWatch (const juce::File& folder, const juce::String& name, std::uint32_t events)
    : NameWatch (folder, [name] (const juce::String& n) { return n == name; }, events)
{
}

NameWatch::NameWatch (const juce::File& folder, std::function<bool (const juce::String&)> m, std::uint32_t events)
    : matches (std::move (m))
{
    // Non-blocking, so count() can drain the queue and stop once read finds nothing. Close-on-exec
    // keeps the descriptor out of the children the tests start. If setup fails, fd stays negative
    // and count() returns 0.
    fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0)
        ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), events);
}

NameWatch::~NameWatch()
{
    if (fd >= 0)
        ::close (fd);
}

// Counts only the events queued since the last call, because read consumes them. Events without a
// name are skipped.
int NameWatch::count()
{
    int found = 0;
    alignas (inotify_event) char buffer[8192];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got <= 0)
            return found;
        for (auto* p = buffer; p < buffer + got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (p);
            if (event->len > 0 && matches (juce::String::fromUTF8 (event->name)))
                ++found;
            // Each record is the fixed header followed by len bytes of padded name, so this steps
            // to the next record.
            p += sizeof (inotify_event) + event->len;
        }
    }
}
#endif
#if ! JUCE_WINDOWS
// Takes the lock in this process itself, and holding records whether it was got.
SettingsLockHolder::SettingsLockHolder (const juce::File& settingsFile)
    : holder (tulvex::ProcessLock::besides (settingsFile))
    , holding (holder.isHolding())
{}

void SettingsLockHolder::release()
{
    holder.release();
}
#endif
} // namespace SettingsTest

using SettingsTest::SettingsStore;

#if JUCE_WINDOWS
// Runs in the child process that holds the lock for a Windows SettingsLockHolder. It enters the
// named lock, creates holding as its signal, then polls every millisecond until release appears.
// Exit code 1 means the lock or the signal failed, 2 that no release came within hangGuardMs, and
// 0 a normal release.
int runLockHolder (const juce::String& lockName, const juce::File& holding, const juce::File& release)
{
    tulvex::ProcessLock lock (juce::File(), lockName);
    if (! lock.enter (hangGuardMs) || ! holding.create().wasOk())
        return 1;

    // (No message loop runs in this process.)
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
    while (! release.exists())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return 2;
        juce::Thread::sleep (1);
    }

    lock.exit();
    return 0;
}

namespace SettingsTest
{
// The lock name comes from the settings file's full path through lockNameForPath, so it matches
// the stores' lock. The wait also stops if the child exits, and holding is true only once the
// holding file exists.
SettingsLockHolder::SettingsLockHolder (const juce::File& settingsFile)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    started = process.start (juce::StringArray { self, lockHolderFlag, SettingsStore::lockNameForPath (settingsFile.getFullPathName()),
                                                 holdingFile().getFullPathName(), releaseFile().getFullPathName() },
                             0);
    // (Its handshake is waited for under the hang guard.)
    holding = started && pumpMessageLoopUntil ([&] { return holdingFile().exists() || ! process.isRunning(); }, hangGuardMs)
              && holdingFile().exists();
}

void SettingsLockHolder::release()
{
    if (! started)
        return;
    // Cleared first, so a second call does nothing.
    started = false;

    // One that does not end when released, or ends otherwise, held the lock
    // for longer or shorter than the test thinks: that fails the test.
    releaseFile().create();
    if (! process.waitForProcessToFinish (hangGuardMs))
    {
        ADD_FAILURE() << "the program holding the settings lock did not end when released; it is killed";
        process.kill();
        return;
    }
    EXPECT_EQ (process.getExitCode(), 0u) << "the program holding the settings lock ended otherwise than by its release";
}
} // namespace SettingsTest
#endif

int runSettingsWriter (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count)
{
    // Prints the count on one line for WriterProcess::written, and exits 0 only if every write
    // succeeded.
    const auto written = SettingsTest::writeSharedKeys (settingsNamespace, keyPrefix, count);
    std::printf ("%d\n", written);
    return written == count ? 0 : 1;
}

namespace
{
// Prints what the process logs, a line each.
struct PrintingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        // Newlines are replaced so each message stays on one output line, and flushing keeps lines
        // already printed if the process dies.
        std::printf ("log %s\n", message.replace ("\n", " ").toRawUTF8());
        std::fflush (stdout);
    }
};

// Makes the process's main thread JUCE's message thread for as long as it
// lives; what is still posted to it when it goes is dropped.
struct MessageThread
{
    MessageThread() { juce::MessageManager::getInstance(); }
    ~MessageThread() { juce::MessageManager::deleteInstance(); }
};
} // namespace

// Each argument after the namespace has the form "verb:section/key=argument", and each step prints
// at most one line. "touch" and "wait" create files and wait for them as handshakes with the test,
// "unload" replaces the store, and an unknown verb prints nothing.
int runSettingsScript (const juce::StringArray& arguments)
{
    // (Declared before the store, which goes first: its last write, as the
    // plug-in is unloaded, runs on the message thread and may log.)
    PrintingLogger logger;
    std::unique_ptr<MessageThread> messageThread;
    // Locals are destroyed in reverse order. The store goes first, then this object clears the
    // current logger, and only then do the message thread and the logger itself go.
    struct LoggerReset
    {
        ~LoggerReset() { juce::Logger::setCurrentLogger (nullptr); }
    } loggerReset;
    auto store = std::make_unique<SettingsStore> (arguments[0]);

    for (int i = 1; i < arguments.size(); ++i)
    {
        // "set:shared/k3=3" splits into verb "set", section "shared", key "k3" and argument "3". A
        // separator that is absent leaves its part empty.
        const auto verb = arguments[i].upToFirstOccurrenceOf (":", false, false);
        const auto rest = arguments[i].fromFirstOccurrenceOf (":", false, false);
        const auto place = rest.upToFirstOccurrenceOf ("=", false, false);
        const auto section = place.upToFirstOccurrenceOf ("/", false, false);
        const auto key = place.fromFirstOccurrenceOf ("/", false, false);
        const auto argument = rest.fromFirstOccurrenceOf ("=", false, false);

        if (verb == "message-thread")
        {
            messageThread = std::make_unique<MessageThread>();
        }
        else if (verb == "log")
        {
            juce::Logger::setCurrentLogger (&logger);
        }
        else if (verb == "set" || verb == "text")
        {
            // "set" parses the argument as JSON, so "3" becomes a number. "text" builds a string
            // of that many x's, so "5" gives "xxxxx".
            const auto value = verb == "set" ? juce::JSON::fromString (argument) : juce::var (juce::String::repeatedString ("x", argument.getIntValue()));
            std::printf ("set %d\n", store->setProperty (section, key, value) ? 1 : 0);
        }
        else if (verb == "update")
        {
            const auto value = juce::JSON::fromString (argument);
            const bool written = store->updateSection (section, [&] (const juce::var& current) {
                // Only that key changes, and the section's other keys survive.
                auto changed = current.getDynamicObject() != nullptr ? current.clone() : juce::var (new juce::DynamicObject());
                changed.getDynamicObject()->setProperty (juce::Identifier (key), value);
                return changed;
            });
            std::printf ("update %d\n", written ? 1 : 0);
        }
        else if (verb == "read")
        {
            // Printed as one-line JSON, so a missing key shows as its void form.
            std::printf ("read %s\n", tulvex::JsonWriter::oneLine (store->getSection (section)[juce::Identifier (key)]).toRawUTF8());
        }
        else if (verb == "unload")
        {
            // The old store is fully destroyed before the next one is made, as when the plug-in
            // unloads.
            store.reset();
            store = std::make_unique<SettingsStore> (arguments[0]);
        }
        else if (verb == "touch")
        {
            juce::File (rest).create();
        }
        else if (verb == "wait")
        {
            // What the test reads of this process shows a wait that gave up.
            for (int waited = 0; waited < hangGuardMs && ! juce::File (rest).exists(); waited += 5)
                juce::Thread::sleep (5);
            if (! juce::File (rest).exists())
                std::printf ("wait gave up\n");
        }
        else if (verb == "problems")
        {
            std::printf ("problems %d %s\n", (int) store->getProblemCount(), store->getProblem().toRawUTF8());
        }
        else if (verb == "said")
        {
            const auto count = (int) store->getProblemCount();
            std::printf ("said %d%s\n", count, count > 0 ? (": " + store->getLastSaid()).toRawUTF8() : "");
        }
        else if (verb == "settled")
        {
            // (The store's own thread writes them: nothing is posted to the
            // message thread.)
            for (int waited = 0; waited < hangGuardMs && store->hasChangesWaiting(); waited += 5)
                juce::Thread::sleep (5);
            std::printf ("%s\n", store->hasChangesWaiting() ? "still waiting" : "settled");
        }

        // Flushed after every step, so the test sees each line even if this process is later
        // killed.
        std::fflush (stdout);
    }

    // The last store goes (the plug-in is unloaded) before the message
    // thread and the logger.
    store.reset();
    std::fflush (stdout);
    return 0;
}
