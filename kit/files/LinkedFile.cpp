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
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

    // A file or folder opened without access to its content, refusing
    // nobody else's; closed when it goes.
    struct OpenEntry
    {
        HANDLE handle;

        explicit OpenEntry (const juce::File& entry)
            : handle (CreateFileW (entry.getFullPathName().toWideCharPointer(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr))
        {}

        explicit OpenEntry (HANDLE opened)
            : handle (opened)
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

    // Whether something has the name that shows as nothing: under wine, a
    // POSIX link whose file is missing (wine shows no such link at all). A
    // file made here to find out goes again as it is closed.
    bool isTakenUnseen (const juce::File& file)
    {
        if (GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "wine_get_version") == nullptr)
            return false; // Windows shows every link, also one whose file is missing

        const auto made = CreateFileW (file.getFullPathName().toWideCharPointer(), DELETE, shareAll, nullptr, CREATE_NEW,
                                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (made != INVALID_HANDLE_VALUE)
        {
            CloseHandle (made);
            return false;
        }

        const auto error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    }

    // Where a link whose file is missing leads. Neither Windows nor wine
    // tell it without opening the file through the link, which makes the
    // file there: empty, it is removed again as it is closed. A default File
    // when it cannot be made (its folder is missing, say).
    juce::File whereMissingFileIs (const juce::File& link)
    {
        const OpenEntry made (CreateFileW (link.getFullPathName().toWideCharPointer(), DELETE | FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        FILE_STANDARD_INFO info;

        if (! made.isOpen() || ! GetFileInformationByHandleEx (made.handle, FileStandardInfo, &info, sizeof (info)) || info.Directory)
            return {};

        // (One that was there already holds something, and stays.)
        if (info.EndOfFile.QuadPart == 0)
        {
            FILE_DISPOSITION_INFO remove { TRUE };
            SetFileInformationByHandle (made.handle, FileDispositionInfo, &remove, sizeof (remove));
        }

        return made.finalPath();
    }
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
    const auto missing = attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;

    // A link whose file is missing is followed into the folder it leads to,
    // and the file is made there, as on POSIX: on Windows a link that cannot
    // be opened, under wine a name that shows as nothing but is taken.
    const auto followMissing = [&] {
        const auto leadsTo = whereMissingFileIs (file);
        const auto folder = OpenEntry (file.getParentDirectory()).finalPath();

        if (leadsTo == juce::File() || folder == juce::File())
        {
            why = linkNotFollowed (file, "its file cannot be made where it leads");
            return juce::File();
        }

        // Made where its name is after all (by someone else meanwhile).
        return leadsTo == folder.getChildFile (file.getFileName()) ? file : leadsTo;
    };

    // Nothing there: the file is made.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return missing && isTakenUnseen (file) ? followMissing() : file;

    const OpenEntry opened (file);
    const auto openError = opened.isOpen() ? (DWORD) ERROR_SUCCESS : GetLastError();
    const auto reached = opened.finalPath();
    const auto folder = OpenEntry (file.getParentDirectory()).finalPath();

    if (reached == juce::File() || folder == juce::File())
    {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return file;

        if (openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND)
            return followMissing();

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
