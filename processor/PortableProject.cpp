// SPDX-License-Identifier: GPL-3.0-or-later
//
// Export and import of the whole project in the portable JSON form. Both copy
// the state under the lock and build or read JSON without it; an import is
// validated in full before anything changes, and then applied in one step.

#include "processor/MarovaneProcessor.h"
#include "processor/exchange/PortableSections.h"
#include "processor/exchange/PortableValidation.h"

using namespace marovane;

namespace
{
    // The entries of a project that passed validatePortableProject.
    const juce::Array<juce::var>& sectionEntries (const juce::var& project)
    {
        return *project.getDynamicObject()->getProperty ("sections").getArray();
    }
}

juce::var MarovaneProcessor::exportPortableProject() const
{
    const auto snapshot = getStateCopy();

    juce::Array<juce::var> sections;
    for (const auto& section : snapshot.sections)
        sections.add (writePortableSection (section));

    auto* project = new juce::DynamicObject();
    juce::var result (project);
    project->setProperty ("activeSectionIndex", snapshot.selectedSectionViewIndex);
    project->setProperty ("sections", sections);
    return result;
}

juce::Result MarovaneProcessor::validatePortableProjectForImport (const juce::var& project) const
{
    if (auto result = validatePortableProject (project); result.failed())
        return result;

    const auto defaultDuration = getStateCopy().defaultDuration;

    for (const auto& entry : sectionEntries (project))
    {
        SectionData section;
        juce::String error;
        if (! readPortableSection (entry, section, error))
            return juce::Result::fail (error);

        if (auto result = validateProgression (section, defaultDuration); result.failed())
            return juce::Result::fail ("Section " + section.name.trim() + ": " + result.getErrorMessage());
    }

    return juce::Result::ok();
}

juce::Result MarovaneProcessor::importPortableProject (const juce::var& project)
{
    if (project.isArray() || project.getDynamicObject() == nullptr)
        return juce::Result::fail ("Portable project must be an object.");

    if (auto result = validatePortableProjectForImport (project); result.failed())
        return result;

    SectionMode::SectionList sections;
    for (const auto& entry : sectionEntries (project))
    {
        SectionData section;
        juce::String error;
        if (! readPortableSection (entry, section, error))
            return juce::Result::fail (error);   // cannot happen after the validation
        section.name = section.name.trim();
        sections.push_back (std::move (section));
    }

    const auto index = (int) project.getDynamicObject()->getProperty ("activeSectionIndex");

    auto imported = getStateCopy();
    imported.sections = std::move (sections);
    imported.selectedSectionViewIndex = index;
    marovane::applySectionToState (imported, imported.sections[(size_t) index]);

    // The instance's sync role, id and backup stay as they are.
    applyState (imported, true);

    activeSectionChanged.store (true);
    ++portableImportCount;
    return juce::Result::ok();
}
