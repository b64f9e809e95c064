// SPDX-License-Identifier: GPL-3.0-or-later
// The commit of a view: where it is written (through a link, or not at all),
// the copy of a damaged file kept aside, the atomic owner-only write, and what
// waits no more after it.
#include "kit/settings/SettingsCommit.h"

#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/settings/SettingsBounds.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex
{
using namespace SettingsStoreParts;

namespace
{
    // Why a link in place of the settings file is not written through; the
    // link and what it names are left as they are.
    juce::String linkNotFollowed (const juce::File& file, const juce::String& leadsTo)
    {
        return file.getFullPathName() + " is a link that cannot be followed to a file (" + leadsTo + ")";
    }

    juce::String linkToNoFileOfItsOwn (const juce::File& file, const juce::File& target)
    {
        return file.getFullPathName() + " is a link to " + target.getFullPathName()
               + ", which is not a file of this user's alone; it is left as it is";
    }

#if JUCE_WINDOWS
    // A file or folder opened without access to its content, refusing
    // nobody else's; closed when it goes.
    struct OpenEntry
    {
        HANDLE handle;

        explicit OpenEntry (const juce::File& entry)
            : handle (CreateFileW (entry.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
        {}

        ~OpenEntry()
        {
            if (isOpen())
                CloseHandle (handle);
        }

        bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }

        // Where it is once every link on the way is followed; a default
        // File when that is not known.
        juce::File finalPath() const
        {
            if (! isOpen())
                return {};

            std::vector<wchar_t> buffer (MAX_PATH + 1);

            for (int attempt = 0; attempt < 2; ++attempt)
            {
                const auto length = GetFinalPathNameByHandleW (handle, buffer.data(), (DWORD) buffer.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);

                if (length == 0)
                    return {};

                if (length < buffer.size())
                {
                    juce::String path (buffer.data(), (size_t) length);

                    if (path.startsWith ("\\\\?\\UNC\\"))
                        path = "\\\\" + path.substring (8);
                    else if (path.startsWith ("\\\\?\\"))
                        path = path.substring (4);

                    return juce::File (path);
                }

                buffer.resize ((size_t) length + 1);
            }

            return {};
        }

        JUCE_DECLARE_NON_COPYABLE (OpenEntry)
    };
#else
    // Whether the entry is a symbolic link, not followed.
    bool isLink (const juce::File& file)
    {
        struct stat info;
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }
#endif

    // Where a write of the settings goes: the settings file or, when it is a
    // link (into a folder of dotfiles), the file the link names, which stays
    // linked. That file must be a regular file of this user's with no other
    // name, as the settings file itself is once the store wrote it, or be
    // missing in a folder that is there. Empty, with why, when it cannot be.
    //
    // On Windows a link is a reparse point (a symbolic link), or, under wine,
    // a POSIX link that the system follows without saying so: either way the
    // file is found elsewhere than where its name is. Replacing the name
    // would replace the link by a plain file (and wine's replace deletes the
    // file the link names). The file's owner is not checked there (the
    // user's application-data folder is the user's own), and a link whose
    // file cannot be reached is left alone.
    juce::File writeTarget (const juce::File& file, juce::String& why)
    {
#if JUCE_WINDOWS
        const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());

        // Nothing there (under wine, also a link whose file is missing,
        // which shows as nothing): the file is made.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return file;

        const OpenEntry opened (file);
        const auto reached = opened.finalPath();
        const auto folder = OpenEntry (file.getParentDirectory()).finalPath();

        if (reached == juce::File() || folder == juce::File())
        {
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                return file;

            why = linkNotFollowed (file, "its file cannot be reached");
            return {};
        }

        // Found where its name is: no link (also a reparse point of another
        // kind, such as a file kept in the cloud).
        if (reached == folder.getChildFile (file.getFileName()))
            return file;

        FILE_STANDARD_INFO info;

        if (! GetFileInformationByHandleEx (opened.handle, FileStandardInfo, &info, sizeof (info)) || info.Directory
            || info.NumberOfLinks != 1)
        {
            why = linkToNoFileOfItsOwn (file, reached);
            return {};
        }

        return reached;
#else
        if (! isLink (file))
            return file;

        const auto named = file.getLinkedTarget();
        char resolved[PATH_MAX];

        if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        {
            // A link to a file not made yet is followed into its folder.
            if (errno != ENOENT || ! named.getParentDirectory().isDirectory() || isLink (named))
            {
                why = linkNotFollowed (file, named.getFullPathName());
                return {};
            }

            return named;
        }

        const juce::File target (juce::String::fromUTF8 (resolved));
        struct stat info;

        if (::stat (resolved, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
        {
            why = linkToNoFileOfItsOwn (file, target);
            return {};
        }

        return target;
#endif
    }

    // A settings file that was no settings document is kept aside as
    // "settings.json.unreadable-<time>" (a second one within the same second
    // gets "-2", and so on): people and tidy-up tools find every copy by the
    // start of its name.
    juce::String asideNameStart (const juce::File& file)
    {
        return file.getFileName() + ".unreadable-";
    }

    // A copy kept aside already that holds exactly these bytes: kept by an
    // earlier try whose write then failed (a file that cannot be replaced,
    // a full disk), by another process, or when the same damage came back.
    // Looks at a bounded number of names and reads only copies of the same
    // size, each through the bounded reader.
    juce::File asideCopyHolding (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        constexpr int maxNames = maxListed;
        constexpr int maxReads = 8;
        int names = 0, reads = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, asideNameStart (file) + "*",
                                                                 juce::File::findFiles))
        {
            if (++names > maxNames || reads >= maxReads)
                break;

            if (entry.getFileSize() != (juce::int64) bytes.getSize())
                continue;

            juce::MemoryBlock held;
            ++reads;

            if (BoundedRead::readFile (entry.getFile(), bytes.getSize(), held, BoundedRead::Links::refuse) == BoundedRead::FileRead::ok
                && held == bytes)
                return entry.getFile();
        }

        return {};
    }

    // A name for a new copy kept aside, taken by nothing; none when even the
    // numbered names of this second are taken.
    juce::File newAsideName (const juce::File& file)
    {
        const auto start = asideNameStart (file) + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        const auto taken = [] (const juce::File& f) { return f.exists() || f.isSymbolicLink(); };
        auto aside = file.getSiblingFile (start);

        for (int number = 2; taken (aside); ++number)
        {
            if (number > 1000)
                return {};

            aside = file.getSiblingFile (start + "-" + juce::String (number));
        }

        return aside;
    }
} // namespace

namespace SettingsStoreParts
{
    Destination destinationOf (const juce::File& file)
    {
        Destination destination;
        destination.target = writeTarget (file, destination.why);
        return destination;
    }

    Commit commit (const juce::File& file, const Destination& destination, FileState& state, const View& view)
    {
        Commit done;
        const auto text = textOf (view.document.value);

        if (! text.has_value())
        {
            done.result = Commit::Result::tooLarge;
            return done;
        }

        const auto& target = destination.target;

        if (target == juce::File())
        {
            done.result = Commit::Result::failed;
            done.why = destination.why;
            return done;
        }

        if (view.document.defect.isNotEmpty())
        {
            // One copy for each damaged content, however often a write that
            // fails after it is tried again, in whichever process.
            auto aside = asideCopyHolding (file, view.document.original);

            if (aside == juce::File())
            {
                aside = newAsideName (file);
                const auto kept = aside == juce::File()
                                      ? juce::Result::fail ("every name for it is taken")
                                      : AtomicFile::write (aside, view.document.original.getData(), view.document.original.getSize(),
                                                           AtomicFile::Access::ownerOnly);

                if (kept.failed())
                {
                    // In words that stay the same from one try to the next
                    // (the copy's name holds the time), so that it is said once.
                    done.result = Commit::Result::failed;
                    done.why = file.getFullPathName() + " is no settings file, and a copy of it cannot be kept aside ("
                               + kept.getErrorMessage().replace (aside.getFileName(), asideNameStart (file) + "<time>") + ")";
                    return done;
                }
            }

            done.notice = "Settings: " + file.getFullPathName() + " was no settings file (" + view.document.defect + "); it is kept as "
                          + aside.getFullPathName() + ", and the settings start afresh.";
        }

        // The install's identifiers are in it: readable by its owner only.
        const auto written = AtomicFile::writeText (target, *text, AtomicFile::Access::ownerOnly);

        if (written.failed())
        {
            done.result = Commit::Result::failed;
            done.why = written.getErrorMessage();
            return done;
        }

        for (const auto* legacy : { "telemetry.json", "update-check.json", "ui_scale.json" })
            file.getSiblingFile (legacy).deleteFile();

        std::set<juce::String> notRemoved;

        for (const auto& kept : view.keptRead)
            if (! kept.deleteFile())
                notRemoved.insert (kept.getFileName());

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        state.forget (view.lastPending);
        state.kept.leftAlone.insert (notRemoved.begin(), notRemoved.end());
        auto& known = state.kept.known;

        for (const auto& k : known)
            if (view.keptRead.contains (k.file))
                state.kept.knownBytes -= std::min (state.kept.knownBytes, k.bytes);

        known.erase (std::remove_if (known.begin(), known.end(), [&] (const Kept::Found& k) { return view.keptRead.contains (k.file); }),
                     known.end());
        return done;
    }

    juce::String placeOf (const Change& change)
    {
        return change.kind == Change::Kind::replaceSection ? "\"" + change.section + "\"" : "\"" + change.section + "/" + change.key + "\"";
    }

    void sayWhatWasLeftOut (const juce::File& file, Problems& problems, const View& view)
    {
        if (! view.leftOut.empty())
            problems.say (juce::String (notSaved) + juce::String ((int) view.leftOut.size()) + " change(s) would take " + file.getFullPathName()
                          + " past 1 MiB, more than can be read back; they are left out.");

        if (! view.overruled.empty())
            problems.say ("Settings: the change of " + placeOf (view.overruled.front()) + " made here is not saved: a later one, made in another instance, is kept.");
    }

    juce::String failedWriteProblem (const Commit& done)
    {
        return juce::String (notSaved) + done.why + ". They wait, and are tried again while the plug-in is loaded.";
    }
} // namespace SettingsStoreParts
} // namespace tulvex
