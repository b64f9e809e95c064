// SPDX-License-Identifier: GPL-3.0-or-later
// The project library behind its overlay: save with the overwrite question
// and the check for changes made to the file outside the plug-in, load as
// one undo step, delete, open the folder, and the support snapshot.
#include "MarovaneEditor.h"

#include "kit/common/Platform.h"
#include "kit/common/UuidText.h"
#include "kit/json/JsonWriter.h"
#include "library/ProjectLibraryFiles.h"
#include "processor/MarovaneProcessor.h"

namespace
{
std::vector<ProjectEntry> entriesOf (const juce::File& folder)
{
    return buildProjectEntries (listProjectFiles (folder));
}

bool isInside (const juce::File& file, const juce::File& folder)
{
    return file.getParentDirectory() == folder;
}

// A project file the user made read-only is theirs to keep as it is.
const juce::String readOnlyMessage ("Project file is read-only. Save with a new name.");
} // namespace

void MarovaneEditor::openProjectLibrary()
{
    if (isSyncFollower())
        return;

    auto entries = entriesOf (getProjectsFolder());
    if (currentProjectFile.existsAsFile())
        projectLibrary.show (std::move (entries), currentProjectFile);
    else
        projectLibrary.show (std::move (entries));
}

void MarovaneEditor::saveProjectRequested (const juce::String& name, const juce::String& description)
{
    const auto trimmed = name.trim();
    const auto folder = getProjectsFolder();
    auto target = projectFileForName (folder, trimmed);
    if (target == juce::File())
    {
        projectLibrary.showMessage ("Project name required", true);
        return;
    }

    if (! makeProjectsFolder (folder))
    {
        projectLibrary.showMessage ("Could not create project folder", true);
        return;
    }

    // A project already stored under this name keeps its file, whatever the
    // file is called.
    if (currentProjectFile.existsAsFile() && isInside (currentProjectFile, folder)
        && readProjectName (currentProjectFile).equalsIgnoreCase (trimmed))
    {
        target = currentProjectFile;
    }
    else
    {
        for (const auto& file : listProjectFiles (folder))
            if (readProjectName (file).equalsIgnoreCase (trimmed))
            {
                target = file;
                break;
            }
    }

    saveProjectAs (trimmed, description, target, true);
}

void MarovaneEditor::saveProjectAs (const juce::String& name, const juce::String& description, const juce::File& target,
                                    bool askBeforeOverwrite)
{
    const auto trimmedName = name.trim();
    const auto trimmedDescription = description.trim();
    if (trimmedName.isEmpty())
    {
        projectLibrary.showMessage ("Project name required", true);
        return;
    }

    const auto folder = target.getParentDirectory();
    if (! makeProjectsFolder (folder))
    {
        projectLibrary.showMessage ("Could not create project folder", true);
        return;
    }

    // The library stores what the plug-in holds, whatever its sections hold
    // (a typed "Am F:0.5" plays, and is saved and loaded back as it is).
    const auto project = processor.exportPortableProject();
    if (const auto valid = processor.validateOwnPortableProject (project); valid.failed())
    {
        projectLibrary.showMessage ("Current project is invalid: " + valid.getErrorMessage(), true);
        return;
    }

    const auto existed = target.existsAsFile();

    // Nothing to ask about a file that will not be replaced.
    if (existed && isProjectReadOnly (target))
    {
        projectLibrary.showMessage (readOnlyMessage, true);
        return;
    }

    // The project exported now is the one written, even when the state
    // changes while the question is open.
    auto step = [editor = juce::Component::SafePointer<MarovaneEditor> (this), target, project, trimmedName,
                 trimmedDescription, existed] {
        if (editor != nullptr)
            editor->saveProjectChecked (target, project, trimmedName, trimmedDescription, existed);
    };

    if (askBeforeOverwrite && existed)
        projectLibrary.askOverwrite (trimmedName, std::move (step));
    else
        step();
}

void MarovaneEditor::saveProjectChecked (const juce::File& target, const juce::var& project, const juce::String& name,
                                         const juce::String& description, bool existed)
{
    // Changes made outside since this editor last loaded or saved the file
    // are never overwritten unseen.
    if (currentProjectFile == target && currentProjectHash.isNotEmpty())
    {
        if (! target.existsAsFile())
        {
            projectLibrary.showMessage ("Project was deleted outside Marovane. Reload or save with a new name.", true);
            return;
        }
        if (hashProjectFile (target) != currentProjectHash)
        {
            projectLibrary.showMessage ("Project changed outside Marovane. Reload it before saving.", true);
            return;
        }
    }
    else if (! existed && target.exists())
    {
        projectLibrary.showMessage ("A project with this name was created outside Marovane. Choose another name.", true);
        return;
    }

    const auto present = target.existsAsFile();
    auto projectId = present ? readProjectId (target) : juce::String();
    if (projectId.isEmpty())
        projectId = tulvex::UuidText::create();

    // Made read-only while the question was open.
    if (present && isProjectReadOnly (target))
    {
        projectLibrary.showMessage (readOnlyMessage, true);
        return;
    }

    if (! writeProjectFile (target, makeProjectFile (projectId, name, description, project)))
    {
        projectLibrary.showMessage ("Could not save project", true);
        return;
    }

    currentProjectFile = target;
    currentProjectHash = hashProjectFile (target);
    projectLibrary.showMessage ((present ? "Overwritten: " : "Saved: ") + name, false);
    projectLibrary.setEntries (entriesOf (target.getParentDirectory()), target);
}

void MarovaneEditor::loadProject (const juce::File& file)
{
    if (isSyncFollower())
        return;

    juce::MemoryBlock bytes;
    if (! readProjectFileBytes (file, bytes))
        return;

    const auto json = parseProjectFileBytes (bytes);
    if (! validateProjectFile (json))
        return;

    const auto project = json.getProperty ("project", {});
    if (processor.validateOwnPortableProject (project).failed())
        return;

    // A library file is a project of its own: what it does not keep (README)
    // comes from the defaults, not from whatever project was open before.
    history.setBaseline (captureHistorySnapshot());
    if (processor.importPortableProject (project, marovane::PortableImport::fromDefaults).failed())
        return;

    // The poll must neither report this import as an outside one nor follow
    // it as a section change: either would start a new history and lose the
    // undo step recorded below.
    acknowledgeOwnImport();
    currentProjectFile = file;
    currentProjectHash = hashProjectBytes (bytes);
    discardChordEdit();

    {
        const juce::ScopedValueSetter<bool> restoring (restoringHistory, true);
        refreshFromProcessor (true);
    }

    commitHistoryStep();
    updateLayout();
}

void MarovaneEditor::deleteProject (const juce::File& file)
{
    const auto name = readProjectName (file);
    if (! file.existsAsFile() || ! file.deleteFile())
    {
        projectLibrary.showMessage ("Could not delete project", true);
        return;
    }

    if (currentProjectFile == file)
    {
        currentProjectFile = juce::File();
        currentProjectHash.clear();
    }
    projectLibrary.showMessage ("Deleted: " + name, false);
    projectLibrary.setEntriesKeepingSelection (entriesOf (file.getParentDirectory()));
}

void MarovaneEditor::openProjectsFolder()
{
    const auto folder = getProjectsFolder();

    if (! makeProjectsFolder (folder) || ! tulvex::Platform::openFolder (folder))
        projectLibrary.showMessage ("Could not open project folder.", true);
}

juce::String MarovaneEditor::makeSupportSnapshot() const
{
    const auto project = processor.exportPortableProject();
    if (processor.validateOwnPortableProject (project).failed())
        return {};

    const auto haveFile = currentProjectFile.existsAsFile();
    const auto name = haveFile ? readProjectName (currentProjectFile) : juce::String ("Marovane Support Snapshot");
    const auto description = haveFile ? readProjectDescription (currentProjectFile) : juce::String();
    return tulvex::JsonWriter::oneLine (makeProjectFile (tulvex::UuidText::create(), name, description, project));
}
