// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorTestAccess.h"
#include "tests/processor/ProcessorFixture.h"

#include <gtest/gtest.h>

// A real processor with its window, driven as a host would: the poll timer is
// ticked by hand and the processor's background compile is waited for.
struct EditorFixture : ProcessorFixture
{
    std::unique_ptr<MarovaneEditor> editor;

    // The window opens as it does for someone who has seen the welcome; the
    // tests of the first opening forget that again.
    EditorFixture() { processor->getTelemetryClient().markWelcomeSeen(); }

    ~EditorFixture() override
    {
        editor.reset();
        processor.reset();
    }

    // Sections on the processor, the first one selected and applied.
    void useSections (const SectionList& sections, int selected = 0)
    {
        processor->setSectionsAndSelect (sections, selected);
        waitForCompile();
    }

    // Opens the window and runs its first poll.
    MarovaneEditor& open()
    {
        editor.reset (dynamic_cast<MarovaneEditor*> (processor->createEditor()));
        poll();
        return *editor;
    }

    void poll() { editor->timerCallback (MarovaneEditor::pollTimer); }

    // A host change of one parameter, applied as the plug-in applies it.
    void setHostParameter (const char* id, float normalisedValue)
    {
        parameter (id).setValueNotifyingHost (normalisedValue);
        runAsyncUpdate();
    }

    template <typename T>
    T& child (const char* name)
    {
        return EditorTestAccess::as<T> (*editor, name);
    }

    void click (const char* name) { editor->buttonClicked (&child<juce::Button> (name)); }

    // A toggle clicked as the user clicks it: its state flips, then the
    // editor hears of it.
    void clickToggle (const char* name)
    {
        auto& button = child<juce::Button> (name);
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
        editor->buttonClicked (&button);
    }

    // The section at a place of the processor's list, by identity.
    SectionId idAt (int index) const { return processor->getSections().at ((size_t) index).id; }

    static juce::StringArray namesOf (const SectionList& sections)
    {
        juce::StringArray names;
        for (const auto& s : sections)
            names.add (s.name);
        return names;
    }
};
