// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsChanges.h"

#include "kit/common/UuidText.h"
#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex::SettingsChanges
{
namespace
{
    // The deepest nesting the parser accepts in a file of kept changes, and in the check of
    // whyUnreadable, so a file nested deeper fails to parse and is not read.
    constexpr int maxDepth = 64;

    // Drawn once for the process; static initialisation makes the first call from any thread set
    // it exactly once. It fills the low half of a stamp's tie, so stamps of two processes in the
    // same millisecond with the same count still differ.
    std::uint32_t processNumber()
    {
        static const std::uint32_t number = [] {
            std::random_device device;
            return (std::uint32_t) device();
        }();
        return number;
    }

    // Always 16 digits, left-padded with zeros (255 gives "00000000000000ff"), so a stamp's text
    // has a fixed width and fromText can split it at 16.
    juce::String hex16 (juce::uint64 value)
    {
        return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16);
    }
} // namespace

// Makes a stamp from the wall clock that never goes back within the process: the milliseconds are
// held at the last ones handed out when the clock steps back, and a count tells apart the stamps
// of one millisecond. For example, three calls in millisecond 1000 give counts 0, 1 and 2; a call
// that then reads 990 still gets 1000 with count 3.
Stamp Stamp::now()
{
    // Shared by every thread of the process; the mutex keeps the reading of lastMs, the count and
    // their update as one step.
    static std::mutex lock;
    static juce::int64 lastMs = 0;
    static std::uint32_t count = 0;

    const auto wall = juce::Time::currentTimeMillis();
    const std::lock_guard<std::mutex> guard (lock);
    const auto ms = std::max (wall, lastMs);
    count = ms == lastMs ? count + 1 : 0;
    lastMs = ms;
    // The count goes in the high 32 bits, so between two ties of the same process in one
    // millisecond the count decides before the process number does.
    return { ms, ((juce::uint64) count << 32) | processNumber() };
}

// Gives this stamp when it is already after the floor; otherwise a stamp one millisecond past the
// floor, whose tie carries a process-wide sequence.
Stamp Stamp::atLeastAfter (Stamp floor) const
{
    if (*this > floor)
        return *this;

    // Stamps put after the same floor come in the order they were made.
    static std::atomic<std::uint32_t> sequence { 0 };
    // Keeps the floor's milliseconds at the largest value rather than overflowing.
    const auto afterMs = floor.ms < std::numeric_limits<juce::int64>::max() ? floor.ms + 1 : floor.ms;
    // fetch_add returns the value before the increment, so the first stamp made here carries 1 in
    // the high half of its tie.
    const Stamp after { afterMs, ((juce::uint64) (sequence.fetch_add (1) + 1) << 32) | processNumber() };
    // When the floor's milliseconds are already the largest, the stamp built above may not be
    // after it; then the smallest step past the floor is taken.
    return after > floor ? after : floor.next();
}

// The tie is 0 here; read() puts each entry's place in the file into it.
Stamp Stamp::at (juce::Time time)
{
    return { time.toMilliseconds(), 0 };
}

// Steps the tie first; when the tie is full, the millisecond goes up and the tie restarts at 0. At
// the largest stamp both stay, so the stamp itself is returned.
Stamp Stamp::next() const
{
    if (tie < std::numeric_limits<juce::uint64>::max())
        return { ms, tie + 1 };

    return { ms < std::numeric_limits<juce::int64>::max() ? ms + 1 : ms, ms < std::numeric_limits<juce::int64>::max() ? 0 : tie };
}

// Serves as the mark of a damaged record: stampIn reads it as no stamp, and isDamaged finds it.
Stamp Stamp::largest()
{
    return { std::numeric_limits<juce::int64>::max(), std::numeric_limits<juce::uint64>::max() };
}

juce::String Stamp::toText() const
{
    // A negative millisecond is written as 0, and the result is 32 hex digits in all.
    return hex16 ((juce::uint64) std::max<juce::int64> (0, ms)) + hex16 (tie);
}

std::optional<Stamp> Stamp::fromText (const juce::var& text)
{
    if (! text.isString())
        return std::nullopt;

    const auto digits = text.toString();

    // Only lowercase hex digits are accepted, so a text with uppercase digits counts as no stamp.
    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdef"))
        return std::nullopt;

    const auto ms = (juce::uint64) digits.substring (0, 16).getHexValue64();

    // The first 16 digits must fit a signed 64-bit millisecond: "8000000000000000" followed by any
    // tie is refused.
    if (ms > (juce::uint64) std::numeric_limits<juce::int64>::max())
        return std::nullopt;

    return Stamp { (juce::int64) ms, (juce::uint64) digits.substring (16).getHexValue64() };
}

bool isSectionName (const juce::String& name)
{
    // The record's property and "schema" sit at the document's top level beside the sections, so
    // neither can be changed as a section.
    return name.isNotEmpty() && name != recordName && name != "schema";
}

bool supersedes (const Change& later, const Change& earlier)
{
    // A replacement of a section makes moot any earlier change of that section. A key change makes
    // moot only an earlier change of the same key, never an earlier replacement.
    return later.section == earlier.section
           && (later.kind == Change::Kind::replaceSection || (earlier.kind != Change::Kind::replaceSection && later.key == earlier.key));
}

//==============================================================================
namespace
{
    // The record of the document: {"<section>": {"section": <stamp>, "keys":
    // {"<key>": <stamp>}}}. Anything else in its place counts as no record.
    juce::DynamicObject* sectionRecord (juce::DynamicObject& document, const juce::String& section, bool make)
    {
        // When make is set, a value that is not an object in the record's place is overwritten by
        // a new, empty record.
        auto record = document.getProperty (recordName);

        if (record.getDynamicObject() == nullptr)
        {
            if (! make)
                return nullptr;

            // The var holds the new object by reference count, so once it is stored in the
            // document the document keeps it alive.
            record = new juce::DynamicObject();
            document.setProperty (recordName, record);
        }

        auto entry = record.getDynamicObject()->getProperty (juce::Identifier (section));

        if (entry.getDynamicObject() == nullptr)
        {
            if (! make)
                return nullptr;

            entry = new juce::DynamicObject();
            record.getDynamicObject()->setProperty (juce::Identifier (section), entry);
        }

        // The pointer stays valid only while the document still holds the entry.
        return entry.getDynamicObject();
    }

    juce::DynamicObject* keyRecord (juce::DynamicObject& entry, bool make)
    {
        auto keys = entry.getProperty ("keys");

        if (keys.getDynamicObject() == nullptr)
        {
            if (! make)
                return nullptr;

            keys = new juce::DynamicObject();
            entry.setProperty ("keys", keys);
        }

        return keys.getDynamicObject();
    }

    // A record's stamp; none for a text that holds no stamp, or a damaged
    // record (the largest stamp, after which no change could go in).
    Stamp stampIn (const juce::var& text)
    {
        // A text that does not parse, and the largest stamp, both come back as a default Stamp.
        const auto stamp = Stamp::fromText (text).value_or (Stamp {});
        return stamp == Stamp::largest() ? Stamp {} : stamp;
    }

    bool isDamaged (const juce::var& text)
    {
        return Stamp::fromText (text) == Stamp::largest();
    }

    Stamp wholeStamp (juce::DynamicObject& document, const juce::String& section)
    {
        auto* entry = sectionRecord (document, section, false);
        return entry != nullptr ? stampIn (entry->getProperty ("section")) : Stamp {};
    }

    Stamp keyStamp (juce::DynamicObject& document, const juce::String& section, const juce::String& key)
    {
        auto* entry = sectionRecord (document, section, false);
        auto* keys = entry != nullptr ? keyRecord (*entry, false) : nullptr;
        return keys != nullptr ? stampIn (keys->getProperty (juce::Identifier (key))) : Stamp {};
    }

    // The latest stamp the record holds for the section or any of its keys.
    Stamp latestStamp (juce::DynamicObject& document, const juce::String& section)
    {
        // Used when a whole section is replaced: that change must come after every recorded change
        // of the section and of any of its keys.
        auto latest = wholeStamp (document, section);

        if (auto* entry = sectionRecord (document, section, false))
            if (auto* keys = keyRecord (*entry, false))
                for (const auto& property : keys->getProperties())
                    latest = std::max (latest, stampIn (property.value));

        return latest;
    }

    void recordKey (juce::DynamicObject& document, const juce::String& section, const juce::String& key, Stamp stamp)
    {
        // Creates the section's entry and its "keys" object when they are missing.
        keyRecord (*sectionRecord (document, section, true), true)->setProperty (juce::Identifier (key), stamp.toText());
    }

    // The section replaced at the stamp: keys changed later stay recorded.
    void recordSection (juce::DynamicObject& document, const juce::String& section, Stamp stamp)
    {
        // Key records stamped at or before the replacement are dropped, because the replacement
        // covers them; later ones stay. An empty "keys" object goes as well.
        auto& entry = *sectionRecord (document, section, true);
        entry.setProperty ("section", stamp.toText());

        if (auto* keys = keyRecord (entry, false))
        {
            // The names are gathered first and removed afterwards, because removing properties
            // while iterating the same set would disturb the iteration.
            juce::Array<juce::Identifier> older;

            for (const auto& property : keys->getProperties())
                if (stampIn (property.value) <= stamp)
                    older.add (property.name);

            for (const auto& name : older)
                keys->removeProperty (name);

            if (keys->getProperties().isEmpty())
                entry.removeProperty ("keys");
        }
    }

    void changeKey (juce::DynamicObject& document, const Change& change)
    {
        const juce::Identifier name (change.section);
        auto section = document.getProperty (name);

        if (change.kind == Change::Kind::removeKey)
        {
            // Removing a key from a section that is missing or not an object leaves the document
            // unchanged.
            if (auto* object = section.getDynamicObject())
                object->removeProperty (juce::Identifier (change.key));
            return;
        }

        if (section.getDynamicObject() == nullptr)
        {
            // A section value that is not an object is replaced by a new object before the key is
            // set.
            section = new juce::DynamicObject();
            document.setProperty (name, section);
        }

        // The value is cloned, so the document and the change do not share an object.
        section.getDynamicObject()->setProperty (juce::Identifier (change.key), change.value.clone());
    }
} // namespace

Stamp recordedFor (juce::DynamicObject& document, const Change& change)
{
    // A replacement is weighed against everything recorded for its section; a key change against
    // the section's stamp and the key's own, whichever is later.
    return change.kind == Change::Kind::replaceSection
               ? latestStamp (document, change.section)
               : std::max (wholeStamp (document, change.section), keyStamp (document, change.section, change.key));
}

bool apply (juce::DynamicObject& document, const Change& change)
{
    if (! isSectionName (change.section))
        return false;

    // What the change goes over: a key changes over its own record and its
    // section's, a whole section over the section's (keys changed later
    // keep their later values, below).
    const auto recorded = change.kind == Change::Kind::replaceSection ? wholeStamp (document, change.section) : recordedFor (document, change);

    // Only over records it was stamped after, whatever the clock says now.
    // A record ahead of the clock (a clock that ran ahead, a damaged digit)
    // is passed by the changes made after it was seen, which are stamped
    // after it; a change made before it, waiting or kept, stays out.
    const auto stamp = change.stamp;

    // Equal counts as not after. With a key recorded at {1000, 5}, a change stamped {1000, 5} is
    // refused and one stamped {1000, 6} goes in.
    if (stamp <= recorded)
        return false;

    if (change.kind != Change::Kind::replaceSection)
    {
        changeKey (document, change);
        // The stamp is recorded for a removal as well, so an older setting of the key that arrives
        // later cannot bring it back.
        recordKey (document, change.section, change.key, stamp);

        // A damaged record of the section, which the change went over, goes.
        if (auto* entry = sectionRecord (document, change.section, false); entry != nullptr && isDamaged (entry->getProperty ("section")))
            entry->removeProperty ("section");

        return true;
    }

    // Keys changed after the section was given keep their later values.
    const juce::Identifier name (change.section);
    // Clones the new value so the document's copy is its own.
    auto replaced = change.value.clone();
    const auto current = document.getProperty (name);

    // Example: the section is replaced at 1000 with {a: 1, b: 2}, while key b was set to 5 at 1200
    // and key c was removed at 1200. Then b keeps 5, and c is dropped from the replacement.
    if (auto* entry = sectionRecord (document, change.section, false))
        if (auto* keys = keyRecord (*entry, false))
            for (const auto& property : keys->getProperties())
                if (stampIn (property.value) > stamp)
                {
                    if (current.getDynamicObject() != nullptr && current.getDynamicObject()->hasProperty (property.name))
                        replaced.getDynamicObject()->setProperty (property.name, current[property.name].clone());
                    else
                        replaced.getDynamicObject()->removeProperty (property.name);
                }

    document.setProperty (name, replaced);
    // Prunes the key records that this replacement covers, and leaves those stamped after it.
    recordSection (document, change.section, stamp);
    return true;
}

//==============================================================================
namespace Kept
{
    namespace
    {
        // Written into each file and checked on reading; a file whose format does not match is
        // ignored.
        constexpr const char* format = "tulvex-settings-changes";
        constexpr int version = 1;
        constexpr const char* suffix = ".kept";

        juce::String prefixFor (const juce::File& settingsFile)
        {
            // For a settings file named "settings.json" this gives ".settings.json.", so every
            // kept file's name begins with a dot. list() on POSIX depends on that.
            return "." + settingsFile.getFileName() + ".";
        }

        // Builds one entry per change. A replacement carries "replace"; a key change carries "key"
        // and then either "remove": true or "value". Every entry carries "at". "changes" is set
        // last, which write() relies on.
        juce::var toJson (const Changes& changes)
        {
            juce::Array<juce::var> list;

            for (const auto& change : changes)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("section", change.section);

                if (change.kind == Change::Kind::replaceSection)
                {
                    entry->setProperty ("replace", change.value);
                }
                else
                {
                    entry->setProperty ("key", change.key);

                    if (change.kind == Change::Kind::removeKey)
                        entry->setProperty ("remove", true);
                    else
                        entry->setProperty ("value", change.value);
                }

                entry->setProperty ("at", change.stamp.toText());
                list.add (juce::var (entry));
            }

            auto* root = new juce::DynamicObject();
            root->setProperty ("format", format);
            root->setProperty ("version", version);
            root->setProperty ("changes", list);
            return juce::var (root);
        }

        // The change an entry holds; false when it holds none.
        bool changeFrom (const juce::var& entry, Stamp fileStamp, Change& change)
        {
            const auto section = entry["section"];
            const auto key = entry["key"];

            // Indexing a var that is not an object yields a void var, so a non-object entry fails
            // the checks here.
            if (entry.getDynamicObject() == nullptr || ! section.isString() || ! isSectionName (section.toString()))
                return false;

            change.section = section.toString();

            // An "at" that is present but does not parse rejects the whole entry, instead of
            // falling back to the file's stamp.
            if (entry.hasProperty ("at"))
            {
                const auto stamp = Stamp::fromText (entry["at"]);

                if (! stamp.has_value())
                    return false;

                // (A record of it would be damaged, and a second look at
                // the file would apply it again.)
                change.stamp = *stamp == Stamp::largest() ? fileStamp : *stamp;
            }
            else
            {
                change.stamp = fileStamp;
            }

            if (entry.hasProperty ("replace"))
            {
                change.kind = Change::Kind::replaceSection;
                change.value = entry["replace"];
                // A replacement must hold an object and must not also name a key.
                return change.value.getDynamicObject() != nullptr && ! entry.hasProperty ("key");
            }

            if (! key.isString() || key.toString().isEmpty())
                return false;

            change.key = key.toString();

            if (entry.hasProperty ("remove"))
            {
                change.kind = Change::Kind::removeKey;
                // A removal must be exactly true and must carry no value.
                return entry["remove"] == juce::var (true) && ! entry.hasProperty ("value");
            }

            change.kind = Change::Kind::setKey;
            change.value = entry["value"];
            // A set only needs "value" to be present, whatever value it holds.
            return entry.hasProperty ("value");
        }

        // Whether the file is a regular file of this user with no other
        // name, seen without following a link; its time when it is.
        bool isOwnRegularFile (const juce::File& file, juce::Time& modified)
        {
#if JUCE_WINDOWS
            // On Windows the time is read first, and only links and things that are not files are
            // refused.
            modified = file.getLastModificationTime();
            return ! file.isSymbolicLink() && file.existsAsFile();
#else
            struct stat info;
            // lstat looks at the link itself, not its target. The file must be regular, owned by
            // the effective user and have a single link, so it has no second name.
            if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()
                || info.st_nlink != 1)
                return false;

            // The whole milliseconds of the modification time; the rest of the nanoseconds is
            // dropped.
            modified = juce::Time ((juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000);
            return true;
#endif
        }
    } // namespace

    bool isFileName (const juce::File& settingsFile, const juce::String& name)
    {
        const auto prefix = prefixFor (settingsFile);
        // What lies between the prefix and ".kept" must pass UuidText's dashed lowercase check, so
        // names of other settings files or stray files do not match.
        return name.startsWith (prefix) && name.endsWith (suffix)
               && UuidText::isDashedLowerCase (name.substring (prefix.length(), name.length() - (int) std::strlen (suffix)));
    }

    Found read (const juce::File& file)
    {
        Found found;
        found.file = file;
        juce::Time modified;

        // Only the file is set in what comes back; nothing is read.
        if (! isOwnRegularFile (file, modified))
            return found;

        juce::MemoryBlock data;
        juce::var parsed;

        // The read refuses links and stops at maxKeptBytes, and the parse is bounded by the same
        // size and maxDepth. The root must be an object whose format matches.
        if (BoundedRead::readFile (file, maxKeptBytes, data, BoundedRead::Links::refuse) != BoundedRead::FileRead::ok
            || JsonReader::parse (data.getData(), data.getSize(), parsed, { maxKeptBytes, maxDepth }).failed()
            || parsed.getDynamicObject() == nullptr || parsed["format"] != juce::var (format))
            return found;

        // The size is set as soon as the file parses, even when its version or entries later turn
        // out unusable.
        found.bytes = data.getSize();

        const auto fileVersion = parsed["version"];

        if (! fileVersion.isInt() && ! fileVersion.isInt64())
            return found;

        // A file from a later version is marked as such and its entries are not read.
        if ((juce::int64) fileVersion > version)
        {
            found.kind = Found::Kind::later;
            return found;
        }

        const auto* list = parsed["changes"].getArray();

        if ((juce::int64) fileVersion != version || list == nullptr)
            return found;

        for (const auto& entry : *list)
        {
            // An entry without a stamp of its own: the file's time, and its
            // place in the file (a key set after its section was replaced
            // comes after it).
            Change change;
            auto fileStamp = Stamp::at (modified);
            // Example: a file modified at 1000 ms whose three entries have no "at" gives {1000,
            // 0}, {1000, 1} and {1000, 2}, so they apply in file order.
            fileStamp.tie = (juce::uint64) found.changes.size();

            if (! changeFrom (entry, fileStamp, change))
            {
                // A single bad entry discards every change of the file, and the kind is not set to
                // changes.
                found.changes.clear();
                return found;
            }

            found.changes.push_back (std::move (change));
        }

        found.kind = Found::Kind::changes;
        return found;
    }

    std::size_t keptSize (const Changes& changes)
    {
        // The byte count of the one-line text that one file holding all these changes would
        // contain.
        return JsonWriter::oneLine (toJson (changes)).getNumBytesAsUTF8();
    }

    juce::String whyUnreadable (const Change& change)
    {
        const auto text = JsonWriter::oneLine (toJson ({ change }));
        juce::var parsed;
        // The bound is raised to at least the text's own size, so size alone never makes the parse
        // fail; depth and other parse errors can.
        const auto read = JsonReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), parsed,
                                             { std::max (maxKeptBytes, text.getNumBytesAsUTF8()), maxDepth });
        return read.failed() ? read.getErrorMessage() : juce::String();
    }

    juce::Result write (const juce::File& settingsFile, const Changes& changes, Changes& notKept)
    {
        // In as few files as the bound allows: an earlier version reads
        // files of up to the same bound, and removes larger ones unread.
        // Each change is measured once: the file's size is its frame's and
        // its entries' with the ", " between them.
        // The frame's text, into which the entries go: "...[" + entries + "]}".
        const auto frame = JsonWriter::oneLine (toJson ({}));
        // The empty frame's last "[]" is the list of changes, so open points between the two
        // brackets.
        const auto open = frame.lastIndexOf ("[]") + 1;
        const auto frameBytes = frame.getNumBytesAsUTF8();
        // The two bytes of the ", " that joinIntoString puts between entries.
        constexpr std::size_t separatorBytes = 2;
        auto result = juce::Result::ok();
        juce::StringArray batch;
        Changes batchChanges;
        std::size_t batchBytes = frameBytes;

        // Every refused change goes to notKept, but the result keeps only the first failure
        // message.
        const auto refuse = [&] (const Changes& refused, const juce::String& why) {
            notKept.insert (notKept.end(), refused.begin(), refused.end());

            if (result.wasOk())
                result = juce::Result::fail (why);
        };

        // Writes the batch into a new file named by a fresh UUID, readable only by the owner. The
        // batch is cleared whether or not the write worked.
        const auto keep = [&] {
            if (batch.isEmpty())
                return;

            const auto text = frame.substring (0, open) + batch.joinIntoString (", ") + frame.substring (open);
            const auto file = settingsFile.getSiblingFile (prefixFor (settingsFile) + UuidText::create() + suffix);

            if (const auto written = AtomicFile::writeText (file, text, AtomicFile::Access::ownerOnly); written.failed())
                refuse (batchChanges, written.getErrorMessage());

            batch.clear();
            batchChanges.clear();
            batchBytes = frameBytes;
        };

        for (const auto& change : changes)
        {
            // The entry text of this one change, measured once and reused for the batch.
            const auto entry = JsonWriter::oneLine (toJson ({ change })["changes"][0]);
            const auto bytes = entry.getNumBytesAsUTF8();

            // A change that would overflow a file even on its own can never be kept, so it is
            // refused and the loop moves on.
            if (frameBytes + bytes > maxKeptBytes)
            {
                refuse ({ change }, "a change is larger than a file of kept changes may be"); // not even alone
                continue;
            }

            // With a bound of 100 bytes and a 60-byte frame, a batch holding one 30-byte entry is
            // at 90. A next entry of 15 bytes plus the separator would make 107, so the batch is
            // written first, and the entry starts a new batch at 75.
            if (batchBytes + bytes + (batch.isEmpty() ? 0 : separatorBytes) > maxKeptBytes)
                keep();

            batchBytes += bytes + (batch.isEmpty() ? 0 : separatorBytes);
            batch.add (entry);
            batchChanges.push_back (change);
        }

        // Writes whatever the last batch holds; with no changes at all, no file is written.
        keep();
        return result;
    }

    juce::Array<juce::File> list (const juce::File& settingsFile, int maxNames, const std::set<juce::String>& skip)
    {
        juce::Array<juce::File> found;
        const auto folder = settingsFile.getParentDirectory();

        const auto consider = [&] (const juce::String& name) {
            if (isFileName (settingsFile, name) && skip.count (name) == 0)
                found.add (folder.getChildFile (name));
            // Returning false stops the walk once maxNames files have been found.
            return found.size() < maxNames;
        };

#if JUCE_WINDOWS
        // The wildcard narrows the names; folders are listed too, and read() later refuses
        // anything that is not a regular file.
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefixFor (settingsFile) + "*" + suffix,
                                                                     juce::File::findFilesAndDirectories))
                if (! consider (entry.getFile().getFileName()))
                    break;
#else
        // The names alone: a folder of many files costs one pass over its
        // entries, no look at any file.
        if (auto* entries = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            // Only names beginning with a dot can match the prefix, so others are skipped before
            // any string is built. readdir's order decides which names are found when more than
            // maxNames match.
            while (const auto* entry = ::readdir (entries))
                if (entry->d_name[0] == '.' && ! consider (juce::String::fromUTF8 (entry->d_name)))
                    break;

            ::closedir (entries);
        }
#endif

        return found;
    }
} // namespace Kept
} // namespace tulvex::SettingsChanges
