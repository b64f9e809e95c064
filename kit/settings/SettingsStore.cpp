// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStore.h"

#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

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

        switch (BoundedRead::readFile (file, maxSettingsBytes, data))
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
        if (AtomicFile::createFolder (file.getParentDirectory()).failed())
            return false;

        document.setProperty ("schema", 1);

        if (AtomicFile::writeText (file, JsonWriter::oneLine (juce::var (&document))).failed())
            return false;

        for (const auto* legacy : { "telemetry.json", "update-check.json", "ui_scale.json" })
            file.getSiblingFile (legacy).deleteFile();

        return true;
    }

    // Runs work with both locks held; false when there is no file to guard or
    // the named lock cannot be entered.
    template <typename Work>
    bool withLocks (const SettingsStore& store, Work&& work)
    {
        const auto file = store.getSettingsFile();

        if (file == juce::File())
            return false;

        const juce::ScopedLock inProcess (settingsLock());
        juce::InterProcessLock acrossProcesses (store.getLockName());

        if (! acrossProcesses.enter (-1))
            return false;

        work (file);
        acrossProcesses.exit();
        return true;
    }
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
    juce::var result;

    if (section.isEmpty())
        return result;

    withLocks (*this, [&] (const juce::File& file) {
        const auto value = readDocument (file).value.getProperty (juce::Identifier (section), {});

        if (value.getDynamicObject() != nullptr)
            result = value;
    });

    return result;
}

double SettingsStore::getDouble (const juce::String& section, const juce::String& key, double defaultValue) const
{
    if (key.isEmpty())
        return defaultValue;

    const auto value = getSection (section).getProperty (juce::Identifier (key), {});
    return (value.isDouble() || value.isInt() || value.isInt64()) ? (double) value : defaultValue;
}

bool SettingsStore::write (const std::function<bool (juce::DynamicObject& document)>& change) const
{
    bool written = false;

    withLocks (*this, [&] (const juce::File& file) {
        auto document = readDocument (file);

        if (document.readable && change (*document.value.getDynamicObject()))
            written = writeDocument (file, *document.value.getDynamicObject());
    });

    return written;
}

bool SettingsStore::setProperty (const juce::String& section, const juce::String& key, const juce::var& value) const
{
    if (section.isEmpty() || key.isEmpty())
        return false;

    return write ([&] (juce::DynamicObject& document) {
        const juce::Identifier name (section);
        auto current = document.getProperty (name);

        if (current.getDynamicObject() == nullptr)
        {
            current = new juce::DynamicObject();
            document.setProperty (name, current);
        }

        current.getDynamicObject()->setProperty (juce::Identifier (key), value);
        return true;
    });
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

    return write ([&] (juce::DynamicObject& document) {
        const juce::Identifier name (section);
        auto current = document.getProperty (name);

        if (current.getDynamicObject() == nullptr)
            current = juce::var();

        const auto next = change (current);

        if (next.getDynamicObject() == nullptr)
            return false;

        document.setProperty (name, next);
        return true;
    });
}
} // namespace tulvex
