// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

    std::function<void (int index, const juce::String& name)> onRename;
    std::function<void()> onClosed;
    int sectionIndex = -1;
    juce::TextEditor nameEditor;
    juce::TextButton renameButton { "Rename" };
    juce::TextButton cancelButton { "Cancel" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionRenameDialog)
};
