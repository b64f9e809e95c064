// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProjectLibraryOverlay.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

namespace
{
const juce::Colour lightText (EditorPalette::lightText);
const juce::Colour accentText (EditorPalette::accent);
const juce::Colour successText (0xffa6e3a1);
const juce::Colour errorText (0xffffd4da);
// The danger colour at 36 % opacity, used for the Delete button and for the Confirm button of
// dangerous questions.
const juce::Colour dangerButton = juce::Colour (EditorPalette::danger).withAlpha (0.36f);

// Buttons show the accent colour when toggled on and light text otherwise, with a pointing-hand
// cursor to mark them as clickable.
void styleButton (juce::TextButton& button, juce::Colour colour)
{
    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setColour (juce::TextButton::textColourOnId, accentText);
    button.setColour (juce::TextButton::textColourOffId, lightText);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void styleField (juce::TextEditor& field)
{
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (EditorPalette::windowBackground));
    field.setColour (juce::TextEditor::textColourId, lightText);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (EditorPalette::outlineGrey));
    field.setColour (juce::TextEditor::focusedOutlineColourId, accentText);
    field.setColour (juce::CaretComponent::caretColourId, lightText);
}

void styleLabel (juce::Label& label, const juce::String& text, float height, juce::Colour colour, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (editorFont (height, true));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}
} // namespace

ProjectLibraryOverlay::ProjectLibraryOverlay()
{
    // The overlay takes keyboard focus so that keyPressed can handle Escape and Return. It also
    // takes clicks for itself and its children, so nothing under the dimmed layer can be clicked
    // while it is shown.
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);

    for (auto* caption : { &nameCaption, &descriptionCaption })
    {
        addAndMakeVisible (*caption);
        styleLabel (*caption, caption == &nameCaption ? "Name" : "Description", 12.0f,
                    juce::Colour (EditorPalette::dimText), juce::Justification::centredLeft);
    }

    addAndMakeVisible (nameField);
    styleField (nameField);
    nameField.setMultiLine (false);
    nameField.setJustification (juce::Justification::centredLeft);
    nameField.setIndents (10, 5);
    // Return in the single-line name field saves, just like the Save button. The description field
    // below keeps Return for new lines, so only the name field can trigger a save from the
    // keyboard.
    nameField.onReturnKey = [this] { requestSave(); };
    nameField.onEscapeKey = [this] { close(); };

    addAndMakeVisible (descriptionField);
    styleField (descriptionField);
    descriptionField.setMultiLine (true, true);
    descriptionField.setReturnKeyStartsNewLine (true);
    descriptionField.setIndents (10, 6);
    descriptionField.onEscapeKey = [this] { close(); };

    // Each button is paired with its action. Every button first gets the base fill, and Delete is
    // restyled after the loop so that its danger colour is not overwritten.
    const std::pair<juce::TextButton*, std::function<void()>> buttons[] = {
        { &saveButton, [this] { requestSave(); } }, { &loadButton, [this] { requestLoad(); } }, { &deleteButton, [this] { requestDelete(); } }, { &confirmButton, [this] { confirm(); } }, { &cancelButton, [this] { cancelConfirmation(); } }, { &closeButton, [this] { close(); } }
    };
    for (const auto& [button, action] : buttons)
    {
        addAndMakeVisible (*button);
        styleButton (*button, juce::Colour (EditorPalette::baseFill));
        button->onClick = action;
    }
    styleButton (deleteButton, dangerButton);

    addAndMakeVisible (openFolderLink);
    openFolderLink.setButtonText ("Open Projects Folder");
    openFolderLink.setFont (editorFont (11.5f).withStyle (juce::Font::underlined), false, juce::Justification::centredRight);
    openFolderLink.setColour (juce::HyperlinkButton::textColourId, accentText);
    openFolderLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    openFolderLink.onClick = [this] {
        if (onOpenFolder)
            onOpenFolder();
    };

    addAndMakeVisible (emptyLabel);
    styleLabel (emptyLabel, "No saved projects", 13.0f, juce::Colour (EditorPalette::dimmerText), juce::Justification::centred);
    // styleLabel set editorFont with its second argument true; this call replaces it with
    // editorFont's default form at the same height.
    emptyLabel.setFont (editorFont (13.0f));

    addAndMakeVisible (questionLabel);
    styleLabel (questionLabel, {}, 13.0f, lightText, juce::Justification::centredLeft);
    // The question label may squeeze its text to 80 % width before cutting it off, which helps
    // long project names in a question.
    questionLabel.setMinimumHorizontalScale (0.8f);

    addAndMakeVisible (messageLabel);
    styleLabel (messageLabel, {}, 12.0f, successText, juce::Justification::centredLeft);
    messageLabel.setMinimumHorizontalScale (0.8f);

    addAndMakeVisible (listView);
    // The viewport does not own listContent, which is a member; the destructor detaches it again.
    listView.setViewedComponent (&listContent, false);
    listView.setScrollBarsShown (true, false);
    listView.setScrollBarThickness (10);

    // Runs before the first show, so the question, Confirm and Cancel start hidden, and Load and
    // Delete start disabled while there are no entries.
    updateControls();
    setVisible (false);
}

ProjectLibraryOverlay::~ProjectLibraryOverlay()
{
    listView.setViewedComponent (nullptr, false);
}

//==============================================================================
void ProjectLibraryOverlay::show (std::vector<ProjectEntry> newEntries, const juce::File& fileToSelect)
{
    // The fields are cleared first and then refilled by setEntries only when fileToSelect matches
    // an entry. An unmatched or empty file leaves both fields empty.
    nameField.clear();
    descriptionField.clear();
    showMessage ({}, false);
    confirming = false;
    pendingAction = nullptr;
    setEntries (std::move (newEntries), fileToSelect);

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    setVisible (true);
    toFront (true);
    // Called directly because setBounds sends no resize when the size is unchanged, yet the
    // confirmation state may have changed which controls are laid out.
    resized();
    repaint();
    if (nameField.isShowing()) // not while the window is off screen (a picture of it, say)
        nameField.grabKeyboardFocus();
}

void ProjectLibraryOverlay::setEntries (std::vector<ProjectEntry> newEntries, const juce::File& fileToSelect)
{
    entries = std::move (newEntries);
    selectedIndex = -1;
    // Entries are matched by their full path text. An empty path, or a file missing from the new
    // list, leaves selectedIndex at -1, so the fields clear and Load and Delete are disabled.
    if (fileToSelect.getFullPathName().isNotEmpty())
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].file.getFullPathName() == fileToSelect.getFullPathName())
            {
                selectedIndex = (int) i;
                break;
            }

    rebuildRows();
    fillFieldsFromSelection();
    updateControls();
}

void ProjectLibraryOverlay::setEntriesKeepingSelection (std::vector<ProjectEntry> newEntries)
{
    // The selection is remembered by its file, not its index, because the new list may be ordered
    // differently. For example, a row at index 2 whose file now sorts first is found again at
    // index 0.
    const auto selected = hasValidSelection() ? entries[(size_t) selectedIndex].file : juce::File();
    setEntries (std::move (newEntries), selected);
}

void ProjectLibraryOverlay::showMessage (const juce::String& text, bool isError)
{
    messageLabel.setText (text, juce::dontSendNotification);
    messageLabel.setColour (juce::Label::textColourId, isError ? errorText : successText);
}

void ProjectLibraryOverlay::askConfirmation (const juce::String& question, const juce::String& confirmText,
                                             std::function<void()> action, bool dangerous)
{
    // This can run while the overlay is hidden, so it also brings the overlay up over the whole
    // parent; the editor can ask a question without calling show.
    confirming = true;
    questionLabel.setText (question, juce::dontSendNotification);
    confirmButton.setButtonText (confirmText);
    confirmButton.setColour (juce::TextButton::buttonColourId, dangerous ? dangerButton : juce::Colour (EditorPalette::baseFill));
    pendingAction = std::move (action);
    showMessage ({}, false);
    updateControls();

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    setVisible (true);
    toFront (true);
    resized();
    repaint();
}

void ProjectLibraryOverlay::askOverwrite (const juce::String& name, std::function<void()> action)
{
    askConfirmation ("Overwrite existing project \"" + name + "\"?", "Overwrite", std::move (action), false);
}

//==============================================================================
void ProjectLibraryOverlay::requestSave()
{
    // While a question is pending, Save, Load and Delete do nothing, even when called directly
    // rather than through the disabled or hidden controls.
    if (confirming)
        return;

    // A name of only spaces trims to empty and is refused here, before onSave runs.
    const auto name = nameField.getText().trim();
    if (name.isEmpty())
    {
        showMessage ("Name cannot be empty.", true);
        return;
    }
    if (onSave)
        onSave (name, descriptionField.getText().trim());
}

void ProjectLibraryOverlay::requestLoad()
{
    if (confirming)
        return;

    if (! hasValidSelection())
    {
        showMessage ("Choose a project first.", true);
        return;
    }

    // The file is copied before close and onLoad, so onLoad may replace the entries without
    // affecting the file being loaded.
    const auto file = entries[(size_t) selectedIndex].file;
    close();
    if (onLoad)
        onLoad (file);
}

void ProjectLibraryOverlay::requestDelete()
{
    if (confirming)
        return;

    if (! hasValidSelection())
    {
        showMessage ("Choose a project first.", true);
        return;
    }

    const auto& entry = entries[(size_t) selectedIndex];
    askConfirmation (
        "Delete \"" + entry.name + "\" from the local project library?", "Delete",
        [this, file = entry.file] {
            if (onDelete)
                onDelete (file);
        },
        true);
}

void ProjectLibraryOverlay::confirm()
{
    // The action is taken out and the overlay leaves the confirming state before the action runs.
    // The action can therefore call askConfirmation again without its new question being cleared.
    // With no pending action, this call only ends the question.
    auto action = std::exchange (pendingAction, nullptr);
    confirming = false;
    updateControls();
    resized();
    repaint();
    if (action)
        action();
}

void ProjectLibraryOverlay::cancelConfirmation()
{
    confirming = false;
    pendingAction = nullptr;
    updateControls();
    resized();
    repaint();
}

// Only hides the overlay; the entries, selection and field texts stay until the next show resets
// them.
void ProjectLibraryOverlay::close()
{
    confirming = false;
    pendingAction = nullptr;
    setVisible (false);
}

void ProjectLibraryOverlay::selectEntry (int index)
{
    selectedIndex = index;
    // Picking a row abandons any open question, then overwrites the fields with that entry's name
    // and description, replacing anything typed. Only the colours change, so rows are restyled,
    // not rebuilt.
    cancelConfirmation();
    fillFieldsFromSelection();
    styleRows();
    updateControls();
}

bool ProjectLibraryOverlay::keyPressed (const juce::KeyPress& key)
{
    // Escape steps back one level: from a question to the panel, and from the panel to closed.
    if (key == juce::KeyPress::escapeKey)
    {
        if (confirming)
            cancelConfirmation();
        else
            close();
        return true;
    }
    // Return confirms only while a question is open; otherwise the key is passed on (Return in the
    // name field is handled by its own onReturnKey).
    if (key == juce::KeyPress::returnKey && confirming)
    {
        confirm();
        return true;
    }
    return false;
}

//==============================================================================
bool ProjectLibraryOverlay::hasValidSelection() const noexcept
{
    // This also guards against an index left over after the entries shrank.
    return selectedIndex >= 0 && selectedIndex < (int) entries.size();
}

void ProjectLibraryOverlay::rebuildRows()
{
    rows.clear();
    listContent.removeAllChildren();

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto row = std::make_unique<juce::TextButton> (entries[i].name);
        row->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Each row captures its own index, which stays correct because the rows are rebuilt
        // whenever the entries change.
        row->onClick = [this, index = (int) i] { selectEntry (index); };
        listContent.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }

    styleRows();
    layoutRows();
}

void ProjectLibraryOverlay::styleRows()
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        const auto selected = (int) i == selectedIndex;
        row.setColour (juce::TextButton::buttonColourId, juce::Colour (selected ? EditorPalette::selectedFill : EditorPalette::baseFill));
        row.setColour (juce::TextButton::textColourOffId, selected ? accentText : lightText.withAlpha (0.88f));
        row.setColour (juce::TextButton::textColourOnId, accentText);
    }
}

void ProjectLibraryOverlay::layoutRows()
{
    // Rows leave 18 px for the 10 px scroll bar and are never narrower than 1 px. They sit 34 px
    // apart and are 28 px tall, a 6 px gap. For example, 3 rows need 102 px, and the content is
    // never shorter than the viewport.
    const auto rowWidth = juce::jmax (1, listView.getWidth() - 18);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, 34 * (int) i, rowWidth, 28);
    listContent.setSize (rowWidth, juce::jmax (34 * (int) rows.size(), listView.getHeight()));
}

void ProjectLibraryOverlay::fillFieldsFromSelection()
{
    const auto valid = hasValidSelection();
    nameField.setText (valid ? entries[(size_t) selectedIndex].name : juce::String(), false);
    descriptionField.setText (valid ? entries[(size_t) selectedIndex].description : juce::String(), false);
}

// While confirming, Save and the fields stay visible but disabled, Load and Delete hide, and the
// question, Confirm and Cancel appear. Load and Delete are enabled only with a valid selection.
void ProjectLibraryOverlay::updateControls()
{
    const auto hasEntries = ! entries.empty();
    listView.setVisible (hasEntries);
    emptyLabel.setVisible (! hasEntries);

    saveButton.setEnabled (! confirming);
    nameField.setEnabled (! confirming);
    descriptionField.setEnabled (! confirming);

    loadButton.setVisible (! confirming);
    deleteButton.setVisible (! confirming);
    loadButton.setEnabled (hasValidSelection());
    deleteButton.setEnabled (hasValidSelection());

    questionLabel.setVisible (confirming);
    confirmButton.setVisible (confirming);
    cancelButton.setVisible (confirming);
}

//==============================================================================
ProjectLibraryOverlay::PanelLayout ProjectLibraryOverlay::panelLayoutFor (int width, int height)
{
    // Shared by resized and paint so that the controls and the drawing agree. Example at 800 ×
    // 600: pw = 700, ph = 520, the panel is at (50, 40), leftWidth = min(656, 376) = 376, gap =
    // 20, rightX = 50 + 22 + 376 + 20 = 468, rightWidth = 700 − 44 − 376 − 20 = 260.
    PanelLayout layout;
    // Below 400 px of width the panel stays 320 px wide and centring gives it a negative x. At a
    // width of 300 the panel starts at −10, leftWidth = 220, gap = 20, rightWidth = 36.
    const auto pw = juce::jlimit (320, 700, width - 80);
    const auto ph = juce::jlimit (300, 520, height - 80);
    layout.panel = { (width - pw) / 2, (height - ph) / 2, pw, ph };
    layout.leftWidth = juce::jmin (pw - 44, juce::jlimit (220, 380, pw - 324));
    layout.gap = juce::jmin (pw - 44 - layout.leftWidth, 20);
    layout.rightX = layout.panel.getX() + 22 + layout.leftWidth + layout.gap;
    layout.rightWidth = pw - 44 - layout.leftWidth - layout.gap;
    return layout;
}

void ProjectLibraryOverlay::resized()
{
    const auto layout = panelLayoutFor (getWidth(), getHeight());
    const auto px = layout.panel.getX(), py = layout.panel.getY(), pw = layout.panel.getWidth(), ph = layout.panel.getHeight();
    const auto left = layout.leftWidth, rx = layout.rightX, rw = layout.rightWidth;

    closeButton.setBounds (px + pw - 95, py + 14, 70, 27);

    // The list runs from 97 px below the panel top to 18 px above its bottom. The empty label
    // shares that area, and only one of the two is visible.
    const juce::Rectangle<int> listArea (px + 22, py + 97, left, ph - 115);
    listView.setBounds (listArea);
    emptyLabel.setBounds (listArea);
    const auto linkWidth = juce::jmin (left, 126);
    // The folder link is right-aligned above the list, at most 126 px wide.
    openFolderLink.setBounds (px + 22 + left - linkWidth, py + 73, linkWidth, 24);

    // The right column shares ph - 271 between the name field, a gap, the
    // description caption, a smaller gap and the description field.
    auto remaining = juce::jmax (0, ph - 271);
    // At ph = 520, remaining = 249: the name gets 32, the gaps 10 and 4, the caption 18, and the
    // description 185. At ph = 300 only 29 remain, so the name field gets 29 and everything after
    // it gets 0.
    const auto nameHeight = juce::jmin (32, remaining);
    remaining -= nameHeight;
    const auto gapAfterName = juce::jmin (10, remaining);
    remaining -= gapAfterName;
    const auto captionHeight = juce::jmin (18, remaining);
    remaining -= captionHeight;
    const auto gapAfterCaption = juce::jmin (4, remaining);
    remaining -= gapAfterCaption;

    nameCaption.setBounds (rx, py + 77, rw, 18);
    nameField.setBounds (rx, py + 99, rw, nameHeight);
    auto y = py + 99 + nameHeight + gapAfterName;
    descriptionCaption.setBounds (rx, y, rw, captionHeight);
    y += captionHeight + gapAfterCaption;
    descriptionField.setBounds (rx, y, rw, remaining);

    if (confirming)
    {
        // Zero bounds take Save out of view and out of reach of the mouse, since updateControls
        // only disables it.
        for (auto* button : { &saveButton, &loadButton, &deleteButton })
            button->setBounds ({});
        questionLabel.setBounds (rx, py + ph - 154, rw, 30);
        // Cancel gets half of the width less the 10 px gap, and Confirm takes the rest. With rw =
        // 261, Cancel is 125 wide and Confirm 126.
        const auto cancelWidth = juce::jmax (0, (rw - 10) / 2);
        const auto gap = juce::jmin (10, rw - cancelWidth);
        cancelButton.setBounds (rx, py + ph - 113, cancelWidth, 30);
        confirmButton.setBounds (rx + cancelWidth + gap, py + ph - 113, rw - cancelWidth - gap, 30);
    }
    else
    {
        // The three buttons stand 38 px apart above the message label.
        saveButton.setBounds (rx, py + ph - 154, rw, 30);
        loadButton.setBounds (rx, py + ph - 116, rw, 30);
        deleteButton.setBounds (rx, py + ph - 78, rw, 30);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &questionLabel, &confirmButton, &cancelButton })
            c->setBounds ({});
    }

    // Two lines and more: the library's longer messages ("Project was
    // deleted outside Marovane. Reload or save with a new name.", a project
    // the validator refuses) were cut off on a single line.
    messageLabel.setBounds (rx, py + ph - 46, rw, 38);
    // Rows are laid out again because their width follows the list view's width set above.
    layoutRows();
}

void ProjectLibraryOverlay::paint (juce::Graphics& g)
{
    const auto layout = panelLayoutFor (getWidth(), getHeight());
    const auto panel = layout.panel.toFloat();
    const auto px = panel.getX(), py = panel.getY(), pw = panel.getWidth(), ph = panel.getHeight();
    const juce::Colour panelColour (EditorPalette::panel), headerColour (EditorPalette::windowBackground);

    // The whole window is dimmed with the panel colour at 85 % opacity behind the panel.
    g.fillAll (panelColour.withAlpha (0.85f));

    g.setColour (panelColour);
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (headerColour);
    g.fillRoundedRectangle (px, py, pw, 55.0f, 6.0f);
    // Squares off the lower corners of the rounded header band, so that only the panel's top
    // corners are round.
    g.fillRect (px, py + 6.0f, pw, 49.0f);

    g.setColour (lightText);
    g.setFont (editorFont (24.0f, true));
    g.drawText ("Project Library", juce::Rectangle<float> (px + 25.0f, py, pw - 50.0f, 55.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (EditorPalette::dimmerText));
    g.setFont (editorFont (10.5f));
    g.drawText ("PROJECTS", juce::Rectangle<float> (px + 22.0f, py + 73.0f, (float) layout.leftWidth, 16.0f),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (EditorPalette::outline).withAlpha (0.42f));
    // With the usual 20 px gap, this line lies halfway between the list, which ends at px + 22 +
    // leftWidth, and the right column.
    g.drawVerticalLine ((int) px + layout.leftWidth + 32, py + 78.0f, py + ph - 22.0f);

    g.setColour (juce::Colour (EditorPalette::outlineGrey));
    // Inset by 1 px so that the 2 px stroke stays inside the panel.
    g.drawRoundedRectangle (px + 1.0f, py + 1.0f, pw - 2.0f, ph - 2.0f, 6.0f, 2.0f);
}
