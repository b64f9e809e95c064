// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace marovane
{

class StateStore;

// The host's "Section" parameter: one step per section, named after it.
// The host may call it from any thread: the step count is read without a
// lock (the audio thread asks for it), the names under the state lock.
class MarovaneSectionParameter : public juce::RangedAudioParameter
{
public:
    explicit MarovaneSectionParameter (const StateStore& store);

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override { value.store (newValue); }
    float getDefaultValue() const override { return 0.0f; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return false; }
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    // The section index that a normalised value names, for n steps.
    static int indexForValue (float normalisedValue, int numSteps);

private:
    const StateStore& store;
    std::atomic<float> value { 0.0f };
};

} // namespace marovane
