// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/PrivateTempFolder.h"

#include "kit/files/AtomicFile.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <map>
#include <mutex>

namespace tulvex
{

#if JUCE_WINDOWS

juce::File privateTemporaryFolder (const juce::File& temporaryFolder, const juce::String& productName)
{
    if (! temporaryFolder.isDirectory())
        return {};

    const auto folder = temporaryFolder.getChildFile (productName);
    return AtomicFile::createFolder (folder).wasOk() && folder.isDirectory() ? folder : juce::File();
}

#else

namespace
{
    // True when the path names a folder (not a link to one) owned by this user
    // that nobody else can enter; a folder of ours with looser rights is
    // tightened first.
    bool isOwnPrivateFolder (const juce::String& path)
    {
        struct stat info
        {};
        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            return false;

        if ((info.st_mode & 0777) == 0700)
            return true;

        return ::chmod (path.toRawUTF8(), 0700) == 0;
    }

    // A new folder with a random name, which nobody else can have made before us.
    juce::File makeUniqueFolder (const juce::File& temporaryFolder, const juce::String& prefix)
    {
        auto pattern = temporaryFolder.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (juce::String (pattern));
    }
} // namespace

juce::File privateTemporaryFolder (const juce::File& temporaryFolder, const juce::String& productName)
{
    if (! temporaryFolder.isDirectory())
        return {};

    const auto prefix = productName.toLowerCase() + "-" + juce::String ((juce::int64)::geteuid());
    const auto folder = temporaryFolder.getChildFile (prefix);
    const auto path = folder.getFullPathName();

    // Made owner-only (mkdir never follows a link at the last level), or
    // found; either way used only when it is our own real folder.
    AtomicFile::createFolder (folder, AtomicFile::Access::ownerOnly);
    if (isOwnPrivateFolder (path))
        return folder;

    // The name is taken by something that is not ours: use a folder of a
    // random name instead, the same one for the rest of this process.
    static std::mutex lock;
    static std::map<juce::String, juce::File> fallbacks;
    const std::lock_guard<std::mutex> guard (lock);

    auto& fallback = fallbacks[temporaryFolder.getFullPathName()];
    if (fallback == juce::File() || ! isOwnPrivateFolder (fallback.getFullPathName()))
        fallback = makeUniqueFolder (temporaryFolder, prefix);
    return fallback;
}

#endif

} // namespace tulvex
