// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/PrivateTempFolder.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Base
{
    juce::TemporaryFile temporary;
    juce::File folder = temporary.getFile();
    juce::File expected = folder.getChildFile ("marovane-" + juce::String ((juce::int64)::geteuid()));

    Base() { folder.createDirectory(); }
    ~Base() { folder.deleteRecursively(); }
};

int modeOf (const juce::File& f)
{
    struct stat info
    {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

bool isOwnPrivateFolder (const juce::File& f)
{
    struct stat info
    {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & 0777) == 0700;
}
} // namespace

TEST (PrivateTempFolder, IsTheUsersOwnFolderInsideTheTemporaryOne)
{
    Base base;
    const auto folder = tulvex::privateTemporaryFolder (base.folder, "Marovane");
    EXPECT_EQ (folder, base.expected);
    EXPECT_TRUE (isOwnPrivateFolder (folder));

    // Found again, and tightened when someone loosened it.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ (tulvex::privateTemporaryFolder (base.folder, "Marovane"), base.expected);
    EXPECT_EQ (modeOf (folder), 0700);

    EXPECT_EQ (tulvex::privateTemporaryFolder (base.folder.getChildFile ("missing"), "Marovane"), juce::File());
}

TEST (PrivateTempFolder, ANameTakenByAnythingElseLeadsToAFreshFolder)
{
    // A link planted under the name (pointing at a folder the user would not
    // want clips in), a plain file, and a folder of another user.
    const std::function<bool (const Base&, const juce::File&)> plants[] = {
        [] (const Base& b, const juce::File& decoy) { return decoy.createDirectory().wasOk() && decoy.createSymbolicLink (b.expected, true); },
        [] (const Base& b, const juce::File&) { return b.expected.replaceWithText ("x"); },
        [] (const Base& b, const juce::File&) {
            return ::geteuid() == 0 && b.expected.createDirectory().wasOk()
                   && ::chown (b.expected.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
        },
    };

    int planted = 0;
    for (const auto& plant : plants)
    {
        Base base;
        const auto decoy = base.folder.getChildFile ("decoy");
        if (! plant (base, decoy))
            continue; // another user's folder can only be made as root
        ++planted;
        const auto decoyMode = modeOf (decoy);

        const auto folder = tulvex::privateTemporaryFolder (base.folder, "Marovane");
        ASSERT_NE (folder, juce::File());
        EXPECT_NE (folder, base.expected);
        EXPECT_EQ (folder.getParentDirectory(), base.folder);
        EXPECT_TRUE (folder.getFileName().startsWith (base.expected.getFileName() + "-"));
        EXPECT_TRUE (isOwnPrivateFolder (folder));
        // The same fresh folder for the rest of the process.
        EXPECT_EQ (tulvex::privateTemporaryFolder (base.folder, "Marovane"), folder);
        if (decoy.isDirectory()) // left as it was made, not tightened through the link
        {
            EXPECT_EQ (modeOf (decoy), decoyMode);
        }
    }
    EXPECT_GE (planted, 2);
}
#endif
