// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/library/ProjectLibraryFiles.h"
#include "kit/common/IsoTime.h"
#include "kit/json/JsonReader.h"

#if JUCE_LINUX || JUCE_MAC
#include "tests/support/PathSwapper.h"
#endif

#include <gtest/gtest.h>

namespace
{
struct Folder
{
    juce::TemporaryFile temporary;
    juce::File folder = temporary.getFile();

    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }

    // Writes the text into a file named name directly inside the folder, replacing any existing
    // content, and returns that file so a test can read or pass it on.
    juce::File write (const juce::String& name, const juce::String& text) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }
};

// Builds a small project tree with one section; the first test compares the stored project against
// a fresh parse of this as JSON text.
juce::var project()
{
    return juce::JSON::parse (R"({"activeSectionIndex": 0, "sections": [{"name": "A", "progression": "C F G"}]})");
}

// Returns the text of a library file that passes validation. The name is spliced in unescaped, so
// callers pass names without quotes or backslashes. The extra text goes after the project value
// and before the closing brace, so it must start with a comma.
juce::String libraryFileText (const juce::String& name, const juce::String& extra = {})
{
    return R"({"format": "tulvex-plugin-project", "version": 2, "projectId": "0f8fad5b-d9cb-469f-a165-70867728950e",)"
           R"( "plugin": "Marovane", "name": ")"
           + name + R"(", "description": "", "savedAt": "2026-01-02T03:04:05.006Z",)"
                    R"( "project": {"activeSectionIndex": 0, "sections": []})"
           + extra + "}";
}

// Lists file names without their extension, keeping the order of the input, so tests can compare
// listing order as plain strings.
juce::StringArray namesOf (const std::vector<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileNameWithoutExtension());
    return names;
}
} // namespace

TEST (ProjectLibraryFiles, AFileIsOneLineWithItsKeysInOrder)
{
    Folder f;
    const auto target = f.folder.getChildFile ("Song.json");
    const auto id = juce::String ("1b4e28ba-2fa1-4d2e-a3b1-5c0e0f1d2a3b");
    // The name has surrounding spaces and a non-ASCII letter, and the description has surrounding
    // spaces and an inner newline; the checks below expect both trimmed, with the newline kept.
    ASSERT_TRUE (writeProjectFile (target, makeProjectFile (id, juce::String::fromUTF8 ("  Song \xc3\xa9  "), " two\nlines ", project())));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_EQ (text[0], '{'); // no byte-order mark
    // No CR or LF anywhere means the whole file is one line, so the newline in the description
    // must have been written as an escape.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    juce::var json;
    ASSERT_TRUE (tulvex::JsonReader::parse (bytes.getData(), bytes.getSize(), json, { 1 << 20, 16 }).wasOk());
    ASSERT_TRUE (validateProjectFile (json));
    const auto& properties = json.getDynamicObject()->getProperties();
    // Key order is part of the format: the written object must hold exactly these eight properties
    // in this sequence.
    const juce::StringArray keys { "format", "version", "projectId", "plugin", "name", "description", "savedAt", "project" };
    ASSERT_EQ (properties.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), keys[i]);

    EXPECT_EQ (json["format"].toString(), "tulvex-plugin-project");
    EXPECT_TRUE (json["version"].isInt());
    EXPECT_EQ ((int) json["version"], 2);
    EXPECT_EQ (json["projectId"].toString(), id);
    EXPECT_EQ (json["plugin"].toString(), "Marovane");
    EXPECT_EQ (json["name"].toString(), juce::String::fromUTF8 ("Song \xc3\xa9"));
    EXPECT_EQ (json["description"].toString(), "two\nlines");
    EXPECT_TRUE (tulvex::IsoTime::parse (json["savedAt"].toString()).has_value());
    EXPECT_EQ (juce::JSON::toString (json["project"]), juce::JSON::toString (project()));

    EXPECT_EQ (readProjectName (target), juce::String::fromUTF8 ("Song \xc3\xa9"));
    EXPECT_EQ (readProjectDescription (target), "two\nlines");
    EXPECT_EQ (readProjectId (target), id);
    // Hashing the file on disk and hashing the bytes just loaded from it must agree, so either
    // form can be used to detect changes.
    EXPECT_EQ (hashProjectFile (target), hashProjectBytes (bytes));
}

TEST (ProjectLibraryFiles, HashIsLowerCaseSha256OfTheBytes)
{
    Folder f;
    const auto file = f.write ("abc.json", "abc");
    // The expected value is the lower-case hex SHA-256 digest of the three bytes in the file; a
    // missing file yields an empty string instead of failing.
    EXPECT_EQ (hashProjectFile (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (hashProjectFile (f.folder.getChildFile ("missing.json")), "");
}

TEST (ProjectLibraryFiles, NamesBecomeFileNamesInsideTheFolderOnly)
{
    Folder f;
    const juce::String longName = juce::String::repeatedString ("x", 300);
    // Each row maps a requested name to the expected file name, where nullptr means
    // projectFileForName returns a default File. Separators and other listed punctuation are
    // removed; text after the last dot is dropped as if it were an extension. For example
    // "a/../../b" loses its slashes to become "a....b", then drops ".b", leaving "a...", hence
    // "a....json". Names that end up empty, start with a dot or tilde, consist only of dots, or
    // have a reserved device stem in any case are refused, while "Console" is allowed because only
    // the exact stem counts.
    const struct
    {
        juce::String name;
        const char* fileName; // nullptr: refused
    } cases[] = {
        { "Song", "Song.json" },
        { "  Song  ", "Song.json" },
        { "Mix 1.5", "Mix 1.json" },
        { "Mix 1", "Mix 1.json" },
        { "a/b\\c:d*e?f\"g<h>i|j#k@l,m;n^o", "abcdefghijklmno.json" },
        { "a/../../b", "a....json" },
        { "song.", "song.json" },
        { "???", nullptr },
        { "\"#@,;:<>*^|?\\/", nullptr },
        { "..", nullptr },
        { ".", nullptr },
        { "...", nullptr },
        { ".hidden", nullptr },
        { "~x", nullptr },
        { "~", nullptr },
        { "../x", nullptr }, // "..x": only dots before the last dot
        { "", nullptr },
        { "   ", nullptr },
        { "CON", nullptr },
        { "nul.txt", nullptr },
        { "com3", nullptr },
        { "Console", "Console.json" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = projectFileForName (f.folder, c.name);
        if (c.fileName == nullptr)
        {
            EXPECT_EQ (file, juce::File());
            continue;
        }
        EXPECT_EQ (file.getParentDirectory(), f.folder);
        EXPECT_EQ (file.getFileName(), c.fileName);
    }

    // A 300-character name is cut to 128 characters before the extension is added, and the file
    // still stays directly inside the folder.
    const auto longFile = projectFileForName (f.folder, longName);
    EXPECT_EQ (longFile.getParentDirectory(), f.folder);
    EXPECT_EQ (longFile.getFileName(), juce::String::repeatedString ("x", 128) + ".json");
}

TEST (ProjectLibraryFiles, ProjectIds)
{
    // A valid id is five hyphen-separated groups of 8, 4, 4, 4 and 12 hex digits, in either case,
    // with surrounding whitespace ignored; braces, underscores, missing hyphens or a short last
    // group make it invalid.
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {
        { "0f8fad5b-d9cb-469f-a165-70867728950e", true },
        { "0F8FAD5B-D9CB-469F-A165-70867728950E", true },
        { "  0f8fad5b-d9cb-469f-a165-70867728950e ", true },
        { "0f8fad5bd9cb469fa16570867728950e", false },
        { "0f8fad5b-d9cb-469f-a165-70867728950", false },
        { "0f8fad5b-d9cb-469f-a165-70867728950g", false },
        { "0f8fad5b_d9cb-469f-a165-70867728950e", false },
        { "{0f8fad5b-d9cb-469f-a165-70867728950e}", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidProjectId (c.text), c.valid) << c.text;
}

TEST (ProjectLibraryFiles, ValidationFailsAtEachCheck)
{
    const auto valid = juce::JSON::parse (libraryFileText ("Song"));
    ASSERT_TRUE (validateProjectFile (valid));
    // Unknown extra keys do not make a file invalid.
    EXPECT_TRUE (validateProjectFile (juce::JSON::parse (libraryFileText ("Song", R"(, "extra": [1])"))));

    // Each row breaks one check of a valid file, and every one must fail validation. Version must
    // be the integer 2, not 2.0, "2" or 3; the plugin name is case-sensitive; description must be
    // present as a string; and project must be an object, not a string or an array.
    const struct
    {
        const char* key;
        juce::var value; // void: the key is removed
    } breaks[] = {
        { "format", "tulvex-project" },
        { "format", {} },
        { "version", 2.0 },
        { "version", "2" },
        { "version", 3 },
        { "plugin", "marovane" },
        { "projectId", "nope" },
        { "projectId", 7 },
        { "name", "  " },
        { "name", 5 },
        { "description", {} },
        { "description", 1 },
        { "savedAt", "" },
        { "savedAt", {} },
        { "project", "{}" },
        { "project", juce::Array<juce::var>() },
    };
    for (const auto& b : breaks)
    {
        auto json = juce::JSON::parse (libraryFileText ("Song"));
        if (b.value.isVoid())
            json.getDynamicObject()->removeProperty (b.key);
        else
            json.getDynamicObject()->setProperty (b.key, b.value);
        EXPECT_FALSE (validateProjectFile (json)) << b.key << " = " << juce::JSON::toString (b.value);
    }
    // A root that is an array, or a void value, is not a library file.
    EXPECT_FALSE (validateProjectFile (juce::var (juce::Array<juce::var>())));
    EXPECT_FALSE (validateProjectFile ({}));
}

TEST (ProjectLibraryFiles, ReadingNamesDescriptionsAndIdsOfAnyFile)
{
    Folder f;
    // A file that is not JSON still yields a name, taken from its file name, plus an empty
    // description and id.
    const auto notJson = f.write ("Old Idea.json", "not json at all");
    // A blank stored name also falls back to the file name, while the description is read and
    // trimmed even though this file would not validate.
    const auto noName = f.write ("Untitled.json", R"({"name": "   ", "description": "  kept  "})");
    const auto versionTwoPointZero = f.write ("v2.json", libraryFileText ("Two").replace ("\"version\": 2", "\"version\": 2.0"));
    const auto otherPlugin = f.write ("other.json", libraryFileText ("Other").replace ("\"Marovane\"", "\"Elsewhere\""));

    EXPECT_EQ (readProjectName (notJson), "Old Idea");
    EXPECT_EQ (readProjectDescription (notJson), "");
    EXPECT_EQ (readProjectId (notJson), "");
    EXPECT_EQ (readProjectName (noName), "Untitled");
    EXPECT_EQ (readProjectDescription (noName), "kept");

    // 2.0 does not load, but its identity is still recognised for reuse.
    EXPECT_FALSE (validateProjectFile (juce::JSON::parse (versionTwoPointZero.loadFileAsString())));
    // readProjectId does not depend on the version type, but the other-plugin file below gives an
    // empty id even though its name is still read.
    EXPECT_EQ (readProjectId (versionTwoPointZero), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ (readProjectId (otherPlugin), "");
    EXPECT_EQ (readProjectName (otherPlugin), "Other");
}

TEST (ProjectLibraryFiles, ListingIsNaturalAndSkipsWhatIsNoLibraryFile)
{
    Folder f;
    // Both a missing folder and an empty one list nothing rather than failing.
    EXPECT_TRUE (listProjectFiles (f.folder.getChildFile ("missing")).empty());
    EXPECT_TRUE (listProjectFiles (f.folder).empty());

    // Names differ in case and digit width to exercise natural order: "Take 010b" sorts after
    // "Take 10" because 010 equals 10 as a number and the extra "b" makes it longer.
    for (const auto* name : { "Take 10", "take 9", "Take 1", "b", "A", "Take 010b" })
        f.write (juce::String (name) + ".json", libraryFileText (name));
    f.write ("notes.txt", "x");
    // Hidden files starting with a dot are skipped even when their content is a valid library
    // file, as are non-.json files and files inside subdirectories.
    f.write (".Take 2_temp1234.json", libraryFileText ("hidden"));
    f.folder.getChildFile ("sub").createDirectory();
    f.folder.getChildFile ("sub/Inner.json").replaceWithText (libraryFileText ("Inner"));

    // Larger than the bound: never listed (nor read).
    juce::MemoryBlock huge (ProjectLibrary::maxFileBytes + 1);
    huge.fillWith ('x');
    f.folder.getChildFile ("Huge.json").replaceWithData (huge.getData(), huge.getSize());

    // Order ignores case and compares digit runs as numbers, so 1, 9, 10 rather than 1, 10, 9.
    EXPECT_EQ (namesOf (listProjectFiles (f.folder)), juce::StringArray ({ "A", "b", "Take 1", "take 9", "Take 10", "Take 010b" }));

    // Entries go by their stored names, which may differ from the files'.
    f.write ("zzz.json", libraryFileText ("Take 2"));
    const auto entries = buildProjectEntries (listProjectFiles (f.folder));
    juce::StringArray names;
    for (const auto& e : entries)
        names.add (e.name);
    EXPECT_EQ (names, juce::StringArray ({ "A", "b", "Take 1", "Take 2", "take 9", "Take 10", "Take 010b" }));
    EXPECT_EQ (entries[3].file.getFileName(), "zzz.json");

    juce::MemoryBlock bytes;
    // Reading refuses a file over the size bound and an empty file alike.
    EXPECT_FALSE (readProjectFileBytes (f.folder.getChildFile ("Huge.json"), bytes));
    EXPECT_FALSE (readProjectFileBytes (f.write ("empty.json", ""), bytes));
}

#if JUCE_LINUX || JUCE_MAC
// A project the user keeps elsewhere and links into the library is listed
// and read like the others; a FIFO swapped in for a project at any moment
// never holds up the save check (it blocked it for good between the check
// of the path and its open).
TEST (ProjectLibraryFiles, ALinkedProjectIsReadAndAFifoSwappedInNeverBlocks)
{
    Folder f, elsewhere;
    const auto kept = elsewhere.write ("Kept.json", libraryFileText ("Kept"));
    // The library entry is a symbolic link to a file in another temporary folder.
    ASSERT_TRUE (kept.createSymbolicLink (f.folder.getChildFile ("Kept.json"), false));
    const auto linked = f.folder.getChildFile ("Kept.json");

    EXPECT_EQ (namesOf (listProjectFiles (f.folder)), juce::StringArray { "Kept" });
    EXPECT_EQ (readProjectName (linked), "Kept");
    juce::MemoryBlock bytes;
    EXPECT_TRUE (readProjectFileBytes (linked, bytes));
    EXPECT_EQ (hashProjectFile (linked), hashProjectBytes (bytes));

    const auto song = f.folder.getChildFile ("Song.json");
    const auto text = libraryFileText ("Song");
    const juce::MemoryBlock songBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto songHash = hashProjectBytes (songBytes);
    // Counts results by kind: the song's exact hash, an empty hash, or anything else. Both of the
    // first two must occur, and a hash of other bytes must never be returned while the path keeps
    // changing.
    int same = 0, none = 0, other = 0;

    PathSwapper swapper (song, songBytes);
    const auto returned = swapper.readsNeverStall ([&] {
        const auto hash = hashProjectFile (song);
        (hash == songHash ? same : hash.isEmpty() ? none : other)++;
    });

    // A false result means a hash call never returned; the message reports how many checks had
    // completed.
    EXPECT_TRUE (returned) << "the save check blocked in a FIFO after " << swapper.reads() << " checks";
    EXPECT_GT (same, 0);
    EXPECT_GT (none, 0);
    EXPECT_EQ (other, 0);
}
#endif

TEST (ProjectLibraryFiles, NaturalComparison)
{
    const struct
    {
        const char* a;
        const char* b;
        // Expected sign of compareNaturally(a, b); each pair is also checked reversed, so the
        // comparison must be antisymmetric.
        int order;
    } cases[] = {
        { "Take 9", "Take 10", -1 },
        { "take 10", "Take 9", 1 },
        { "demo", "Demo", 0 },
        { "a", "B", -1 },
        { "x2y", "x02y", 0 },
        { "x2", "x2a", -1 },
        { "", "a", -1 },
        { "99999999999999999999", "100000000000000000000", -1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (compareNaturally (c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ (compareNaturally (c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
}
