// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessorFixture.h"
#include "engine/records/NameLists.h"

#include <set>
#include <tuple>

// One MIDI event as the tests compare it.
struct Event
{
    int sample;
    bool on;
    int channel, note, velocity;

    bool operator== (const Event&) const = default;
    auto operator<=> (const Event&) const = default;
};

inline std::ostream& operator<< (std::ostream& os, const Event& e)
{
    return os << "{" << e.sample << (e.on ? " on " : " off ") << e.channel << " " << e.note << " " << e.velocity << "}";
}

// A processor driven block by block with a play head the test controls.
struct PlaybackFixture : ProcessorFixture
{
    struct PlayHead : juce::AudioPlayHead
    {
        bool playing = true, hasPosition = true, hasPpq = true;
        double ppq = 0.0, bpm = 120.0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! hasPosition)
                return {};
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (bpm);
            if (hasPpq)
                info.setPpqPosition (ppq);
            return info;
        }
    } playHead;

    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;

    void SetUp() override
    {
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (sampleRate, blockSize);
        juce::MidiBuffer ignored;
        juce::AudioBuffer<float> audio (2, blockSize);
        processor->processBlock (audio, ignored); // consumes the release that prepareToPlay queues
    }

    std::vector<Event> block (int samples = blockSize)
    {
        juce::AudioBuffer<float> audio (2, samples);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        processor->processBlock (audio, midi);
        return eventsOf (midi);
    }

    // Plays a block at the position and returns its events.
    std::vector<Event> blockAt (double ppq, int samples = blockSize)
    {
        playHead.ppq = ppq;
        return block (samples);
    }

    static std::vector<Event> eventsOf (const juce::MidiBuffer& midi)
    {
        std::vector<Event> events;
        for (const auto m : midi)
        {
            const auto msg = m.getMessage();
            if (msg.isNoteOnOrOff())
                events.push_back ({ m.samplePosition, msg.isNoteOn(), msg.getChannel(), msg.getNoteNumber(), (int) msg.getVelocity() });
        }
        return events;
    }

    // Sets the progression (or sections) and waits until it is compiled.
    void compile (const juce::String& progression)
    {
        processor->setProgression (progression);
        ASSERT_TRUE (waitForCompile());
    }

    std::shared_ptr<const marovane::CompiledSnapshot> snapshot() { return processor->getActiveSnapshot(); }

    const marovane::CompiledChord& chord (int index) { return snapshot()->chords.at ((size_t) index); }

    // The (channel, note) keys that a chord sounds with the output layer mode.
    static std::set<std::pair<int, int>> keysOf (const marovane::CompiledChord& c, int mode)
    {
        const auto keys = marovane::buildOutputNoteMap (c, SectionMode::outputLayerModeAt (mode), SectionMode::SectionData()).keys();
        return { keys.begin(), keys.end() };
    }

    // What sounds after the events, starting from what sounded before.
    static std::set<std::pair<int, int>> applyEvents (std::set<std::pair<int, int>> sounding, const std::vector<Event>& events)
    {
        for (const auto& e : events)
        {
            if (e.on)
                sounding.emplace (e.channel, e.note);
            else
                sounding.erase ({ e.channel, e.note });
        }
        return sounding;
    }

    static std::set<std::pair<int, int>> keysOf (const std::vector<Event>& events, bool on)
    {
        std::set<std::pair<int, int>> keys;
        for (const auto& e : events)
            if (e.on == on)
                keys.emplace (e.channel, e.note);
        return keys;
    }
};
