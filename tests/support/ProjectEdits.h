// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// A copy of a portable project changed as an outside tool changes one: the
// sections named in `deleted` left out, the one named `renamedFrom` (when
// given) named `renamedTo`, and the section at `active` the active one.
inline juce::var editedProject (const juce::var& project, const juce::StringArray& deleted, const juce::String& renamedFrom,
                                const juce::String& renamedTo, int active)
{
    auto edited = project.clone();
    if (auto* list = edited["sections"].getArray())
    {
        for (int i = list->size(); --i >= 0;)
        {
            const auto name = list->getReference (i)["name"].toString();
            if (deleted.contains (name))
                list->remove (i);
            else if (renamedFrom.isNotEmpty() && name == renamedFrom)
                list->getReference (i).getDynamicObject()->setProperty ("name", renamedTo);
        }
    }
    if (auto* object = edited.getDynamicObject())
        object->setProperty ("activeSectionIndex", active);
    return edited;
}
