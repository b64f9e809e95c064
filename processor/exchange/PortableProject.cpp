// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/exchange/PortableProject.h"
#include "processor/exchange/PortableJson.h"
#include "processor/exchange/PortableSections.h"

#include <algorithm>
#include <vector>

namespace marovane
{

namespace
{
    // The entries of a project that passed validatePortableProject.
    const juce::Array<juce::var>& sectionEntries (const juce::var& project)
    {
        // Neither the object nor the array pointer is checked here, so callers must pass only a
        // project that validation has accepted.
        return *project.getDynamicObject()->getProperty ("sections").getArray();
    }
}

juce::var exportPortableProject (const PersistentState& state)
{
    // Sections are written in list order, and the import reads them back by the same places.
    juce::Array<juce::var> sections;
    for (const auto& section : state.sections)
        sections.add (writePortableSection (section));

    // The var takes ownership of the new object before any property is set.
    auto* project = new juce::DynamicObject();
    juce::var result (project);
    project->setProperty ("activeSectionIndex", state.selectedSectionViewIndex);
    project->setProperty ("sections", sections);
    return result;
}

juce::Result validatePortableProjectForImport (const juce::var& project, const juce::String& defaultDuration,
                                              const TakenAsItIs& takenAsItIs)
{
    if (auto result = validatePortableProject (project, takenAsItIs); result.failed())
        return result;

    for (const auto& entry : sectionEntries (project))
    {
        // A progression the callback accepts as already held is skipped whole and never compiled;
        // only the structural pass has checked that entry.
        if (takenAsItIs && takenAsItIs ("progression", entry.getProperty ("progression", {})))
            continue;

        SectionMode::SectionData section;
        juce::String error;
        if (! readPortableSection (entry, section, error))
            return juce::Result::fail (error);

        // The error is prefixed with the section's trimmed name so the failing one can be found.
        if (auto result = validateProgression (section, defaultDuration); result.failed())
            return juce::Result::fail ("Section " + section.name.trim() + ": " + result.getErrorMessage());
    }

    return juce::Result::ok();
}

TakenAsItIs valuesHeldIn (const SectionMode::SectionList& sections)
{
    // Each held section is written once, up front. The returned lambda owns this vector, so later
    // changes to sections do not affect it.
    std::vector<juce::var> held;
    for (const auto& section : sections)
        held.push_back (writePortableSection (section));

    return [held = std::move (held)] (const char* key, const juce::var& value) {
        // A value is accepted when it matches, by isSameJson, the same key of any held section,
        // not necessarily the one at the same place.
        return std::any_of (held.begin(), held.end(), [&] (const juce::var& section) {
            return PortableJson::isSameJson (section.getProperty (key, {}), value);
        });
    };
}

juce::Result validateOwnPortableProject (const juce::var& project)
{
    // The callback accepts everything, so only the form is checked and no progression is compiled.
    return validatePortableProject (project, [] (const char*, const juce::var&) { return true; });
}

juce::Result importPortableProject (const juce::var& project, PersistentState& state, PortableImport how,
                                    const ReplacedSections* settingBack)
{
    // This is checked before validation so that the later getDynamicObject calls see an object.
    if (project.isArray() || project.getDynamicObject() == nullptr)
        return juce::Result::fail ("Portable project must be an object.");

    if (auto result = validateOwnPortableProject (project); result.failed())
        return result;

    SectionMode::SectionList sections;
    for (const auto& entry : sectionEntries (project))
    {
        SectionMode::SectionData section;
        juce::String error;
        if (! readPortableSection (entry, section, error))
            return juce::Result::fail (error); // cannot happen after the validation
        section.name = section.name.trim();
        sections.push_back (std::move (section));
    }

    // The index is used below without a bounds check, to select and apply a section, so it relies
    // on validation having kept it within the sections.
    const auto index = (int) project.getDynamicObject()->getProperty ("activeSectionIndex");

    if (how == PortableImport::overHeldSections)
    {
        // The project a change replaced lists the sections held then, in
        // their places.
        if (settingBack != nullptr && settingBack->before.size() != sections.size())
            settingBack = nullptr;
        // With a record, paired stays empty and the loop never indexes it.
        const auto paired = settingBack == nullptr ? pairWithHeldSections (state.sections, state.selectedSectionViewIndex, sections, index)
                                                   : std::vector<int>();

        // Marks held sections already claimed by id, so two incoming places never take the same
        // one as their base.
        std::vector<bool> taken (state.sections.size(), false);
        for (int place = 0; place < (int) sections.size(); ++place)
        {
            auto& section = sections[(size_t) place];
            const SectionMode::SectionData* base = nullptr;

            if (settingBack != nullptr)
            {
                const auto& was = settingBack->before[(size_t) place];
                base = &was;
                // A held section with the id it had before is used as the base only when it
                // differs from what the change left. Example: a section the user edited after the
                // change keeps the edit, while an untouched one comes back as it was.
                if (const auto now = SectionMode::indexOfSection (state.sections, was.id); now >= 0 && ! taken[(size_t) now])
                {
                    taken[(size_t) now] = true;
                    const auto left = SectionMode::indexOfSection (settingBack->after, was.id);
                    if (left < 0 || ! SectionMode::isSameContent (state.sections[(size_t) now], settingBack->after[(size_t) left]))
                        base = &state.sections[(size_t) now];
                }
            }
            else if (const auto replaced = paired[(size_t) place]; replaced >= 0)
            {
                base = &state.sections[(size_t) replaced];
            }

            if (base != nullptr)
                section = keepWhatThePortableFormLeavesOut (*base, section);
        }
    }

    // The list is replaced before the selected section is applied, because applySectionToState
    // reads it from the new list.
    state.sections = std::move (sections);
    state.selectedSectionViewIndex = index;
    applySectionToState (state, state.sections[(size_t) index]);
    return juce::Result::ok();
}

} // namespace marovane
