// SPDX-License-Identifier: GPL-3.0-or-later
//
// Puts any bytes into a project library folder beside a good library file
// and reads the folder as the library panel does: list, names,
// descriptions, ids, then a load (read, parse, check the file, check and
// import its project). Besides "no crash, no undefined behaviour" it checks
// that the good file is listed and reads whole, that a project that loads
// saves into a library file that loads again with the same project, and that
// an overwrite keeps the file's project id.

#include "FuzzPluginSupport.h"

#include "editor/library/ProjectLibraryFiles.h"
#include "kit/json/JsonWriter.h"
#include "processor/exchange/PortableProject.h"

#include <cstdint>

using namespace marovane;

namespace
{
struct Library
{
    juce::File folder;
    juce::File good;
    juce::String goodId { "0f8fad5b-d9cb-469f-a165-70867728950e" };

    Library()
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("library");
        FUZZ_REQUIRE (folder.createDirectory().wasOk());
        good = folder.getChildFile ("Good Take.json");
        PersistentState state;
        state.sections = { SectionMode::SectionData() };
        state.sections[0].progression = "Am F C G";
        state.selectedSectionViewIndex = 0;
        FUZZ_REQUIRE (writeProjectFile (good, makeProjectFile (goodId, "Good Take", "kept", exportPortableProject (state))));
    }
};

// The load the panel does; the imported state when everything passes.
bool load (const juce::File& file, PersistentState& state, juce::var& project)
{
    juce::MemoryBlock bytes;
    if (! readProjectFileBytes (file, bytes))
        return false;
    const auto json = parseProjectFileBytes (bytes);
    if (! validateProjectFile (json))
        return false;
    project = json.getProperty ("project", {});
    if (validateOwnPortableProject (project).failed())
        return false;
    return importPortableProject (project, state, PortableImport::fromDefaults).wasOk();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const Library library;
    const auto file = library.folder.getChildFile ("Take 2.json");
    FUZZ_REQUIRE (file.replaceWithData (data, size));

    const auto files = listProjectFiles (library.folder);
    FUZZ_REQUIRE (std::find (files.begin(), files.end(), library.good) != files.end());
    const auto entries = buildProjectEntries (files);
    FUZZ_REQUIRE (entries.size() == files.size());
    for (const auto& entry : entries)
        FUZZ_REQUIRE (entry.name.isNotEmpty() && fuzz::isValidText (entry.name) && fuzz::isValidText (entry.description));

    const auto id = readProjectId (file);
    FUZZ_REQUIRE (id.isEmpty() || isValidProjectId (id));
    hashProjectFile (file);

    PersistentState state;
    juce::var project;
    if (load (file, state, project))
    {
        // Saved again under the same name, as an overwrite does: the id stays
        // and the project reads back as it was imported.
        const auto exported = exportPortableProject (state);
        const auto keptId = id.isNotEmpty() ? id : juce::String ("7c9e6679-7425-40de-944b-e07fc1f90ae7");
        FUZZ_REQUIRE (writeProjectFile (file, makeProjectFile (keptId, readProjectName (file), readProjectDescription (file), exported)));
        FUZZ_REQUIRE (readProjectId (file) == keptId);

        PersistentState again;
        juce::var reread;
        FUZZ_REQUIRE (load (file, again, reread));
        FUZZ_REQUIRE (tulvex::JsonWriter::oneLine (exportPortableProject (again)) == tulvex::JsonWriter::oneLine (exported));
    }

    PersistentState goodState;
    juce::var goodProject;
    FUZZ_REQUIRE (load (library.good, goodState, goodProject) && readProjectId (library.good) == library.goodId);
    return 0;
}
