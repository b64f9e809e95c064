// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/Leftovers.h"

#include "kit/files/AtomicFile.h"
#include "kit/files/LinkedFile.h"

#include <algorithm>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex::Leftovers
{
namespace
{
    bool stopped (const ShouldStop& shouldStop)
    {
        return shouldStop != nullptr && shouldStop();
    }

    // Folders made by the kit are a few levels deep; anything deeper is not
    // ours to remove.
    constexpr int maxFolderDepth = 16;
} // namespace

#if ! JUCE_WINDOWS

namespace
{
    Entry entryOf (const struct stat& info)
    {
        Entry entry;
        entry.kind = S_ISREG (info.st_mode)   ? Entry::Kind::file
                     : S_ISDIR (info.st_mode) ? Entry::Kind::folder
                     : S_ISLNK (info.st_mode) ? Entry::Kind::link
                                              : Entry::Kind::other;
        entry.ownedByUser = info.st_uid == ::geteuid();
        entry.modified = juce::Time ((juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000);
        return entry;
    }

    Entry inspectAt (int folder, const char* name)
    {
        struct stat info;
        if (::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        return entryOf (info);
    }

    // Opens a real folder for reading its entries; a link is refused by the
    // system itself (O_NOFOLLOW), so it cannot be swapped in after a check.
    int openFolderAt (int folder, const char* name)
    {
        return ::openat (folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    // Visits the names in an open folder (which stays open) as they are
    // read. A visit may remove the entry it is given (the listing still gives
    // every other entry once); false when told to stop or not listable.
    bool visitNamesIn (int folder, const std::function<void (const char*)>& visit, const ShouldStop& shouldStop)
    {
        const auto listed = ::dup (folder);
        auto* listing = listed >= 0 ? ::fdopendir (listed) : nullptr;
        if (listing == nullptr)
        {
            if (listed >= 0)
                ::close (listed);
            return false;
        }

        bool complete = true;
        while (const auto* item = ::readdir (listing))
        {
            if (std::strcmp (item->d_name, ".") == 0 || std::strcmp (item->d_name, "..") == 0)
                continue;
            if (stopped (shouldStop))
            {
                complete = false;
                break;
            }
            visit (item->d_name);
        }

        ::closedir (listing);
        return complete;
    }

    // The names in an open folder, collected before anything is done with
    // them; complete is false when the listing stopped.
    std::vector<std::string> namesIn (int folder, const ShouldStop& shouldStop, bool& complete)
    {
        std::vector<std::string> names;
        complete = visitNamesIn (folder, [&] (const char* name) { names.emplace_back (name); }, shouldStop);
        return names;
    }

    // Removes one entry of an open folder: a file or link by unlinking it, a
    // real folder after its content.
    bool removeAt (int parent, const char* name, int depth, const ShouldStop& shouldStop, const std::string& lastEntry = {})
    {
        const auto entry = inspectAt (parent, name);
        if (entry.kind == Entry::Kind::missing)
            return true;
        if (entry.kind != Entry::Kind::folder)
            return ::unlinkat (parent, name, 0) == 0 || errno == ENOENT;
        if (depth > maxFolderDepth)
            return false;

        const auto folder = openFolderAt (parent, name);
        if (folder < 0)
            return false;

        bool complete = false;
        auto names = namesIn (folder, shouldStop, complete);
        std::stable_partition (names.begin(), names.end(), [&] (const std::string& child) { return child != lastEntry; });

        bool emptied = complete;
        for (const auto& child : names)
        {
            if (stopped (shouldStop))
            {
                emptied = false;
                break;
            }
            emptied = removeAt (folder, child.c_str(), depth + 1, shouldStop) && emptied;
        }
        ::close (folder);

        return emptied && (::unlinkat (parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
    }

    // The folder's parent opened for the work, and the folder's own name.
    struct Located
    {
        int parent = -1;
        std::string name;

        explicit Located (const juce::File& path)
            : parent (::open (path.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
            , name (path.getFileName().toStdString())
        {
        }

        ~Located()
        {
            if (parent >= 0)
                ::close (parent);
        }

        Located (const Located&) = delete;
        Located& operator= (const Located&) = delete;

        bool usable() const { return parent >= 0 && ! name.empty(); }
    };
} // namespace

Entry inspect (const juce::File& path)
{
    struct stat info;
    if (path == juce::File() || ::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return entryOf (info);
}

bool forEachName (const juce::File& folder, const std::function<void (const juce::String&)>& visit,
                  const ShouldStop& shouldStop)
{
    const Located located (folder);
    if (! located.usable())
        return true;

    const auto opened = openFolderAt (located.parent, located.name.c_str());
    if (opened < 0)
        return true;

    const auto complete = visitNamesIn (opened, [&] (const char* name) { visit (juce::String::fromUTF8 (name)); }, shouldStop);
    ::close (opened);
    return complete;
}

namespace
{
    bool sameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    juce::Time modifiedOf (const struct stat& info)
    {
        return entryOf (info).modified;
    }

    // Removes one staging file of an open folder when its writer is gone:
    // nobody holds its lock (the lock taken here keeps a writer from taking
    // it meanwhile), and it is still the file of that name.
    bool removeIfLeftBehind (int folder, const char* name, juce::Time now)
    {
        const auto unheldBefore = now - juce::RelativeTime::milliseconds (unheldStagingAgeMs);
        const auto untoldBefore = now - juce::RelativeTime::milliseconds (untoldStagingAgeMs);

        const auto entry = inspectAt (folder, name);
        if (entry.kind != Entry::Kind::file || ! entry.ownedByUser || entry.modified >= unheldBefore)
            return false;

        const auto fd = ::openat (folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno == EACCES && entry.modified < untoldBefore && ::unlinkat (folder, name, 0) == 0;

        bool removed = false;
        struct stat opened, named;

        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && opened.st_uid == ::geteuid())
        {
            const auto unheld = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
            const auto untold = ! unheld && errno != EWOULDBLOCK;
            const auto before = unheld ? unheldBefore : untoldBefore;

            if ((unheld || untold) && modifiedOf (opened) < before && ::fstatat (folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0
                && sameFile (opened, named))
                removed = ::unlinkat (folder, name, 0) == 0;
        }

        ::close (fd);
        return removed;
    }

    int removeStaging (const juce::File& folder, juce::Time now, const ShouldStop& shouldStop,
                       const std::function<bool (const juce::String&)>& isStagingName)
    {
        const Located located (folder);
        if (! located.usable())
            return 0;

        const auto opened = openFolderAt (located.parent, located.name.c_str());
        if (opened < 0)
            return 0;

        int removed = 0;
        visitNamesIn (
            opened,
            [&] (const char* name) {
                // Staging files are hidden: most names are passed over at
                // their first byte.
                if (name[0] == '.' && isStagingName (juce::String::fromUTF8 (name)) && removeIfLeftBehind (opened, name, now))
                    ++removed;
            },
            shouldStop);
        ::close (opened);
        return removed;
    }
} // namespace

bool removeFolder (const juce::File& folder, const ShouldStop& shouldStop, const juce::String& lastEntry)
{
    const Located located (folder);
    if (! located.usable())
        return false;

    const auto entry = inspectAt (located.parent, located.name.c_str());
    if (entry.kind == Entry::Kind::missing)
        return true;
    if (entry.kind != Entry::Kind::folder || ! entry.ownedByUser)
        return false;

    return removeAt (located.parent, located.name.c_str(), 0, shouldStop, lastEntry.toStdString());
}

#else

namespace
{
    // JUCE reports every reparse point (symbolic links and junctions) as a link.
    bool removeTree (const juce::File& folder, int depth, const ShouldStop& shouldStop, const juce::String& lastEntry = {})
    {
        if (depth > maxFolderDepth)
            return false;

        juce::Array<juce::File> children;
        for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (stopped (shouldStop))
                return false;
            if (item.getFile().getFileName() == lastEntry)
                children.add (item.getFile());
            else
                children.insert (0, item.getFile());
        }

        bool emptied = true;
        for (const auto& child : children)
        {
            if (stopped (shouldStop))
                return false;
            if (child.isDirectory() && ! child.isSymbolicLink())
                emptied = removeTree (child, depth + 1, shouldStop) && emptied;
            else
                emptied = child.deleteFile() && emptied;
        }
        return emptied && folder.deleteFile();
    }
} // namespace

Entry inspect (const juce::File& path)
{
    Entry entry;
    if (path == juce::File() || ! path.exists())
        return entry;
    entry.kind = path.isSymbolicLink() ? Entry::Kind::link : path.isDirectory() ? Entry::Kind::folder : Entry::Kind::file;
    entry.ownedByUser = true;
    entry.modified = path.getLastModificationTime();
    return entry;
}

bool forEachName (const juce::File& folder, const std::function<void (const juce::String&)>& visit,
                  const ShouldStop& shouldStop)
{
    if (inspect (folder).kind != Entry::Kind::folder)
        return true;

    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (stopped (shouldStop))
            return false;
        visit (item.getFile().getFileName());
    }
    return true;
}

namespace
{
    // A writer holds its staging file open, and Windows removes no file that
    // is open without delete sharing (as JUCE's file streams open them): the
    // age covers the moment between its closing and its move.
    int removeStaging (const juce::File& folder, juce::Time now, const ShouldStop& shouldStop,
                       const std::function<bool (const juce::String&)>& isStagingName)
    {
        const auto unheldBefore = now - juce::RelativeTime::milliseconds (unheldStagingAgeMs);
        int removed = 0;
        forEachName (
            folder,
            [&] (const juce::String& name) {
                const auto file = folder.getChildFile (name);
                const auto entry = inspect (file);
                if (isStagingName (name) && entry.kind == Entry::Kind::file && entry.modified < unheldBefore && file.deleteFile())
                    ++removed;
            },
            shouldStop);
        return removed;
    }
} // namespace

bool removeFolder (const juce::File& folder, const ShouldStop& shouldStop, const juce::String& lastEntry)
{
    const auto entry = inspect (folder);
    if (entry.kind == Entry::Kind::missing)
        return true;
    if (entry.kind != Entry::Kind::folder)
        return false;
    return removeTree (folder, 0, shouldStop, lastEntry);
}

#endif

int removeStaleStagingFiles (const juce::File& folder, juce::Time now, const ShouldStop& shouldStop)
{
    return removeStaging (folder, now, shouldStop, [] (const juce::String& name) { return AtomicFile::isStagingFileName (name); });
}

int removeStaleStagingFilesOf (const juce::File& file, juce::Time now, const ShouldStop& shouldStop)
{
    const auto besideTarget = [&] (const juce::File& target) {
        return removeStaging (target.getParentDirectory(), now, shouldStop,
                              [&target] (const juce::String& name) { return AtomicFile::isStagingFileNameOf (name, target); });
    };

    auto removed = besideTarget (file);
    juce::String why;
    if (const auto linked = LinkedFile::writeTarget (file, why); linked != juce::File() && linked != file)
        removed += besideTarget (linked);
    return removed;
}

} // namespace tulvex::Leftovers
