// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"
#include "PanelComponent.h"

#include <functional>

// A one-field form for a section's new name. A blank name keeps it open.
class SectionRenameDialog : public PanelComponent
    , public juce::Button::Listener
{
public:
    SectionRenameDialog();
    ~SectionRenameDialog() override;

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The Rename button and Return in the name field.
    void commit();

    // The section the name is for, by identity (it may move while the
    // dialog is open), and its name when the dialog opened.
    std::function<void (SectionMode::SectionId section, const juce::String& name)> onRename;
    std::function<void()> onClosed;
    SectionMode::SectionId section;
    juce::String sectionName;
    juce::TextEditor nameEditor;
    juce::TextButton renameButton { "Rename" };
    juce::TextButton cancelButton { "Cancel" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionRenameDialog)
};
