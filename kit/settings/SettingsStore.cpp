// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStore.h"

#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/ProcessLock.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace tulvex
{
namespace
{
    constexpr std::size_t maxSettingsBytes = 1 << 20;
    constexpr int maxSettingsDepth = 64;

    // Shared by every store in the process; re-entrant, so a change function
    // may itself read settings.
    juce::CriticalSection& settingsLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    struct Document
    {
        juce::var value { new juce::DynamicObject() };
        bool readable = true; // false: the file exists but cannot be read; never overwrite it
    };

    Document readDocument (const juce::File& file)
    {
        Document document;
        juce::MemoryBlock data;

        // A settings file linked in from elsewhere (a folder of dotfiles) is
        // read as before: refusing the link would make the file unreadable,
        // and an unreadable file is never written over.
        switch (BoundedRead::readFile (file, maxSettingsBytes, data, BoundedRead::Links::follow))
        {
            case BoundedRead::FileRead::ok:
            {
                juce::var parsed;
                const JsonReader::Limits limits { maxSettingsBytes, maxSettingsDepth, JsonReader::InvalidUtf8::replace };

                if (JsonReader::parse (data.getData(), data.getSize(), parsed, limits).wasOk()
                    && parsed.getDynamicObject() != nullptr)
                    document.value = parsed;

                break;
            }

            case BoundedRead::FileRead::unreadable:
                document.readable = false;
                break;

            case BoundedRead::FileRead::missing:
            case BoundedRead::FileRead::tooLarge:
                break;
        }

        return document;
    }

    bool writeDocument (const juce::File& file, juce::DynamicObject& document)
    {
        document.setProperty ("schema", 1);

        if (AtomicFile::writeText (file, JsonWriter::oneLine (juce::var (&document))).failed())
            return false;

        for (const auto* legacy : { "telemetry.json", "update-check.json", "ui_scale.json" })
            file.getSiblingFile (legacy).deleteFile();

        return true;
    }

    // The longest wait for another process's lock. A process that holds it
    // longer (hung, or another user's where the lock used to be reachable) costs
    // one wait of this length; for a while afterwards the store only tries
    // once, so a window being resized never stutters on it.
    constexpr int lockTimeoutMs = 200;
    constexpr double quickTriesAfterTimeoutMs = 5000.0;

    // A change that could not be written because the lock was not had: kept
    // in memory, shown by every read of this process and written before the
    // change of the next write that gets the lock.
    struct PendingChange
    {
        juce::String section;
        juce::String key; // empty: the section is replaced whole
        juce::var value;  // a copy of its own
    };

    void apply (juce::DynamicObject& document, const PendingChange& change)
    {
        const juce::Identifier name (change.section);

        if (change.key.isEmpty())
        {
            document.setProperty (name, change.value.clone());
            return;
        }

        auto section = document.getProperty (name);

        if (section.getDynamicObject() == nullptr)
        {
            section = new juce::DynamicObject();
            document.setProperty (name, section);
        }

        section.getDynamicObject()->setProperty (juce::Identifier (change.key), change.value.clone());
    }

    // What this process knows about one settings file; guarded by settingsLock.
    struct FileState
    {
        std::vector<PendingChange> pending;
        double quickTriesUntil = 0.0; // millisecond counter
        int lockDepth = 0;            // > 0 while an operation of this process holds the file's lock

        void keep (PendingChange change)
        {
            // A later value replaces an earlier one of the same key, and a
            // whole section replaces every earlier change of that section.
            pending.erase (std::remove_if (pending.begin(), pending.end(),
                                           [&] (const PendingChange& p) {
                                               return p.section == change.section
                                                      && (change.key.isEmpty() || p.key == change.key);
                                           }),
                           pending.end());
            change.value = change.value.clone();
            pending.push_back (std::move (change));
        }

        void overlay (Document& document) const
        {
            for (const auto& change : pending)
                apply (*document.value.getDynamicObject(), change);
        }
    };

    FileState& stateOf (const juce::File& file)
    {
        static std::map<juce::String, FileState> states;
        return states[file.getFullPathName()];
    }

    // The file's inter-process lock for one operation, entered with the time
    // limit; called with settingsLock held, so a nested operation of the same
    // thread (a change function that reads settings) finds it held already.
    class FileLock
    {
    public:
        FileLock (const juce::File& file, FileState& s)
            : state (s)
        {
            if (state.lockDepth > 0)
            {
                ++state.lockDepth;
                counted = true;
                return;
            }

            // No folder, no file: there is nothing to guard (writes make the
            // folder first).
            if (! file.getParentDirectory().isDirectory())
                return;

            lock = std::make_unique<ProcessLock> (ProcessLock::besides (file),
                                                  SettingsStore::lockNameForPath (file.getFullPathName()));

            const auto now = juce::Time::getMillisecondCounterHiRes();
            const bool quick = now < state.quickTriesUntil;

            if (lock->enter (quick ? 0 : lockTimeoutMs))
            {
                state.lockDepth = 1;
                counted = true;
                state.quickTriesUntil = 0.0;
            }
            else if (! quick)
            {
                state.quickTriesUntil = juce::Time::getMillisecondCounterHiRes() + quickTriesAfterTimeoutMs;
            }
        }

        ~FileLock()
        {
            if (counted)
                --state.lockDepth;

            if (lock != nullptr && lock->isHeld())
                lock->exit();
        }

        bool isLocked() const { return counted; }

    private:
        FileState& state;
        bool counted = false;
        std::unique_ptr<ProcessLock> lock; // only the outermost operation of the thread enters it

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };
} // namespace

SettingsStore::SettingsStore (const juce::String& ns)
    : settingsNamespace (ns)
{}

juce::File SettingsStore::getSettingsFile() const
{
    auto tokens = juce::StringArray::fromTokens (settingsNamespace, "/\\", "");
    tokens.removeEmptyStrings (false);

    if (tokens.isEmpty())
        return {};

    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    for (const auto& token : tokens)
        folder = folder.getChildFile (token);

    return folder.getChildFile ("settings.json");
}

juce::String SettingsStore::lockNameForPath (const juce::String& fullPathText)
{
    juce::uint64 hash = 0;

    for (auto p = fullPathText.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101 + (juce::uint64) p.getAndAdvance();

    return "tulvex-settings-" + juce::String::toHexString (hash);
}

juce::String SettingsStore::getLockName() const
{
    return lockNameForPath (getSettingsFile().getFullPathName());
}

juce::var SettingsStore::getSection (const juce::String& section) const
{
    const auto file = getSettingsFile();

    if (section.isEmpty() || file == juce::File())
        return {};

    const juce::ScopedLock inProcess (settingsLock());
    auto& state = stateOf (file);
    Document document;

    {
        // Reads take the lock too, so that a reader never holds the file open
        // while another process replaces it (Windows refuses that). When the
        // lock cannot be had, the file is read without it: writers replace it
        // in one move, so the read still sees a whole file.
        const FileLock lock (file, state);
        document = readDocument (file);
    }

    state.overlay (document);
    const auto value = document.value.getProperty (juce::Identifier (section), {});
    return value.getDynamicObject() != nullptr ? value : juce::var();
}

double SettingsStore::getDouble (const juce::String& section, const juce::String& key, double defaultValue) const
{
    if (key.isEmpty())
        return defaultValue;

    const auto value = getSection (section).getProperty (juce::Identifier (key), {});
    return (value.isDouble() || value.isInt() || value.isInt64()) ? (double) value : defaultValue;
}

bool SettingsStore::write (const juce::String& section, const juce::String& key,
                           const std::function<juce::var (const juce::var& currentSection)>& valueFor) const
{
    const auto file = getSettingsFile();

    if (file == juce::File())
        return false;

    const juce::ScopedLock inProcess (settingsLock());
    auto& state = stateOf (file);

    if (AtomicFile::createFolder (file.getParentDirectory()).failed())
        return false;

    const FileLock lock (file, state);
    auto document = readDocument (file);
    state.overlay (document);
    auto& object = *document.value.getDynamicObject();

    auto current = object.getProperty (juce::Identifier (section));
    if (current.getDynamicObject() == nullptr)
        current = juce::var();

    PendingChange change { section, key, valueFor (current) };

    if (key.isEmpty() && change.value.getDynamicObject() == nullptr)
        return false;

    if (! lock.isLocked())
    {
        // Nothing is lost: the change waits for the next write that gets the
        // lock, and this process's reads show it meanwhile.
        state.keep (std::move (change));
        return false;
    }

    if (! document.readable)
        return false;

    apply (object, change);

    if (! writeDocument (file, object))
        return false;

    state.pending.clear();
    return true;
}

bool SettingsStore::setProperty (const juce::String& section, const juce::String& key, const juce::var& value) const
{
    if (section.isEmpty() || key.isEmpty())
        return false;

    return write (section, key, [&value] (const juce::var&) { return value; });
}

bool SettingsStore::setSection (const juce::String& section, const juce::var& object) const
{
    if (object.getDynamicObject() == nullptr)
        return false;

    return updateSection (section, [&object] (const juce::var&) { return object; });
}

bool SettingsStore::updateSection (const juce::String& section,
                                   const std::function<juce::var (const juce::var& current)>& change) const
{
    if (section.isEmpty())
        return false;

    return write (section, {}, change);
}
} // namespace tulvex
