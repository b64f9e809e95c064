// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/AtomicFile.h"

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace tulvex::AtomicFile
{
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

    // Removes the temporary file when it is still there at the end.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& file = temporary.getFile();

    {
        // Unbuffered when not synced, so that write() itself reports a failure.
        juce::FileOutputStream out (file, durability == Durability::synced ? 16384 : 0);

        if (out.failedToOpen())
            return fail (out.getStatus().getErrorMessage());

        if (access == Access::ownerOnly && ! makeOwnerOnly (file))
            return fail ("its permissions cannot be restricted");

        if (numBytes > 0 && ! out.write (data, numBytes))
            return fail (out.getStatus().getErrorMessage());

        if (durability == Durability::synced)
            out.flush();

        if (out.getStatus().failed())
            return fail (out.getStatus().getErrorMessage());
    }

    if (! file.replaceFileIn (target))
        return fail ("the new file could not replace it");

    return juce::Result::ok();
}

juce::Result writeText (const juce::File& target, const juce::String& text, Access access, Durability durability)
{
    return write (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), access, durability);
}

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

    // Up to eight hexadecimal digits, then, when the name was taken, "_" and a
    // count (after a digit) or the count alone (after a letter, where it reads
    // as more digits).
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

namespace
{
    // Makes the folder and its missing parents, one level at a time. JUCE's
    // createDirectory checks whether a folder exists and then makes it: when
    // another process (an instance in another host starting at the same
    // moment) makes it in between, the mkdir fails although the folder is
    // there, and with it every level below. A level found made by someone
    // else counts as made.
    juce::Result makeFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return juce::Result::ok();

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            return juce::Result::fail ("Cannot create parent directory");

        if (const auto madeParent = makeFolder (parent); madeParent.failed())
            return madeParent;

        const auto made = folder.createDirectory(); // one mkdir: the parent is there
        return made.failed() && folder.isDirectory() ? juce::Result::ok() : made;
    }
} // namespace

juce::Result createFolder (const juce::File& folder, Access access)
{
    const auto created = makeFolder (folder);

    if (created.failed())
        return juce::Result::fail ("Cannot create the folder " + folder.getFullPathName() + ": "
                                   + created.getErrorMessage());

    if (access == Access::ownerOnly && ! makeOwnerOnly (folder))
        return juce::Result::fail ("Cannot restrict the folder " + folder.getFullPathName() + " to its owner");

    return juce::Result::ok();
}
} // namespace tulvex::AtomicFile
