// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProjectLibraryFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The project library's view: a dimmed layer over the whole window with a
    centred panel that lists the saved projects, holds a name and a
    description for saving, and offers Save, Load, Delete, a link to the
    projects folder and Close.

    It knows nothing of files beyond the entries it is given: every action
    goes out through the four callbacks, and the editor reports back with
    showMessage and setEntries. In its confirmation state a question with
    Confirm and Cancel takes the place of Save, Load and Delete; only Confirm
    runs the pending action, after the overlay has left that state.
*/
class ProjectLibraryOverlay : public juce::Component
{
public:
    ProjectLibraryOverlay();
    ~ProjectLibraryOverlay() override;

    std::function<void (const juce::String& name, const juce::String& description)> onSave; // both trimmed
    std::function<void (const juce::File& file)> onLoad;
    std::function<void (const juce::File& file)> onDelete;
    std::function<void()> onOpenFolder;

    // Called by the editor.
    void show (std::vector<ProjectEntry> newEntries, const juce::File& fileToSelect = {});
    void setEntries (std::vector<ProjectEntry> newEntries, const juce::File& fileToSelect);
    void setEntriesKeepingSelection (std::vector<ProjectEntry> newEntries);
    void showMessage (const juce::String& text, bool isError);
    void askConfirmation (const juce::String& question, const juce::String& confirmText, std::function<void()> action,
                          bool dangerous);
    void askOverwrite (const juce::String& name, std::function<void()> action);

    // The buttons' and keys' own operations.
    void requestSave();
    void requestLoad();
    void requestDelete();
    void confirm();
    void cancelConfirmation();
    void close();
    void selectEntry (int index);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The panel for an overlay of this size, and its left column's width.
    struct PanelLayout
    {
        juce::Rectangle<int> panel;
        int leftWidth = 0, gap = 0, rightX = 0, rightWidth = 0;
    };
    static PanelLayout panelLayoutFor (int width, int height);

    std::vector<ProjectEntry> entries;
    int selectedIndex = -1;
    bool confirming = false;
    std::function<void()> pendingAction;

    juce::Label nameCaption, descriptionCaption, emptyLabel, questionLabel, messageLabel;
    juce::TextEditor nameField, descriptionField;
    juce::TextButton saveButton { "Save" }, loadButton { "Load" }, deleteButton { "Delete" };
    juce::TextButton confirmButton { "Confirm" }, cancelButton { "Cancel" }, closeButton { "Close" };
    juce::HyperlinkButton openFolderLink;
    juce::Component listContent;
    juce::Viewport listView;
    std::vector<std::unique_ptr<juce::TextButton>> rows;

private:
    bool hasValidSelection() const noexcept;
    void rebuildRows();
    void styleRows();
    void layoutRows();
    void fillFieldsFromSelection();
    void updateControls();
    void relayout();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectLibraryOverlay)
};
