// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/MarovaneSectionParameter.h"
#include "processor/state/StateStore.h"
#include "engine/theory/NumberText.h"

namespace marovane
{

// Only a reference to the store is kept, so the store must outlive this parameter.
MarovaneSectionParameter::MarovaneSectionParameter (const StateStore& s)
    : juce::RangedAudioParameter (juce::ParameterID { "activeSection", 1 }, "Section",
                                  juce::AudioProcessorParameterWithIDAttributes()
                                      .withCategory (juce::AudioProcessorParameter::genericParameter)
                                      .withAutomatable (true)
                                      .withMeta (false)
                                      .withInverted (false))
    , store (s)
{
}

int MarovaneSectionParameter::indexForValue (float normalisedValue, int numSteps)
{
    if (numSteps <= 0)
        return -1;
    if (numSteps == 1)
        return 0;
    // Spreads the steps evenly over 0..1 and rounds to the nearest one. For example, 0.5 with 4
    // steps gives 1.5, which rounds to index 2. The clamp catches values outside 0..1.
    const auto index = (int) std::lround ((double) normalisedValue * (numSteps - 1));
    return juce::jlimit (0, numSteps - 1, index);
}

int MarovaneSectionParameter::getNumSteps() const
{
    // Never reports fewer than one step, even with no sections.
    return juce::jmax (1, store.sectionChoice().count);
}

juce::String MarovaneSectionParameter::getText (float normalisedValue, int) const
{
    const auto index = indexForValue (normalisedValue, getNumSteps());
    const auto sectionName = store.read ([index] (const PersistentState& state) {
                                      // An index past the current list, for instance after
                                      // sections were removed, yields an empty name.
                                      return juce::isPositiveAndBelow (index, (int) state.sections.size()) ? state.sections[(size_t) index].name : juce::String();
                                  })
                                 .trim();
    // Blank names fall back to 1-based numbering, so index 2 shows as "Section 3".
    return sectionName.isNotEmpty() ? sectionName : "Section " + juce::String (index + 1);
}

float MarovaneSectionParameter::getValueForText (const juce::String& text) const
{
    const auto sections = store.read ([] (const PersistentState& state) { return state.sections; });
    const auto steps = juce::jmax (1, (int) sections.size());
    const auto trimmed = text.trim();

    int index = -1;
    // Names are matched trimmed and case-insensitively, and the first match wins among duplicates.
    for (int i = 0; i < (int) sections.size() && index < 0; ++i)
        if (sections[(size_t) i].name.trim().equalsIgnoreCase (trimmed))
            index = i;

    // Read saturating: a host may hand over any text.
    if (const auto number = leadingInteger (trimmed); index < 0 && number > 0)
        index = number - 1;

    // Unmatched text with no positive leading number maps to step 0. With 5 sections, the text "3"
    // gives index 2, which is 2/4 = 0.5; numbers past the count clamp to the last step.
    if (index < 0 || steps <= 1)
        return 0.0f;
    return (float) juce::jmin (index, steps - 1) / (float) (steps - 1);
}

const juce::NormalisableRange<float>& MarovaneSectionParameter::getNormalisableRange() const
{
    // The range stays fixed at 0..1, and discreteness comes from getNumSteps.
    static const juce::NormalisableRange<float> range (0.0f, 1.0f);
    return range;
}

} // namespace marovane
