// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordEditPopover.h"

#include "EditorFonts.h"
#include "EditorPalette.h"
#include "EditorStyling.h"

namespace
{
const juce::String editorTitle ("Chord Progression Editor");
const juce::Colour lightText (EditorPalette::lightText);
const juce::Colour accent (EditorPalette::accent);
const juce::Colour baseFill (EditorPalette::baseFill);
const juce::Colour outline (EditorPalette::outline);

// Pixel rows under the 45-pixel header: diatonic buttons 50 to 75, column captions at 80, controls
// 98 to 126.
constexpr int captionY = 80, rowY = 98, rowHeight = 28;
constexpr int diatonicY = 50, diatonicHeight = 25;

struct Column
{
    const char* caption;
    int offset, width;
};
// Root, quality, bass, bars and rest, from the left edge of the control row.
constexpr Column columns[] = { { "ROOT", 0, 80 }, { "QUALITY", 92, 130 }, { "BASS", 234, 120 }, { "BARS", 366, 70 }, { "REST", 448, 86 } };
// The total width is the last column's offset plus its width (448 + 86), so the row spans exactly
// the five columns.
constexpr int controlRowWidth = 534;

// A typed quality keeps only what a quality can hold: no blank, ":" or "{",
// which would split the token or start a length or a marker, and no "/",
// which would start a slash bass. The listed names ("6/9") pass unchanged.
juce::String cleanTypedQuality (const juce::String& typed)
{
    // A listed name is returned as it is, which is how "6/9" keeps its slash.
    const auto canonical = marovane::canonicalQualityName (typed);
    if (ChordEditPopover::qualityNames().contains (canonical))
        return canonical;

    juce::String cleaned;
    // Each blank, ':', '/' and '{' is dropped, and the rest is canonicalised again, since removal
    // can join the parts, as "m7 b5" becomes "m7b5".
    for (auto p = canonical.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (! juce::CharacterFunctions::isWhitespace (c) && c != ':' && c != '/' && c != '{')
            cleaned += juce::String::charToString (c);
    }
    return marovane::canonicalQualityName (cleaned);
}

void colourItems (juce::ComboBox& box, const std::function<bool (const juce::String&)>& passes)
{
    // Items with ID 0, separators and section headers are skipped; a default Colour() leaves an
    // item in the menu's usual text colour.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        auto& item = it.getItem();
        if (item.itemID == 0 || item.isSeparator || item.isSectionHeader)
            continue;
        item.colour = passes (item.text) ? juce::Colour() : ChordEditPopover::outsideScaleColour();
    }
}
} // namespace

//==============================================================================
const juce::StringArray& ChordEditPopover::qualityNames()
{
    // The list is built once; its order is kept inside each group when fillChoices puts in-scale
    // entries first.
    static const juce::StringArray names {
        "major", "5", "m", "sus2", "sus4", "aug", "dim", "6", "m6", "add9", "m(add9)", "7", "m7", "maj7",
        "m(maj7)", "7sus4", "dim7", "m7b5", "6/9", "m6/9", "9", "m9", "maj9", "m(maj9)", "9sus4", "11", "m11", "maj11",
        "m(maj11)", "13", "m13", "m13add11", "m13(#11)", "maj13", "m(maj13)", "13sus4", "maj7sus4", "maj13sus4", "7b5",
        "7#5", "7b9", "7#9", "7#11", "7alt", "9#11", "13b9", "13#9", "13#11", "9#5", "maj7#5", "maj9#5", "maj13(#5)",
        "maj7(#11)", "maj9(#11)", "maj13(#11)"
    };
    return names;
}

juce::Colour ChordEditPopover::outsideScaleColour()
{
    return juce::Colour (0xfffab387).withAlpha (0.86f);
}

bool ChordEditPopover::BarsField::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto modifiers = key.getModifiers();
    // Command-Z without Alt is refused here so the text editor's own undo does not run and the key
    // reaches the popover's keyPressed, which sends it to onUndoRedo.
    if ((code == 'Z' || code == 'z') && modifiers.isCommandDown() && ! modifiers.isAltDown())
        return false;
    return juce::TextEditor::keyPressed (key);
}

//==============================================================================
ChordEditPopover::ChordEditPopover()
{
    // Keyboard focus lets keyPressed receive Return and the undo and redo keys.
    setWantsKeyboardFocus (true);
    setTitle (editorTitle);

    for (auto* box : { &rootBox, &qualityBox, &bassBox })
    {
        addAndMakeVisible (*box);
        box->setColour (juce::ComboBox::backgroundColourId, baseFill);
        box->setColour (juce::ComboBox::outlineColourId, outline);
        box->setColour (juce::ComboBox::textColourId, lightText);
        box->setColour (juce::ComboBox::arrowColourId, accent.withAlpha (0.78f));
        box->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    // The quality can be typed as well as chosen; composeToken passes the typed text through
    // cleanTypedQuality.
    qualityBox.setEditableText (true);

    addAndMakeVisible (barsField);
    barsField.setMultiLine (false);
    // At most 8 characters, limited to digits, '.', 'T' and 't'.
    barsField.setInputRestrictions (8, "0123456789.Tt");
    barsField.setColour (juce::TextEditor::backgroundColourId, baseFill);
    barsField.setColour (juce::TextEditor::textColourId, lightText);
    barsField.setColour (juce::TextEditor::outlineColourId, outline);
    barsField.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    barsField.setJustification (juce::Justification::centredLeft);
    barsField.setText ("1", false);

    addAndMakeVisible (restToggle);
    restToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white.withAlpha (0.82f));
    restToggle.setColour (juce::ToggleButton::tickColourId, accent);
    restToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    for (auto& button : diatonicButtons)
    {
        addAndMakeVisible (button);
        button.setColour (juce::TextButton::buttonColourId, baseFill);
        button.setColour (juce::TextButton::buttonOnColourId, accent.withAlpha (0.22f));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.88f));
        button.setColour (juce::TextButton::textColourOnId, lightText);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    addAndMakeVisible (applyButton);
    applyButton.setColour (juce::TextButton::buttonColourId, baseFill);
    applyButton.setColour (juce::TextButton::textColourOffId, accent);
    applyButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (cancelButton);
    cancelButton.setColour (juce::TextButton::buttonColourId, baseFill);
    cancelButton.setColour (juce::TextButton::textColourOffId, lightText);
    cancelButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    fillChoices ("C", "major", "None");
    for (auto* box : { &rootBox, &qualityBox, &bassBox })
        box->setSelectedItemIndex (0, juce::dontSendNotification);
    barsField.setText ("1", false);

    // Only now are the controls' own callbacks installed, so building them
    // reports nothing.
    rootBox.onChange = [this] {
        refreshChoices();
        recordChange();
    };
    // A quality change uses the root handler too, so choices are refilled and the diatonic
    // highlight updated before the change is reported.
    qualityBox.onChange = rootBox.onChange;
    bassBox.onChange = [this] { recordChange(); };
    barsField.onTextChange = [this] { recordChange(); };
    // Return in the bars field applies, as Return does on the popover itself.
    barsField.onReturnKey = [this] { requestApply(); };
    restToggle.addListener (this);
    for (auto& button : diatonicButtons)
        button.addListener (this);
    applyButton.addListener (this);
    cancelButton.addListener (this);

    rebuildDiatonicButtons();
}

ChordEditPopover::~ChordEditPopover()
{
    restToggle.removeListener (this);
    for (auto& button : diatonicButtons)
        button.removeListener (this);
    applyButton.removeListener (this);
    cancelButton.removeListener (this);
}

//==============================================================================
void ChordEditPopover::openForChord (int index, const ChordToken& token)
{
    // Loading the controls must not report changes; recordChange returns early until the flag is
    // cleared at the end.
    suppressChanges = true;
    hasChord = true;
    chordIndex = index;
    // hasDuration makes composeToken write the length even when it is 1: "Am:1" keeps ":1", while
    // "Am" with bars 1 gets no length.
    hasDuration = token.hasDuration;
    // The marker is written back unchanged after the chord and bass.
    marker = token.marker;

    restToggle.setToggleState (token.isRest, juce::dontSendNotification);

    setTitle (editorTitle);
    applyButton.setButtonText ("Apply & Close");
    applyButton.setVisible (true);
    setChoiceControlsVisible (true);

    selectComboItemByText (rootBox, token.root);
    // An empty quality is shown as "major", and an empty bass as "None".
    selectComboItemByText (qualityBox, token.quality.isEmpty() ? juce::String ("major") : token.quality);
    selectComboItemByText (bassBox, token.bass.isEmpty() ? juce::String ("None") : token.bass);
    barsField.setText (token.duration.isEmpty() ? juce::String ("1") : token.duration, false);

    updateEnabledState();
    rebuildDiatonicButtons();
    refreshChoices();

    setVisible (true);
    toFront (true);
    // Focus is taken only when the popover is actually on screen.
    if (isShowing())
        grabKeyboardFocus();

    suppressChanges = false;
}

void ChordEditPopover::showNoChord()
{
    // With hasChord false, refreshChoices, updateDiatonicHighlight, updateEnabledState and
    // recordChange all return at once.
    hasChord = false;
    hasDuration = false;
    suppressChanges = true;
    chordIndex = -1;
    marker = {};

    setTitle (editorTitle);
    applyButton.setButtonText ("Apply & Close");
    applyButton.setVisible (true);
    setChoiceControlsVisible (false);

    setVisible (true);
    toFront (true);
    if (isShowing())
        grabKeyboardFocus();

    suppressChanges = false;
    // resized gives the chord controls empty bounds, and repaint draws the no-chord message.
    resized();
    repaint();
}

void ChordEditPopover::setKeyAndScale (const juce::String& root, const juce::String& scale)
{
    const auto index = marovane::noteIndex (root);
    // A root whose note index is outside 0 to 11 falls back to C; a valid one is kept trimmed.
    keyRoot = index >= 0 && index < 12 ? root.trim() : juce::String ("C");
    scaleName = marovane::canonicalScaleName (scale);
    rebuildDiatonicButtons();
    refreshChoices();
}

void ChordEditPopover::setChoiceControlsVisible (bool visible)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &rootBox, &qualityBox, &bassBox, &barsField, &restToggle })
        c->setVisible (visible);
    for (auto& button : diatonicButtons)
        button.setVisible (visible);
}

//==============================================================================
juce::String ChordEditPopover::composeToken() const
{
    // Example: root "A", quality "m7", bass "E", no marker, bars "2", no stored length gives
    // "Am7/E:2"; a rest with bars "1" and no stored length gives just "R".
    auto bars = barsField.getText().trim();
    // Empty bars count as 1.
    if (bars.isEmpty())
        bars = "1";

    juce::String token;
    if (restToggle.getToggleState())
    {
        token = "R";
    }
    else
    {
        auto quality = cleanTypedQuality (qualityBox.getText().trim());
        // "major" and an empty quality both add no suffix to the root.
        if (quality.isEmpty() || quality == "major")
            quality = {};

        const auto bass = bassBox.getText().trim();
        token = rootBox.getText().trim() + quality;
        if (bass.isNotEmpty() && bass != "None")
            token << "/" << bass;
        token << marker;
    }

    if (hasDuration || bars != "1")
        token << ":" << bars;
    return token;
}

bool ChordEditPopover::noteInScale (const juce::String& name) const
{
    return marovane::isNoteInScale (keyRoot, scaleName, marovane::noteIndex (name));
}

void ChordEditPopover::fillChoices (const juce::String& root, const juce::String& quality, const juce::String& bass)
{
    // While this runs, a refreshChoices reached through a box change skips its own fillChoices
    // call, which would otherwise recurse.
    const juce::ScopedValueSetter<bool> populating (populatingChoices, true);

    // In-scale choices first, then the others, each group in its own order.
    const auto ordered = [] (const juce::StringArray& names, const std::function<bool (const juce::String&)>& inScale) {
        juce::StringArray first, rest;
        for (const auto& name : names)
            (inScale (name) ? first : rest).add (name);
        first.addArray (rest);
        return first;
    };
    const auto noteTest = [this] (const juce::String& name) { return noteInScale (name); };
    const auto notes = ordered (marovane::noteNames(), noteTest);

    rootBox.clear (juce::dontSendNotification);
    // Item IDs start at 1; in the bass box "None" takes 1 and the notes start at 2.
    rootBox.addItemList (notes, 1);
    selectComboItemByText (rootBox, root.trim().isEmpty() ? juce::String ("C") : root.trim());

    bassBox.clear (juce::dontSendNotification);
    bassBox.addItem ("None", 1);
    bassBox.addItemList (notes, 2);
    selectComboItemByText (bassBox, bass.trim().isEmpty() ? juce::String ("None") : bass.trim());

    // The quality order depends on the chosen root, so it uses the root box's text after
    // selection, not the root argument as given.
    const auto chordRoot = rootBox.getText().trim();
    qualityBox.clear (juce::dontSendNotification);
    qualityBox.addItemList (ordered (qualityNames(), [this, chordRoot] (const juce::String& name) { return marovane::chordFitsScale (keyRoot, scaleName, chordRoot, name); }),
                            1);
    const auto canonical = marovane::canonicalQualityName (quality);
    selectComboItemByText (qualityBox, canonical.isEmpty() ? juce::String ("major") : canonical);
}

void ChordEditPopover::refreshChoices()
{
    if (! hasChord)
        return;

    if (! populatingChoices)
        fillChoices (rootBox.getText(), qualityBox.getText(), bassBox.getText());

    const auto noteTest = [this] (const juce::String& name) { return noteInScale (name); };
    const auto chordRoot = rootBox.getText().trim();
    colourItems (rootBox, noteTest);
    // "None" always counts as fitting the scale.
    colourItems (bassBox, [noteTest] (const juce::String& name) { return name == "None" || noteTest (name); });
    colourItems (qualityBox, [this, chordRoot] (const juce::String& name) { return marovane::chordFitsScale (keyRoot, scaleName, chordRoot, name); });

    for (auto* box : { &rootBox, &qualityBox, &bassBox })
    {
        box->setColour (juce::ComboBox::textColourId, lightText);
        box->repaint();
    }

    updateDiatonicHighlight();
}

void ChordEditPopover::rebuildDiatonicButtons()
{
    // Up to seven chords come from the key; buttons past that many get empty text and are hidden.
    diatonic = marovane::diatonicChords (keyRoot, scaleName, 7);
    for (size_t i = 0; i < diatonicButtons.size(); ++i)
    {
        const auto used = i < diatonic.size();
        diatonicButtons[i].setButtonText (used ? diatonic[i].label : juce::String());
        diatonicButtons[i].setVisible (hasChord && used);
    }

    updateDiatonicHighlight();
    // Layout runs only once the popover has a width.
    if (getWidth() > 0)
        resized();
    repaint();
}

void ChordEditPopover::updateDiatonicHighlight()
{
    if (! hasChord)
        return;

    const auto root = rootBox.getText().trim();
    auto quality = qualityBox.getText().trim();
    // "major" becomes empty so it compares equal to the empty quality the diatonic entries use for
    // it.
    if (quality == "major")
        quality = {};
    // A rest keeps the boxes' last chord, but it is no chord of the key.
    const auto rest = restToggle.getToggleState();

    for (size_t i = 0; i < diatonicButtons.size(); ++i)
    {
        const auto on = ! rest && i < diatonic.size() && diatonic[i].root == root && diatonic[i].quality == quality;
        diatonicButtons[i].setToggleState (on, juce::dontSendNotification);
    }
}

void ChordEditPopover::updateEnabledState()
{
    if (! hasChord)
        return;

    // A rest has a length but no chord.
    const auto chord = ! restToggle.getToggleState();
    // A rest disables root, quality and bass but leaves the bars field enabled.
    for (auto* box : { &rootBox, &qualityBox, &bassBox })
        box->setEnabled (chord);
}

void ChordEditPopover::recordChange()
{
    if (suppressChanges || ! hasChord)
        return;
    if (onChange)
        onChange (chordIndex, composeToken());
}

void ChordEditPopover::requestApply()
{
    if (onApply)
        onApply (chordIndex, hasChord ? composeToken() : juce::String());
}

void ChordEditPopover::chooseDiatonic (size_t index)
{
    if (! hasChord || index >= diatonic.size())
        return;

    const auto& chord = diatonic[index];
    selectComboItemByText (rootBox, chord.root);
    selectComboItemByText (qualityBox, chord.quality.isEmpty() ? juce::String ("major") : chord.quality);
    // Picking a diatonic chord clears the rest without a notification, so updateEnabledState is
    // called directly to enable the boxes again.
    restToggle.setToggleState (false, juce::dontSendNotification);

    updateEnabledState();
    refreshChoices();
    recordChange();
}

//==============================================================================
void ChordEditPopover::buttonClicked (juce::Button* button)
{
    if (button == &applyButton)
    {
        requestApply();
    }
    else if (button == &cancelButton)
    {
        // Cancel hides the popover before onCancel runs.
        setVisible (false);
        if (onCancel)
            onCancel();
    }
    else if (button == &restToggle)
    {
        updateEnabledState();
        updateDiatonicHighlight();
        recordChange();
    }
    else
    {
        // Any other button is looked up among the diatonic buttons by address.
        for (size_t i = 0; i < diatonicButtons.size(); ++i)
            if (button == &diatonicButtons[i])
                chooseDiatonic (i);
    }
}

bool ChordEditPopover::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto modifiers = key.getModifiers();
    // Command-Z means undo and Command-Shift-Z means redo; the key is consumed even when no
    // handler is set.
    if ((code == 'Z' || code == 'z') && modifiers.isCommandDown() && ! modifiers.isAltDown())
    {
        if (onUndoRedo)
            onUndoRedo (modifiers.isShiftDown());
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        requestApply();
        return true;
    }
    // Other keys return false so they pass on to the parent components.
    return false;
}

//==============================================================================
int ChordEditPopover::controlRowLeft() const
{
    // The row is centred but kept at least 25 pixels from the left: width 600 gives 33, width 500
    // gives 25.
    return juce::jmax (25, (getWidth() - controlRowWidth) / 2);
}

void ChordEditPopover::resized()
{
    const auto w = getWidth();

    // Header buttons from the right edge, inside a 25-pixel margin.
    const auto cancelWidth = juce::jmax (0, juce::jmin (78, w - 50));
    const auto cancelX = w - 25 - cancelWidth;
    auto room = juce::jmax (0, cancelX - 25);
    const auto gap = juce::jmin (10, room);
    room -= gap;
    const auto applyWidth = juce::jmin (128, room);
    cancelButton.setBounds (cancelX, 8, cancelWidth, 29);
    applyButton.setBounds (cancelX - gap - applyWidth, 8, applyWidth, 29);

    if (! hasChord)
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> { &rootBox, &qualityBox, &bassBox, &barsField, &restToggle })
            c->setBounds ({});
        for (auto& button : diatonicButtons)
            button.setBounds ({});
        return;
    }

    const auto n = (int) diatonic.size();
    if (n > 0)
    {
        // Each button is 70 to 92 pixels wide. Example with seven chords and width 700: (700 - 56
        // - 112) / 7 = 76, a row 580 wide starting at x 60.
        const auto buttonWidth = juce::jmin (92, juce::jmax (70, (w - 8 * n - 112) / n));
        const auto rowWidth = n * buttonWidth + (n - 1) * 8;
        auto x = (w - rowWidth) / 2;
        for (int i = 0; i < n; ++i, x += buttonWidth + 8)
            diatonicButtons[(size_t) i].setBounds (x, diatonicY, buttonWidth, diatonicHeight);
    }
    // Buttons past the chord count get empty bounds.
    for (auto i = (size_t) juce::jmax (0, n); i < diatonicButtons.size(); ++i)
        diatonicButtons[i].setBounds ({});

    const auto e = controlRowLeft();
    juce::Component* controls[] = { &rootBox, &qualityBox, &bassBox, &barsField, &restToggle };
    // Controls and columns are matched by position, so both lists must keep the order root,
    // quality, bass, bars, rest.
    for (size_t i = 0; i < std::size (controls); ++i)
        controls[i]->setBounds (e + columns[i].offset, rowY, columns[i].width, rowHeight);
}

void ChordEditPopover::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (EditorPalette::panel));
    g.setColour (juce::Colour (EditorPalette::windowBackground));
    // The darker band is the 45-pixel header that holds the title and the two buttons.
    g.fillRect (0, 0, w, 45);

    g.setColour (juce::Colours::white);
    g.setFont (editorFont (22.0f, true));
    g.drawText (editorTitle, juce::Rectangle<int> (25, 0, w - 50, 45), juce::Justification::centredLeft, true);

    g.setColour (outline.withAlpha (0.14f));
    // The border is inset by one pixel so its stroke stays inside the component.
    g.drawRoundedRectangle (juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2)), 6.0f, 1.0f);

    // The captions sit on the same columns and left edge as the controls that resized lays out.
    if (hasChord)
    {
        const auto e = controlRowLeft();
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.setFont (editorFont (10.5f));
        for (const auto& column : columns)
            g.drawText (column.caption, juce::Rectangle<int> (e + column.offset, captionY, column.width, 14),
                        juce::Justification::centredLeft, false);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.68f));
        g.setFont (editorFont (15.0f, true));
        g.drawText ("No chord selected", juce::Rectangle<int> (25, 73, w - 50, 20), juce::Justification::centred, true);
        g.setColour (juce::Colours::white.withAlpha (0.48f));
        g.setFont (editorFont (12.0f));
        g.drawText ("Choose a chord or add one from the timeline.", juce::Rectangle<int> (25, 98, w - 50, 18),
                    juce::Justification::centred, true);
    }
}
