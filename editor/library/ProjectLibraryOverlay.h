// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// One row of the project library.
struct ProjectEntry
{
    juce::File file;
    juce::String name;
    juce::String description;
};

// The project library overlay. Its list, fields and buttons come with the
// library feature; for now it is the empty layer with the entries it is given
// and the callbacks the editor wires up.
class ProjectLibraryOverlay : public juce::Component
{
public:
    ProjectLibraryOverlay() = default;

    std::function<void (const juce::String& name, const juce::String& description)> onSave;
    std::function<void (const juce::File& file)> onLoad;
    std::function<void (const juce::File& file)> onDelete;
    std::function<void()> onOpenFolder;

    std::vector<ProjectEntry> entries;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectLibraryOverlay)
};
