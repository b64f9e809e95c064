// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortableSections.h"

// The portable section reader is not written yet; older states that carry
// sections as JSON restore without them until it is.
bool readSectionsDocument (const juce::String&, SectionMode::SectionList&, juce::String& error)
{
    error = "Sections documents are not supported yet";
    return false;
}
