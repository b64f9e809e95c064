// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SectionData.h"

// Reads a sections document (the JSON that older states and outside tools
// carry) into a list of at most 32 sections. Returns false with an error
// text when the document cannot be read; the list is then left alone.
bool readSectionsDocument (const juce::String& json, SectionMode::SectionList& sections, juce::String& error);
