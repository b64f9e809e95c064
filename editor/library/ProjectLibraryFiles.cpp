// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProjectLibraryFiles.h"

#include "kit/common/IsoTime.h"
#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/LinkedFile.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "processor/ProductFolders.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace
{
// A portable project nests a handful of levels; anything far deeper is not
// one of ours.
constexpr int maxJsonDepth = 64;

// A JSON object; juce::var counts arrays as objects too.
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

juce::var readJson (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return readProjectFileBytes (file, bytes) ? parseProjectFileBytes (bytes) : juce::var();
}

juce::String storedName (const juce::var& json, const juce::File& file)
{
    if (isJsonObject (json))
        if (const auto name = json.getProperty ("name", {}).toString().trim(); name.isNotEmpty())
            return name;
    return file.getFileNameWithoutExtension();
}

juce::String storedDescription (const juce::var& json)
{
    return isJsonObject (json) ? json.getProperty ("description", {}).toString().trim() : juce::String();
}

bool isNonEmptyString (const juce::var& value)
{
    return value.isString() && value.toString().trim().isNotEmpty();
}

// Names that Windows gives to devices whatever their extension: a file
// "NUL.json" there would swallow the project.
bool isReservedDeviceName (const juce::String& base)
{
    const auto stem = base.upToFirstOccurrenceOf (".", false, false).trim().toUpperCase();
    static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL" };
    if (devices.contains (stem))
        return true;
    return (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem.length() == 4
           && stem.getLastCharacter() >= '1' && stem.getLastCharacter() <= '9';
}
} // namespace

juce::File getProjectsFolder()
{
    return marovane::ProductFolders::projectLibrary();
}

bool makeProjectsFolder (const juce::File& folder)
{
    // The user's songs: nobody else on the machine reads them.
    return tulvex::AtomicFile::createFolder (folder, tulvex::AtomicFile::Access::ownerOnly).wasOk() && folder.isDirectory();
}

std::vector<juce::File> listProjectFiles (const juce::File& folder)
{
    std::vector<juce::File> files;
    if (! folder.isDirectory())
        return files;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json"))
    {
        // A leading dot also marks the temporary files of a save in progress
        // on systems where it does not make a file hidden.
        if (file.getFileName().startsWithChar ('.') || file.getSize() > (juce::int64) ProjectLibrary::maxFileBytes)
            continue;
        files.push_back (file);
    }

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return compareNaturally (a.getFileNameWithoutExtension(), b.getFileNameWithoutExtension()) < 0;
    });
    return files;
}

std::vector<ProjectEntry> buildProjectEntries (const std::vector<juce::File>& files)
{
    std::vector<ProjectEntry> entries;
    entries.reserve (files.size());
    for (const auto& file : files)
    {
        const auto json = readJson (file);
        entries.push_back ({ file, storedName (json, file), storedDescription (json) });
    }

    std::sort (entries.begin(), entries.end(), [] (const ProjectEntry& a, const ProjectEntry& b) {
        return compareNaturally (a.name, b.name) < 0;
    });
    return entries;
}

juce::String readProjectName (const juce::File& file)
{
    return storedName (readJson (file), file);
}

juce::String readProjectDescription (const juce::File& file)
{
    return storedDescription (readJson (file));
}

juce::String readProjectId (const juce::File& file)
{
    const auto json = readJson (file);
    if (! isJsonObject (json))
        return {};

    const auto version = json.getProperty ("version", {});
    // Any number of value 2 identifies the file here, 2.0 included: an
    // overwrite keeps the identity of a file that fails to load for that.
    const auto versionIsTwo = (version.isInt() || version.isInt64() || version.isDouble())
                              && (double) version == (double) ProjectLibrary::formatVersion;
    if (json.getProperty ("format", {}).toString() != ProjectLibrary::formatName || ! versionIsTwo
        || json.getProperty ("plugin", {}).toString() != ProjectLibrary::pluginName)
        return {};

    const auto id = json.getProperty ("projectId", {}).toString().trim();
    return isValidProjectId (id) ? id : juce::String();
}

bool isValidProjectId (const juce::String& text)
{
    const auto id = text.trim();
    if (id.length() != 36)
        return false;

    for (int i = 0; i < 36; ++i)
    {
        const auto c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (! juce::CharacterFunctions::isDigit (c) && ! ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
        {
            return false;
        }
    }
    return true;
}

juce::String hashProjectFile (const juce::File& file)
{
    // Through the bounded reader: a FIFO or a link to a device put in place
    // of the project would never end (juce::SHA256 reads a file whole).
    juce::MemoryBlock bytes;
    if (tulvex::BoundedRead::readFile (file, ProjectLibrary::maxFileBytes, bytes, tulvex::BoundedRead::Links::follow)
        != tulvex::BoundedRead::FileRead::ok)
        return {};
    return hashProjectBytes (bytes);
}

juce::String hashProjectBytes (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString();
}

juce::var makeProjectFile (const juce::String& projectId, const juce::String& name, const juce::String& description,
                           const juce::var& project)
{
    auto file = std::make_unique<juce::DynamicObject>();
    file->setProperty ("format", ProjectLibrary::formatName);
    file->setProperty ("version", ProjectLibrary::formatVersion);
    file->setProperty ("projectId", projectId);
    file->setProperty ("plugin", ProjectLibrary::pluginName);
    file->setProperty ("name", name.trim());
    file->setProperty ("description", description.trim());
    file->setProperty ("savedAt", tulvex::IsoTime::now());
    file->setProperty ("project", project);
    return juce::var (file.release());
}

bool validateProjectFile (const juce::var& json)
{
    if (! isJsonObject (json))
        return false;

    const auto property = [&json] (const char* key) { return json.getProperty (key, {}); };

    if (property ("format").toString() != ProjectLibrary::formatName)
        return false;

    // 2.0 is a number with a fraction part to this format, not the integer 2.
    const auto version = property ("version");
    if (! (version.isInt() || version.isInt64()) || (juce::int64) version != ProjectLibrary::formatVersion)
        return false;

    if (property ("plugin").toString() != ProjectLibrary::pluginName)
        return false;

    const auto id = property ("projectId");
    if (! id.isString() || ! isValidProjectId (id.toString()))
        return false;

    if (! isNonEmptyString (property ("name")))
        return false;

    if (! json.getDynamicObject()->hasProperty ("description") || ! property ("description").isString())
        return false;

    if (! isNonEmptyString (property ("savedAt")))
        return false;

    return isJsonObject (property ("project"));
}

int compareNaturally (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

    const auto digitRun = [] (juce::String::CharPointerType& c) {
        // The run without its leading zeros, so that values compare by length
        // first and then digit by digit, however long the run.
        while (*c == '0' && juce::CharacterFunctions::isDigit (c[1]))
            ++c;
        juce::String run;
        while (juce::CharacterFunctions::isDigit (*c))
            run += juce::String::charToString (c.getAndAdvance());
        return run;
    };

    while (! p.isEmpty() && ! q.isEmpty())
    {
        if (juce::CharacterFunctions::isDigit (*p) && juce::CharacterFunctions::isDigit (*q))
        {
            const auto x = digitRun (p);
            const auto y = digitRun (q);
            if (x.length() != y.length())
                return x.length() < y.length() ? -1 : 1;
            if (const auto order = x.compare (y); order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }

        const auto x = juce::CharacterFunctions::toUpperCase (p.getAndAdvance());
        const auto y = juce::CharacterFunctions::toUpperCase (q.getAndAdvance());
        if (x != y)
            return x < y ? -1 : 1;
    }

    if (p.isEmpty() && q.isEmpty())
        return 0;
    return p.isEmpty() ? -1 : 1;
}

juce::File projectFileForName (const juce::File& folder, const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (name.trim());
    const auto base = legal.containsChar ('.') ? legal.upToLastOccurrenceOf (".", false, false) : legal;

    if (base.trim().isEmpty() || base.containsOnly (".") || base.startsWithChar ('~') || isReservedDeviceName (base))
        return {};

    // Joined as text: the name never passes through path resolution, and the
    // result must still lie directly inside the folder.
    const auto fileName = base + ".json";
    const juce::File target (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    if (target.getParentDirectory() != folder || target.getFileName() != fileName)
        return {};
    return target;
}

bool readProjectFileBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    // The library lists a link to a project kept elsewhere like the project
    // itself, so links are followed here (and in hashProjectFile); what a
    // link leads to is read only when it is a regular file.
    return tulvex::BoundedRead::readFile (file, ProjectLibrary::maxFileBytes, bytes, tulvex::BoundedRead::Links::follow)
               == tulvex::BoundedRead::FileRead::ok
           && bytes.getSize() > 0;
}

juce::var parseProjectFileBytes (const juce::MemoryBlock& bytes)
{
    juce::var json;
    if (tulvex::JsonReader::parse (bytes.getData(), bytes.getSize(), json, { ProjectLibrary::maxFileBytes, maxJsonDepth })
            .failed())
        return {};
    return json;
}

bool writeProjectFile (const juce::File& target, const juce::var& projectFile)
{
    // A link to a project kept elsewhere is written through, and stays a
    // link: replacing it would leave the file it names as it was.
    const auto text = tulvex::JsonWriter::oneLine (projectFile);
    return tulvex::LinkedFile::write (target, text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk();
}

bool isProjectReadOnly (const juce::File& file)
{
    juce::String why;
    const auto written = tulvex::LinkedFile::writeTarget (file, why);
    return written != juce::File() && tulvex::AtomicFile::isReadOnly (written);
}
