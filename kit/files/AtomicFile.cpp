// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/AtomicFile.h"

#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"
#else
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex::AtomicFile
{
namespace
{
#if JUCE_WINDOWS
    // Moves the staged file over the target in one rename, so that a reader
    // never finds the name missing: ReplaceFile (JUCE's replaceFileIn) moves
    // the old file aside first, and a read in that moment finds no file.
    // Windows refuses the rename while someone holds the target open; the
    // readers of these files hold it for a moment (sharing its deletion), so
    // the rename is tried again for a short while, and then ReplaceFile,
    // which copes with an open target, does it.
    bool moveOver (const juce::File& staged, const juce::File& target)
    {
        constexpr double retryForMs = 100.0;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + retryForMs;

        for (int attempt = 0;; ++attempt)
        {
            if (MoveFileExW (staged.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                             MOVEFILE_REPLACE_EXISTING))
                return true;

            const auto error = GetLastError();

            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
                || juce::Time::getMillisecondCounterHiRes() >= deadline)
                return staged.replaceFileIn (target);

            Sleep (attempt < 3 ? 0 : 1);
        }
    }
#endif
} // namespace

bool isReadOnly (const juce::File& file)
{
#if JUCE_WINDOWS
    // The read-only attribute (a folder's means something else).
    const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
           && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    // No write permission left for anyone (also for the super-user, whom the
    // system lets write anyway), or none for this process.
    struct stat info;
    const auto path = file.getFullPathName().toRawUTF8();
    return ::lstat (path, &info) == 0 && S_ISREG (info.st_mode)
           && ((info.st_mode & 0222) == 0 || (::faccessat (AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && errno != ENOENT));
#endif
}

bool makeOwnerOnly (const juce::File& fileOrFolder)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (fileOrFolder);
    return true;
#else
    const auto mode = (mode_t) (fileOrFolder.isDirectory() ? S_IRWXU : (S_IRUSR | S_IWUSR));
    return ::chmod (fileOrFolder.getFullPathName().toRawUTF8(), mode) == 0;
#endif
}

namespace
{
#if ! JUCE_WINDOWS
    juce::String systemError (int error)
    {
        return std::strerror (error);
    }

    // What a replaced file had that its replacement keeps: its permissions
    // and group, and whether its owner made it read-only.
    struct Replaced
    {
        bool exists = false; // a regular file (a link in the target's place is replaced as a link)
        mode_t mode = 0;
        gid_t group = 0;
        bool readOnly = false;
    };

    Replaced replacedFile (const juce::File& target)
    {
        Replaced replaced;
        struct stat info;

        if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return replaced;

        replaced.exists = true;
        replaced.mode = info.st_mode & 0777;
        replaced.group = info.st_gid;
        replaced.readOnly = isReadOnly (target);
        return replaced;
    }

    // A writer's hold on its staging file: an exclusive lock (flock) from the
    // moment the file is made until it was renamed over the target or
    // removed, so that a sweep of leftovers tells the staging file of a live
    // writer (in any process) from one whose writer was killed: the system
    // drops the lock with the process. Where the file system has no such
    // locks, nothing is held, and a sweep goes by the file's age alone.
    struct Hold
    {
        int fd = -1;

        Hold() = default;

        ~Hold()
        {
            if (fd >= 0)
                ::close (fd);
        }

        JUCE_DECLARE_NON_COPYABLE (Hold)
    };

    enum class Taken
    {
        no,
        byASweep // a sweep took the new staging file between its making and its lock: stage again
    };

    // Locks the staging file just made and checks that its name still leads
    // to it. A sweep that found the file in the instant before the lock may
    // have removed it (it only removes what nobody holds).
    Taken holdStaging (int fd, const juce::File& file, Hold& hold)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? Taken::byASweep : Taken::no;

        struct stat opened, named;
        if (::fstat (fd, &opened) != 0 || ::lstat (file.getFullPathName().toRawUTF8(), &named) != 0
            || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
            return Taken::byASweep;

        // The write itself is closed (and its close checked) before the
        // rename; this second descriptor keeps the lock until the end.
        hold.fd = ::fcntl (fd, F_DUPFD_CLOEXEC, 0);
        return Taken::no;
    }

    // Puts every byte into a new file of the given name, or says why not. The
    // disk may take a write only in part (a nearly full disk, a quota): the
    // loop goes on with the rest, and the next write then says why nothing
    // more fits.
    juce::Result stage (const juce::File& file, const void* data, std::size_t numBytes, Access access, Durability durability,
                        const Replaced& replaced, Hold& hold, Taken& taken)
    {
        taken = Taken::no;

        // Bytes that would pass the process's file-size limit (ulimit -f) are
        // refused before the first is written: the disk would take them only
        // up to the limit, and a write beyond it raises SIGXFSZ, which ends a
        // process that has not set the signal aside (the host, with all the
        // user's unsaved work).
        rlimit limit {};
        if (::getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (rlim_t) numBytes > limit.rlim_cur)
            return juce::Result::fail (systemError (EFBIG) + " (the limit of file sizes is " + juce::String ((juce::uint64) limit.rlim_cur)
                                       + " bytes)");

        // Made here, never an older file of that name (a link left there
        // would lead elsewhere); owner-only from the start.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                (mode_t) (access == Access::ownerOnly ? (S_IRUSR | S_IWUSR) : (S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH)));
        if (fd < 0)
            return juce::Result::fail (systemError (errno));

        auto result = juce::Result::ok();

        if ((taken = holdStaging (fd, file, hold)) == Taken::byASweep)
            result = juce::Result::fail ("its staging file was taken away");

        // A umask that takes the owner's own bits would leave a file its
        // owner cannot write again.
        if (result.wasOk() && access == Access::ownerOnly && ::fchmod (fd, S_IRUSR | S_IWUSR) != 0)
            result = juce::Result::fail ("its permissions cannot be restricted");

        // A file the user gave other permissions (0640, shared with a group)
        // keeps them, and its group: the permissions are given only once the
        // group is right, and without the group's bits when it cannot be.
        if (result.wasOk() && access == Access::usual && replaced.exists)
        {
            auto mode = replaced.mode;
            struct stat made;
            if (::fstat (fd, &made) != 0 || (made.st_gid != replaced.group && ::fchown (fd, (uid_t) -1, replaced.group) != 0))
                mode &= (mode_t) ~S_IRWXG;
            if (::fchmod (fd, mode) != 0)
                result = juce::Result::fail ("its permissions cannot be kept");
        }

        const auto* next = static_cast<const char*> (data);
        auto left = numBytes;

        while (result.wasOk() && left > 0)
        {
            const auto written = ::write (fd, next, std::min (left, (std::size_t) 1 << 30));

            if (written < 0 && errno == EINTR)
                continue;

            if (written < 0)
                result = juce::Result::fail (systemError (errno));
            else if (written == 0)
                result = juce::Result::fail ("the disk took " + juce::String ((juce::uint64) (numBytes - left)) + " of "
                                             + juce::String ((juce::uint64) numBytes) + " bytes");
            else
            {
                next += written;
                left -= (std::size_t) written;
            }
        }

        if (result.wasOk() && durability == Durability::synced)
        {
            int synced = 0;
            while ((synced = ::fsync (fd)) != 0 && errno == EINTR)
            {
            }
            if (synced != 0)
                result = juce::Result::fail (systemError (errno));
        }

        // Some file systems report a write they could not keep only here.
        if (::close (fd) != 0 && result.wasOk())
            result = juce::Result::fail (systemError (errno));

        return result;
    }

    bool moveOver (const juce::File& file, const juce::File& target)
    {
        // One step or none: never the copy that juce::File falls back on.
        return ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    // The rename is an entry of the folder: without the folder's own sync, a
    // power cut can bring back the old file although the new one's bytes
    // were on the disk. The new file is in place whatever this does; a file
    // system that cannot sync a folder leaves it to its own write-back.
    void syncFolderOf (const juce::File& target)
    {
        const auto folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        while (::fsync (folder) != 0 && errno == EINTR)
        {
        }
        ::close (folder);
    }
#else
    juce::Result stage (const juce::File& file, const void* data, std::size_t numBytes, Access access, Durability durability)
    {
        // Unbuffered, so that write() itself says whether every byte went in
        // (a buffered stream's flush keeps that to itself).
        juce::FileOutputStream out (file, 0);

        if (out.failedToOpen())
            return out.getStatus();

        if (access == Access::ownerOnly && ! makeOwnerOnly (file))
            return juce::Result::fail ("its permissions cannot be restricted");

        if (numBytes > 0 && ! out.write (data, numBytes))
            return out.getStatus().failed() ? out.getStatus() : juce::Result::fail ("the disk took only part of it");

        if (durability == Durability::synced)
            out.flush();

        if (out.getStatus().failed())
            return out.getStatus();

        if (out.getPosition() != (juce::int64) numBytes)
            return juce::Result::fail ("the disk took only part of it");

        return juce::Result::ok();
    }
#endif
} // namespace

juce::Result write (const juce::File& target, const void* data, std::size_t numBytes, Access access,
                    Durability durability)
{
    const auto fail = [&target] (const juce::String& why) {
        return juce::Result::fail ("Cannot write " + target.getFullPathName() + ": " + why);
    };

    if (! target.getParentDirectory().isDirectory())
        return fail ("its folder does not exist");

    if (target.isDirectory())
        return fail ("a folder has that name");

#if JUCE_WINDOWS
    if (access == Access::usual && isReadOnly (target))
        return fail ("it is read-only");

    // Removes the temporary file when it is still there at the end: after a
    // write cut short, the target stays as it was and nothing is left beside.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    if (const auto staged = stage (temporary.getFile(), data, numBytes, access, durability); staged.failed())
        return fail (staged.getErrorMessage());

    if (! moveOver (temporary.getFile(), target))
        return fail ("the new file could not replace it");

    return juce::Result::ok();
#else
    // A file the user made read-only is theirs to keep: a rename would
    // replace it all the same.
    const auto replaced = replacedFile (target);
    if (access == Access::usual && replaced.readOnly)
        return fail ("it is read-only");

    // A sweep removes only staging files that nobody holds; one that found
    // this write's in the instant between its making and its lock took it,
    // and the write stages again under a new name.
    for (int attempt = 1;; ++attempt)
    {
        // Declared first, so released last: the staging file is held until
        // it was renamed or removed.
        Hold hold;
        // Removes the temporary file when it is still there at the end: after
        // a write cut short, the target stays as it was and nothing is left
        // beside.
        const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        auto taken = Taken::no;
        const auto staged = stage (temporary.getFile(), data, numBytes, access, durability, replaced, hold, taken);

        if (taken == Taken::byASweep && attempt < 3)
            continue;

        if (staged.failed())
            return fail (staged.getErrorMessage());

        if (! moveOver (temporary.getFile(), target))
            return fail ("the new file could not replace it");

        if (durability == Durability::synced)
            syncFolderOf (target);

        return juce::Result::ok();
    }
#endif
}

juce::Result writeText (const juce::File& target, const juce::String& text, Access access, Durability durability)
{
    return write (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), access, durability);
}

namespace
{
    // The random part of a staging name: up to eight hexadecimal digits,
    // then, when the name was taken, "_" and a count (after a digit) or the
    // count alone (after a letter, where it reads as more digits).
    bool isStagingNumber (const juce::String& number)
    {
        const auto hexDigits = "0123456789abcdef";
        const auto hex = number.initialSectionContainingOnly (hexDigits);
        const auto count = number.substring (hex.length());
        const auto isCount = [] (const juce::String& text) { return text.isNotEmpty() && text.containsOnly ("0123456789"); };

        if (hex.isEmpty())
            return false;
        if (count.isEmpty())
            return hex.length() <= 8 || isCount (hex.substring (8));
        return hex.length() <= 8 && count.startsWithChar ('_') && isCount (count.substring (1));
    }
} // namespace

bool isStagingFileName (const juce::String& fileName)
{
    if (! fileName.startsWithChar ('.'))
        return false;

    const auto marker = fileName.lastIndexOf ("_temp");
    if (marker < 1)
        return false;

    // What follows the marker: the random number, then the target's extension
    // (a dot and no other dot), if it had one.
    const auto rest = fileName.substring (marker + 5);
    const auto dot = rest.indexOfChar ('.');
    const auto number = dot < 0 ? rest : rest.substring (0, dot);
    if (dot >= 0 && rest.substring (dot + 1).containsChar ('.'))
        return false;

    return isStagingNumber (number);
}

bool isStagingFileNameOf (const juce::String& fileName, const juce::File& target)
{
    // As juce::TemporaryFile names it beside its target.
    const auto start = "." + target.getFileNameWithoutExtension() + "_temp";
    const auto end = target.getFileExtension();

    return fileName.length() > start.length() + end.length() && fileName.startsWith (start) && fileName.endsWith (end)
           && isStagingNumber (fileName.substring (start.length(), fileName.length() - end.length()));
}

namespace
{
#if ! JUCE_WINDOWS
    // Restricts a real folder of this user to 0700. A link in its place is
    // not followed (it is reported as such); another user's folder is left
    // alone.
    enum class Restricted
    {
        done,
        link,
        failed
    };

    Restricted restrictFolder (const juce::File& folder, juce::String& why)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
        {
            const auto error = errno;
            if (error == ELOOP || (error == ENOTDIR && folder.isSymbolicLink()))
                return Restricted::link;
            why = systemError (error);
            return Restricted::failed;
        }

        struct stat info
        {};
        auto result = Restricted::done;

        if (::fstat (fd, &info) != 0)
        {
            why = systemError (errno);
            result = Restricted::failed;
        }
        else if (info.st_uid != ::geteuid())
        {
            why = "it belongs to another user";
            result = Restricted::failed;
        }
        else if ((info.st_mode & 07777) != S_IRWXU && ::fchmod (fd, S_IRWXU) != 0)
        {
            why = systemError (errno);
            result = Restricted::failed;
        }

        ::close (fd);
        return result;
    }
#endif

    // Makes one level whose parent is there; made tells whether this call made it.
    juce::Result makeLevel (const juce::File& level, Access access, bool& made)
    {
        made = false;
#if JUCE_WINDOWS
        juce::ignoreUnused (access);
        const auto created = level.createDirectory();
        made = created.wasOk();
        if (created.failed() && ! level.isDirectory())
            return juce::Result::fail (level.getFullPathName() + ": " + created.getErrorMessage());
        return juce::Result::ok();
#else
        // Owner-only from the start: the mode of mkdir can only lose bits to
        // the umask, never gain them.
        const auto mode = (mode_t) (access == Access::ownerOnly ? S_IRWXU : (S_IRWXU | S_IRWXG | S_IRWXO));

        if (::mkdir (level.getFullPathName().toRawUTF8(), mode) == 0)
        {
            made = true;

            // A umask that takes the owner's own bits would leave a folder
            // that cannot be filled.
            juce::String why;
            if (access == Access::ownerOnly && restrictFolder (level, why) != Restricted::done)
                return juce::Result::fail (level.getFullPathName() + ": cannot be restricted to its owner (" + why + ")");
            return juce::Result::ok();
        }

        const auto error = errno;

        // Made by someone else in between, or there from the start.
        if (error == EEXIST && level.isDirectory())
            return juce::Result::ok();

        return juce::Result::fail (level.getFullPathName() + ": " + systemError (error));
#endif
    }

    juce::Result makeFolder (const juce::File& folder, Access access, bool& made)
    {
        made = false;

        if (folder.isDirectory())
            return juce::Result::ok();

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            return juce::Result::fail (folder.getFullPathName() + ": no such folder");

        bool madeParent = false;
        if (const auto parentResult = makeFolder (parent, access, madeParent); parentResult.failed())
            return parentResult;

        return makeLevel (folder, access, made);
    }
} // namespace

juce::Result createFolder (const juce::File& folder, Access access)
{
    bool made = false;

    if (const auto result = makeFolder (folder, access, made); result.failed() || made)
        return result;

#if ! JUCE_WINDOWS
    if (access == Access::ownerOnly)
    {
        juce::String why;
        if (restrictFolder (folder, why) == Restricted::failed)
            return juce::Result::fail (folder.getFullPathName() + ": cannot be restricted to its owner (" + why + ")");
    }
#endif

    return juce::Result::ok();
}
} // namespace tulvex::AtomicFile
