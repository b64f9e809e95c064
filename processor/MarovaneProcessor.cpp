// SPDX-License-Identifier: GPL-3.0-or-later
#include "MarovaneProcessor.h"
#include "editor/MarovaneEditor.h"

MarovaneProcessor::MarovaneProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

MarovaneProcessor::~MarovaneProcessor() = default;

void MarovaneProcessor::prepareToPlay (double, int) {}
void MarovaneProcessor::releaseResources() {}

bool MarovaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet().isDisabled()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void MarovaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

juce::AudioProcessorEditor* MarovaneProcessor::createEditor()
{
    return new MarovaneEditor (*this);
}

void MarovaneProcessor::getStateInformation (juce::MemoryBlock&) {}
void MarovaneProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MarovaneProcessor();
}
