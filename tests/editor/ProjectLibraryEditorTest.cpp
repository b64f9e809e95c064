// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordEditTestAccess.h"
#include "EditorFixture.h"
#include "editor/library/ProjectLibraryFiles.h"
#include "kit/common/Platform.h"
#include "kit/settings/SettingsStore.h"
#include "processor/ServiceAddresses.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedUmask.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Access = EditorTestAccess;

struct LibraryFixture : EditorFixture
{
    const juce::File folder = getProjectsFolder();

    void SetUp() override
    {
        // The test program's home is a temporary folder of its own.
        ASSERT_TRUE (folder.getFullPathName().contains ("marovane-editor-tests-home-"));
        folder.deleteRecursively();
        useSections ({ section ("Verse", "Am F C G"), section ("Chorus", "F G C") });
        open();
        overlay().setBounds (0, 0, 600, 860);
    }

    void TearDown() override { folder.deleteRecursively(); }

    ProjectLibraryOverlay& overlay() { return Access::projectLibrary (*editor); }
    juce::String message() { return overlay().messageLabel.getText(); }
    bool messageIsError() { return overlay().messageLabel.findColour (juce::Label::textColourId) == juce::Colour (0xffffd4da); }

    // Save through the overlay as the user would, confirming any question.
    void save (const juce::String& name, const juce::String& description = {}, bool confirm = true)
    {
        Access::saveProjectRequested (*editor, name, description);
        if (overlay().confirming && confirm)
            overlay().confirm();
    }

    juce::StringArray sectionNames() const { return namesOf (processor->getSections()); }

    static juce::var jsonOf (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); }

    // What lies at a path, read without opening anything that is not a
    // regular file.
    static juce::String whatIsAt (const juce::File& file)
    {
        struct stat info;
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "<none>";
        if (S_ISLNK (info.st_mode))
            return "<link to " + file.getLinkedTarget().getFullPathName() + ">";
        if (S_ISFIFO (info.st_mode))
            return "<FIFO>";
        return file.loadFileAsString();
    }

    // Every file under the home but the settings store's own: the plug-in's
    // other threads (the update check, usage data) write the settings, their
    // lock and temporary files beside the library folder whenever they run.
    juce::Array<juce::File> everyFileUnderHome() const
    {
        const auto settings = tulvex::SettingsStore (marovane::addresses::settingsNamespace).getSettingsFile();
        const auto isTheStores = [&settings] (const juce::File& file) {
            return file.getParentDirectory() == settings.getParentDirectory()
                   && (file == settings || file.getFileName().startsWith ("." + settings.getFileNameWithoutExtension()));
        };
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        auto files = home.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
        files.removeIf (isTheStores);
        return files;
    }
};
} // namespace

TEST_F (LibraryFixture, SaveWritesANewFileAndOverwritesItAfterAsking)
{
    save ("  Song  ", " first take ");
    const auto file = folder.getChildFile ("Song.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (message(), "Saved: Song");
    EXPECT_FALSE (messageIsError());
    EXPECT_EQ (Access::currentProjectFile (*editor), file);
    EXPECT_EQ (Access::currentProjectHash (*editor), hashProjectFile (file));
    EXPECT_EQ (overlay().selectedIndex, 0);

    const auto json = jsonOf (file);
    ASSERT_TRUE (validateProjectFile (json));
    EXPECT_EQ (json["name"].toString(), "Song");
    EXPECT_EQ (json["description"].toString(), "first take");
    EXPECT_EQ (juce::JSON::toString (json["project"]), juce::JSON::toString (processor->exportPortableProject()));
    const auto id = json["projectId"].toString();

    // The same name, in other letters: asked first, then written into the
    // same file, keeping its identity.
    Access::saveProjectRequested (*editor, "song", "second");
    ASSERT_TRUE (overlay().confirming);
    EXPECT_EQ (overlay().questionLabel.getText(), "Overwrite existing project \"song\"?");
    EXPECT_EQ (jsonOf (file)["description"].toString(), "first take");
    overlay().confirm();
    EXPECT_EQ (message(), "Overwritten: song");
    EXPECT_EQ (jsonOf (file)["name"].toString(), "song");
    EXPECT_EQ (jsonOf (file)["projectId"].toString(), id);
    EXPECT_EQ (listProjectFiles (folder).size(), 1u);

    // Cancelling, or closing the overlay, writes nothing.
    const auto before = file.loadFileAsString();
    Access::saveProjectRequested (*editor, "Song", "third");
    overlay().cancelConfirmation();
    Access::saveProjectRequested (*editor, "Song", "third");
    overlay().close();
    overlay().confirm();
    EXPECT_EQ (file.loadFileAsString(), before);
}

// A save that the disk takes only in part (here a file-size limit, as a
// nearly full disk or a quota would cut it) leaves the saved project whole as
// it was, says so, and stays the current project: saved again once there is
// room, it is written.
TEST_F (LibraryFixture, ASaveTheDiskTakesOnlyInPartKeepsTheSavedProjectAndSaysSo)
{
    save ("Song", "first take");
    const auto file = folder.getChildFile ("Song.json");
    ASSERT_TRUE (file.existsAsFile());
    const auto whole = file.loadFileAsString();
    const auto hash = Access::currentProjectHash (*editor);
    const auto longer = juce::String::repeatedString ("a longer take ", 300).trim();

    {
        FileSizeLimit limit ((rlim_t) file.getSize());
        ASSERT_TRUE (limit.isActive());
        save ("Song", longer);
    }

    EXPECT_EQ (message(), juce::String ("Could not save project"));
    EXPECT_TRUE (messageIsError());
    EXPECT_TRUE (file.loadFileAsString() == whole) << file.getSize() << " bytes";
    EXPECT_EQ (Access::currentProjectFile (*editor), file);
    EXPECT_EQ (Access::currentProjectHash (*editor), hash);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);

    save ("Song", longer);
    EXPECT_EQ (message(), "Overwritten: Song");
    EXPECT_EQ (jsonOf (file)["description"].toString(), longer);
}

// A project kept elsewhere and linked into the library is listed like the
// library's own, and a save writes it where it is kept: the link stays, and
// the file keeps its identity and its permissions. Before, a save replaced
// the link by a plain file, the file elsewhere kept the old content, and the
// window said "Overwritten: Song".
TEST_F (LibraryFixture, ALinkedProjectIsSavedWhereItIsKept)
{
    ASSERT_TRUE (makeProjectsFolder (folder));
    const auto elsewhere = folder.getSiblingFile ("kept-elsewhere").getChildFile ("Song.json");
    ASSERT_TRUE (elsewhere.getParentDirectory().createDirectory());
    const juce::String id ("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE (writeProjectFile (elsewhere, makeProjectFile (id, "Song", "kept elsewhere", processor->exportPortableProject())));
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0640), 0);
    const auto link = folder.getChildFile ("Song.json");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));
    ASSERT_EQ (listProjectFiles (folder), std::vector<juce::File> { link });

    // Saved by name, then loaded and saved again as the current project.
    for (const auto* description : { "saved by name", "saved as the current project" })
    {
        SCOPED_TRACE (description);
        useSections ({ section (description, "Dm7 G7 Cmaj7") });
        save ("Song", description);
        EXPECT_EQ (message(), "Overwritten: Song");
        EXPECT_FALSE (messageIsError());
        EXPECT_EQ (whatIsAt (link), "<link to " + elsewhere.getFullPathName() + ">");
        EXPECT_EQ (jsonOf (elsewhere)["description"].toString(), description);
        EXPECT_EQ (jsonOf (elsewhere)["projectId"].toString(), id);
        EXPECT_EQ (jsonOf (elsewhere)["project"]["sections"][0]["name"].toString(), description);
        struct stat info;
        ASSERT_EQ (::stat (elsewhere.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0640u);
        EXPECT_EQ (Access::currentProjectHash (*editor), hashProjectFile (elsewhere));
        Access::loadProject (*editor, link);
    }
    EXPECT_EQ (elsewhere.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);

    // A link to what is no project file of the user's alone (a file with a
    // second name) is not written through, nor replaced.
    const auto other = elsewhere.getSiblingFile ("Other.json");
    const auto second = elsewhere.getSiblingFile ("second name.json");
    ASSERT_TRUE (elsewhere.copyFileTo (other));
    ASSERT_EQ (::link (other.getFullPathName().toRawUTF8(), second.getFullPathName().toRawUTF8()), 0);
    const auto otherLink = folder.getChildFile ("Other.json");
    ASSERT_TRUE (other.createSymbolicLink (otherLink, true));
    const auto before = second.loadFileAsString();
    Access::saveProjectChecked (*editor, otherLink, processor->exportPortableProject(), "Other", true);
    EXPECT_EQ (message(), "Could not save project");
    EXPECT_EQ (whatIsAt (otherLink), "<link to " + other.getFullPathName() + ">");
    EXPECT_EQ (second.loadFileAsString(), before);
    elsewhere.getParentDirectory().deleteRecursively();
}

// A project file the user made read-only is refused with a word, before the
// question and after it (made read-only while it was open), and stays as it
// is; a file the user gave other permissions keeps them. Before, a read-only
// project was replaced like any other, and a 0640 project became 0644.
TEST_F (LibraryFixture, AReadOnlyProjectIsRefusedAndOthersKeepTheirPermissions)
{
    const ScopedUmask plainMask (022);
    const auto file = folder.getChildFile ("Song.json");
    const auto modeOf = [&file] {
        struct stat info;
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    };
    const juce::String readOnly ("Project file is read-only. Save with a new name.");

    const struct
    {
        int mode;
        bool madeReadOnlyDuringTheQuestion;
        bool written;
    } cases[] = { { 0640, false, true }, { 0600, false, true }, { 0444, false, false }, { 0400, false, false }, { 0644, true, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("%o", c.mode).toStdString() + (c.madeReadOnlyDuringTheQuestion ? " during the question" : ""));
        if (file.exists())
        {
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
        }
        save ("Song", "settled");
        ASSERT_EQ (readProjectDescription (file), "settled");
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) c.mode), 0);
        const auto hash = Access::currentProjectHash (*editor);

        Access::saveProjectRequested (*editor, "Song", "next");
        if (c.madeReadOnlyDuringTheQuestion)
        {
            ASSERT_TRUE (overlay().confirming);
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
        }
        EXPECT_EQ (overlay().confirming, c.written || c.madeReadOnlyDuringTheQuestion);
        if (overlay().confirming)
            overlay().confirm();

        EXPECT_EQ (message(), c.written ? juce::String ("Overwritten: Song") : readOnly);
        EXPECT_EQ (messageIsError(), ! c.written);
        EXPECT_EQ (readProjectDescription (file), c.written ? "next" : "settled");
        EXPECT_EQ (modeOf(), c.madeReadOnlyDuringTheQuestion ? 0444 : c.mode);
        if (! c.written)
        {
            EXPECT_EQ (Access::currentProjectHash (*editor), hash);
        }
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

// The user's songs are the user's alone, whatever umask the host runs with.
TEST_F (LibraryFixture, TheProjectsFolderIsTheUsersAloneWhateverTheUmask)
{
    const auto modeOf = [] (const juce::File& f) {
        struct stat info;
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };

    {
        const ScopedUmask openMask (0);
        save ("Song");
    }
    ASSERT_TRUE (folder.getChildFile ("Song.json").existsAsFile());
    EXPECT_EQ (modeOf (folder), 0700);

    // A folder that an older version left open to others is closed at the next save.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    save ("Song");
    EXPECT_EQ (modeOf (folder), 0700);
}

TEST_F (LibraryFixture, NamesThatShareAFile)
{
    save ("Mix 1.5");
    const auto file = folder.getChildFile ("Mix 1.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (readProjectName (file), "Mix 1.5");

    // No entry is called "Mix 1", but the name leads to the same file.
    Access::saveProjectRequested (*editor, "Mix 1", {});
    EXPECT_TRUE (overlay().confirming);
    overlay().confirm();
    EXPECT_EQ (readProjectName (file), "Mix 1");

    // A stored name wins over the file name: "Mix 1.5" finds nothing now,
    // so its own file name is asked about again.
    save ("???");
    EXPECT_EQ (message(), "Project name required");
    EXPECT_TRUE (messageIsError());
}

TEST_F (LibraryFixture, OutsideChangesAreNeverOverwrittenUnseen)
{
    save ("Song");
    const auto file = folder.getChildFile ("Song.json");

    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* message;
    } conflicts[] = {
        { "changed", [&] { file.replaceWithText (file.loadFileAsString().replace ("Song", "Edited")); },
          "Project changed outside Marovane. Reload it before saving." },
        { "deleted", [&] { file.deleteFile(); }, "Project was deleted outside Marovane. Reload or save with a new name." },
        // Neither may hold the save up: a FIFO never ends without a writer,
        // nor does a link to an endless device.
        { "replaced by a FIFO", [&] { file.deleteFile(); ::mkfifo (file.getFullPathName().toRawUTF8(), 0600); },
          "Project changed outside Marovane. Reload it before saving." },
        { "replaced by a link to /dev/zero", [&] { file.deleteFile(); juce::File ("/dev/zero").createSymbolicLink (file, true); },
          "Project changed outside Marovane. Reload it before saving." },
    };
    for (const auto& c : conflicts)
    {
        SCOPED_TRACE (c.what);
        save ("Song"); // settles the file again first
        c.change();
        const auto contentBefore = whatIsAt (file);
        const auto currentHash = Access::currentProjectHash (*editor);

        // Still the current project's file (by name, or as the current file
        // once it is gone), so the save step sees the change.
        Access::saveProjectChecked (*editor, file, processor->exportPortableProject(), "Song", true);
        EXPECT_EQ (message(), c.message);
        EXPECT_TRUE (messageIsError());
        EXPECT_EQ (whatIsAt (file), contentBefore);
        EXPECT_EQ (Access::currentProjectFile (*editor), file);
        EXPECT_EQ (Access::currentProjectHash (*editor), currentHash);
        file.getParentDirectory().createDirectory();
        if (! whatIsAt (file).startsWith ("{"))
            file.deleteFile();
        if (! file.existsAsFile())
            writeProjectFile (file, makeProjectFile ("0f8fad5b-d9cb-469f-a165-70867728950e", "Song", {}, processor->exportPortableProject()));
        Access::loadProject (*editor, file); // reloading takes the new hash
    }

    // A save that may write a new file refuses one that appeared meanwhile.
    const auto appeared = folder.getChildFile ("Late.json");
    appeared.replaceWithText ("someone else's");
    Access::saveProjectChecked (*editor, appeared, processor->exportPortableProject(), "Late", false);
    EXPECT_EQ (message(), "A project with this name was created outside Marovane. Choose another name.");
    EXPECT_EQ (appeared.loadFileAsString(), "someone else's");

    // After a reload the next save goes through.
    save ("Song");
    EXPECT_EQ (message(), "Overwritten: Song");
}

TEST_F (LibraryFixture, ChangedOutsideThenReloadedSavesAgain)
{
    save ("Song");
    const auto file = folder.getChildFile ("Song.json");
    file.replaceWithText (file.loadFileAsString().replace ("\"description\": \"\"", "\"description\": \"by hand\""));

    save ("Song");
    EXPECT_EQ (message(), "Project changed outside Marovane. Reload it before saving.");
    EXPECT_EQ (readProjectDescription (file), "by hand");

    Access::loadProject (*editor, file);
    save ("Song", "again");
    EXPECT_EQ (message(), "Overwritten: Song");
    EXPECT_EQ (readProjectDescription (file), "again");
}

TEST_F (LibraryFixture, LoadReplacesTheSectionsAsOneUndoStep)
{
    save ("Two Sections");
    const auto file = folder.getChildFile ("Two Sections.json");
    const auto beforeLoad = editor->captureHistorySnapshot();

    useSections ({ section ("Solo", "Dm7 G7 Cmaj7") });
    poll();
    ASSERT_EQ (sectionNames(), juce::StringArray ({ "Solo" }));
    const auto replaced = editor->captureHistorySnapshot();
    const auto imports = processor->portableImportCount.load();

    Access::loadProject (*editor, file);
    EXPECT_EQ (sectionNames(), juce::StringArray ({ "Verse", "Chorus" }));
    EXPECT_EQ (processor->portableImportCount.load(), imports + 1);
    EXPECT_EQ (Access::currentProjectFile (*editor), file);
    EXPECT_EQ (Access::currentProjectHash (*editor), hashProjectFile (file));
    EXPECT_PRED_FORMAT2 (sameContent, editor->captureHistorySnapshot().sections, beforeLoad.sections);

    // The poll after the load leaves its step alone; Ctrl+Z brings back the
    // sections from before the load, Ctrl+Shift+Z the loaded ones.
    poll();
    const auto progression = [this] { return child<juce::TextEditor> ("progressionEditor").getText(); };
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (sectionNames(), juce::StringArray ({ "Solo" }));
    EXPECT_PRED_FORMAT2 (sameContent, editor->captureHistorySnapshot().sections, replaced.sections);
    EXPECT_EQ (progression(), "Dm7 G7 Cmaj7");
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (sectionNames(), juce::StringArray ({ "Verse", "Chorus" }));
    EXPECT_EQ (progression(), "Am F C G");

    // Opening the library now selects the loaded project.
    editor->openProjectLibrary();
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().nameField.getText(), "Two Sections");
}

TEST_F (LibraryFixture, FilesThatDoNotLoadChangeNothing)
{
    folder.createDirectory();
    save ("Good");
    const auto good = folder.getChildFile ("Good.json");
    const auto goodText = good.loadFileAsString();
    useSections ({ section ("Solo", "Dm7 G7") });
    const auto imports = processor->portableImportCount.load();

    juce::MemoryBlock huge (ProjectLibrary::maxFileBytes + 10);
    huge.fillWith (' ');
    huge.copyFrom (goodText.toRawUTF8(), 0, goodText.getNumBytesAsUTF8());

    const struct
    {
        const char* name;
        juce::String text;
    } bad[] = {
        { "notjson.json", "{ nope" },
        { "empty.json", "" },
        { "v20.json", goodText.replace ("\"version\": 2", "\"version\": 2.0") },
        { "noproject.json", goodText.replace ("\"project\"", "\"projekt\"") },
        { "badproject.json", goodText.replace ("\"sections\": [", "\"sections\": 5, \"x\": [") },
        { "huge.json", huge.toString() },
        { "missing.json", {} },
    };
    for (const auto& b : bad)
    {
        const auto file = folder.getChildFile (b.name);
        if (b.name != juce::String ("missing.json"))
            file.replaceWithText (b.text);
        Access::loadProject (*editor, file);
        EXPECT_EQ (sectionNames(), juce::StringArray ({ "Solo" })) << b.name;
        EXPECT_EQ (processor->portableImportCount.load(), imports) << b.name;
        EXPECT_EQ (Access::currentProjectFile (*editor), good) << b.name;
    }

    // A 2.0 file does not load, yet an overwrite keeps its identity.
    const auto v20 = folder.getChildFile ("v20.json");
    const auto v20Id = jsonOf (v20)["projectId"].toString();
    Access::saveProjectChecked (*editor, v20, processor->exportPortableProject(), "Good", true);
    EXPECT_EQ (jsonOf (v20)["projectId"].toString(), v20Id);
    EXPECT_TRUE (validateProjectFile (jsonOf (v20)));

    // The oversized file is not even listed.
    for (const auto& e : buildProjectEntries (listProjectFiles (folder)))
        EXPECT_NE (e.file.getFileName(), "huge.json");
}

TEST_F (LibraryFixture, DeleteAndTheCurrentProject)
{
    save ("Alpha");
    save ("Beta");
    const auto beta = folder.getChildFile ("Beta.json");
    ASSERT_EQ (Access::currentProjectFile (*editor), beta);

    overlay().selectEntry (0);
    Access::deleteProject (*editor, beta);
    EXPECT_FALSE (beta.exists());
    EXPECT_EQ (message(), "Deleted: Beta");
    EXPECT_EQ (Access::currentProjectFile (*editor), juce::File());
    EXPECT_TRUE (Access::currentProjectHash (*editor).isEmpty());
    ASSERT_EQ (overlay().entries.size(), 1u);
    EXPECT_EQ (overlay().selectedIndex, 0); // Alpha stays selected

    Access::deleteProject (*editor, beta);
    EXPECT_EQ (message(), "Could not delete project");
    EXPECT_TRUE (messageIsError());

    // A name save after the current file went away: a plain new file.
    save ("Beta");
    EXPECT_EQ (message(), "Saved: Beta");
}

TEST_F (LibraryFixture, AFollowerNeitherOpensNorLoadsButStillSavesAndDeletes)
{
    save ("Kept");
    const auto kept = folder.getChildFile ("Kept.json");
    useSections ({ section ("Solo", "Dm7 G7") });
    overlay().close();

    ASSERT_TRUE (processor->setSyncMode (2));
    editor->openProjectLibrary();
    EXPECT_FALSE (overlay().isVisible());
    Access::loadProject (*editor, kept);
    EXPECT_EQ (sectionNames(), juce::StringArray ({ "Solo" }));

    overlay().show ({});
    save ("Other");
    EXPECT_TRUE (folder.getChildFile ("Other.json").existsAsFile());
    Access::deleteProject (*editor, kept);
    EXPECT_FALSE (kept.exists());
    processor->setSyncMode (0);
}

TEST_F (LibraryFixture, HostileNamesNeverWriteOutsideTheFolder)
{
    save ("Seed");
    const auto before = everyFileUnderHome();

    for (const auto& name : { juce::String (".."), juce::String ("."), juce::String ("~x"), juce::String ("a/../../b"),
                              juce::String ("../../../../etc/x"), juce::String ("/tmp/abs"), juce::String ("C:\\evil"),
                              juce::String::repeatedString ("long", 200), juce::String ("*?<>|:;"), juce::String ("NUL") })
    {
        save (name);
        for (const auto& file : everyFileUnderHome())
            if (! before.contains (file))
            {
                EXPECT_EQ (file.getParentDirectory(), folder) << name << " wrote " << file.getFullPathName();
            }
    }
    for (const auto* refused : { "..", ".", "~x", "*?<>|:;", "NUL" })
    {
        save (refused);
        EXPECT_EQ (message(), "Project name required") << refused;
    }
}

// What the window makes a project of plays, so the library stores it and
// gives it back as it was: presets as chat assistants write them (a scale
// and tempo of their own, a lower-case voicing, a chord the parser does not
// know, no name) and a typed progression of a bar and a half.
TEST_F (LibraryFixture, AProjectThatPlaysIsSavedAndLoadedBackAsItIs)
{
    auto& json = editor->getJsonOverlay();
    editor->openSectionJsonOverlay();
    json.textField.setText (R"([ { "name": "Night Drive", "progression": "Am F C Xq", "scale": "A Minorish", "bpm": 5000,
                                   "voicing": "jazz" },
                                 { "name": "", "progression": "C G" } ])", false);
    json.applyJson();
    ASSERT_EQ (sectionNames(), juce::StringArray ({ "Night Drive", "" }));

    editor->handleChordMenuResult (-1, 7); // "Edit progression"
    auto& field = ChordEditTestAccess::progressionEditor (*editor);
    field.setText ("Am F:0.5", false);
    editor->textEditorTextChanged (field);
    editor->timerCallback (MarovaneEditor::typingTimer);
    editor->closeProgressionPanel();
    ASSERT_EQ (processor->getSections()[0].progression, "Am F:0.5");

    const auto held = juce::JSON::toString (processor->exportPortableProject(), true);
    save ("Loose Ends");
    EXPECT_EQ (message(), "Saved: Loose Ends");
    EXPECT_FALSE (messageIsError());
    EXPECT_TRUE (editor->makeSupportSnapshot().isNotEmpty());

    useSections ({ section ("Solo", "Dm7 G7") });
    poll();
    Access::loadProject (*editor, folder.getChildFile ("Loose Ends.json"));
    EXPECT_EQ (juce::JSON::toString (processor->exportPortableProject(), true), held);
    EXPECT_EQ (processor->getSections()[0].scale, juce::String ("Minorish"));
}

TEST_F (LibraryFixture, SupportSnapshotIsALibraryFileOfTheCurrentProject)
{
    const auto plain = juce::JSON::parse (editor->makeSupportSnapshot());
    ASSERT_TRUE (validateProjectFile (plain));
    EXPECT_EQ (plain["name"].toString(), "Marovane Support Snapshot");
    EXPECT_EQ (plain["description"].toString(), "");
    EXPECT_EQ (juce::JSON::toString (plain["project"]), juce::JSON::toString (processor->exportPortableProject()));
    EXPECT_FALSE (editor->makeSupportSnapshot().containsAnyOf ("\r\n"));

    save ("Named", "with notes");
    const auto named = juce::JSON::parse (editor->makeSupportSnapshot());
    EXPECT_EQ (named["name"].toString(), "Named");
    EXPECT_EQ (named["description"].toString(), "with notes");
    EXPECT_NE (named["projectId"].toString(), jsonOf (folder.getChildFile ("Named.json"))["projectId"].toString());
    EXPECT_NE (named["projectId"].toString(), plain["projectId"].toString());
}

TEST_F (LibraryFixture, TheProjectsButtonOpensTheLibraryOnceAChordEditIsAbandoned)
{
    save ("Listed");
    overlay().close();
    click ("projectsButton");
    EXPECT_TRUE (overlay().isVisible());
    ASSERT_EQ (overlay().entries.size(), 1u);
    EXPECT_EQ (overlay().entries[0].name, "Listed");

    // During a chord edit the button asks first; declining keeps the edit.
    overlay().close();
    Access::chordDraft (*editor).active = true;
    auto& question = Access::confirmation (*editor);
    click ("projectsButton");
    EXPECT_FALSE (overlay().isVisible());
    ASSERT_TRUE (question.isVisible());
    EXPECT_EQ (question.getTitle(), "Abandon Chord Edit");
    question.buttonClicked (&question.cancelButton);
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_TRUE (Access::chordDraft (*editor).active);

    click ("projectsButton");
    question.buttonClicked (&question.confirmButton);
    EXPECT_FALSE (Access::chordDraft (*editor).active);
    EXPECT_TRUE (overlay().isVisible());
}

TEST_F (LibraryFixture, OpenProjectsFolderHandsTheFolderToTheFileManager)
{
    const tulvex::Platform::ScopedOverride platform;
    overlay().onOpenFolder();
    EXPECT_TRUE (folder.isDirectory()); // made when missing
    EXPECT_EQ (platform.getOpenedFolders(), juce::StringArray { folder.getFullPathName() });

    // A file where the folder should be.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    overlay().onOpenFolder();
    EXPECT_EQ (message(), "Could not open project folder.");
    EXPECT_TRUE (messageIsError());
    EXPECT_EQ (platform.getOpenedFolders().size(), 1);
    folder.deleteFile();
}
