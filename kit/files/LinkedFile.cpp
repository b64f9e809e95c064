// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/LinkedFile.h"

#include "kit/files/AtomicFile.h"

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

namespace tulvex::LinkedFile
{
namespace
{
    // Why a link is not written through; the link and what it names are left
    // as they are.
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
} // namespace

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

juce::Result write (const juce::File& file, const void* data, std::size_t numBytes)
{
    juce::String why;
    const auto target = writeTarget (file, why);
    if (target == juce::File())
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": " + why);
    return AtomicFile::write (target, data, numBytes);
}
} // namespace tulvex::LinkedFile
