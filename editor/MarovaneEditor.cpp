// SPDX-License-Identifier: GPL-3.0-or-later
// Construction and destruction of the plug-in window.
#include "MarovaneEditor.h"

#include "DownloadIcon.h"
#include "EditorFonts.h"
#include "EditorPalette.h"
#include "EditorStyling.h"
#include "EditorText.h"
#include "kit/settings/SettingsStore.h"
#include "processor/MarovaneProcessor.h"
#include "processor/ServiceAddresses.h"

namespace
{
// After any click outside a text field the editor takes the keyboard focus,
// so key presses reach its keyPressed; a click inside the chord edit popover
// gives it to the popover, whose Return applies the chord, and one inside the
// support dialog to the dialog, whose Escape closes it.
class KeyboardFocusMouseListener : public juce::MouseListener
{
public:
    explicit KeyboardFocusMouseListener (MarovaneEditor& editor)
        : owner (&editor)
    {}

    // Walks from the clicked component up through its parents, so a click on any descendant of the
    // popover or the support dialog counts as a click inside it. The first match on the way up
    // decides: a text editor keeps the focus, the popover or dialog takes it itself, and only a
    // walk that reaches the top without a match lets the editor take it.
    void mouseDown (const juce::MouseEvent& e) override
    {
        for (auto* c = e.originalComponent; c != nullptr; c = c->getParentComponent())
        {
            // Returning without grabbing leaves the focus wherever the text editor's own click
            // handling put it, so typing into any field keeps working.
            if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
                return;
            // The popover is compared by address and the support dialog by its pointer; because
            // the walk climbs through parents, a click on a button inside either one still lands
            // here.
            if (c == &owner->getChordEditPopover() || c == owner->getSupportDialog())
            {
                c->grabKeyboardFocus();
                return;
            }
        }
        // Reached for clicks on plain controls and empty space. Without it the focus could stay on
        // a button or on no component, and key presses would not reach the editor's keyPressed.
        owner->grabKeyboardFocus();
    }

private:
    MarovaneEditor* owner = nullptr;
};

// The palette values are turned into juce::Colour once at file scope and shared by every setup
// recipe below.
const juce::Colour baseFill (EditorPalette::baseFill);
const juce::Colour lightText (EditorPalette::lightText);
const juce::Colour dimText (EditorPalette::dimText);
const juce::Colour accent (EditorPalette::accent);
} // namespace

//==============================================================================
MarovaneEditor::MarovaneEditor (MarovaneProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , pianoRoll (p)
{
    // The editor's custom look and feel is attached before any create step, so children that have
    // no look and feel of their own draw with it, including popup menus coloured here. Because it
    // is a member, it is detached again in the destructor.
    setLookAndFeel (&customLookAndFeel);
    customLookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff181926));
    customLookAndFeel.setColour (juce::PopupMenu::textColourId, lightText);
    customLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff215b63));
    customLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff4f7ff));
    // The editor must accept keyboard focus itself, because the focus listener and focusGained
    // both hand the focus to the editor when no other surface claims it.
    setWantsKeyboardFocus (true);
    keyboardFocusListener = std::make_unique<KeyboardFocusMouseListener> (*this);
    // Registered for all nested children, so mouse downs on every descendant reach the listener,
    // including children that the create steps add after this call.
    addMouseListener (keyboardFocusListener.get(), true);

    // The order of the create steps matters. createLegatoToggle styles the toggle with
    // selectedRoleTab, which createRoleTabsAndClipButtons sets. createVoicingGroups pairs knobs
    // with the octave boxes made in createOctaveGroups and syncs them. progressionClipButton
    // exists only after createPianoRoll.
    createHeader();
    createProgressionPanel();
    createDialogs();
    createRoleTabsAndClipButtons();
    createArrangementToggles();
    createOctaveGroups();
    refreshShimmerAndClipControls();
    createLegatoToggle();
    createVoicingGroups();
    createOutputs();
    createPianoRoll();
    createMusicRow();
    createSyncButtons();
    createMoodPanel();
    createHelp();
    createKitDialogs();
    createOverlays();
    createSections();

    // Cursors and indents.
    helpButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // progressionClipButton is created in createPianoRoll, so these calls must stay after that
    // step.
    progressionClipButton->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    progressionClipButton->setEdgeIndent (2);
    applyFollowerLock();

    // Must come after every create step: it moves each direct child made so far into
    // contentWrapper. Anything added to the editor after this call stays outside the wrapper, as
    // the scale reset corner added by applyStoredScale does.
    moveChildrenIntoContent();
    applyStoredScale();
    // start runs last, so timers, the update-checker callback and the delayed heartbeat can only
    // fire once every control exists.
    start();
}

MarovaneEditor::~MarovaneEditor()
{
    // Chords typed or drafted and not stored yet are kept: closing the
    // window is no reason to lose them.
    windowClosing = true;
    // Only an open chord edit can hold unapplied chords, so the keep step runs only then.
    // windowClosing is already raised when it runs.
    if (isChordEditing())
        keepUnappliedChords();

    // A chord held for audition when the window closes stops sounding.
    cancelHold();
    // The focus listener is detached before the unique_ptr that owns it is destroyed with the
    // other members, so no mouse event can reach a deleted listener during teardown.
    removeMouseListener (keyboardFocusListener.get());

    // Every component listed here was given a look and feel owned by the editor, through a recipe,
    // styleAccentButton or a direct call. They are reset to null before those look-and-feel
    // members are destroyed, since JUCE checks in debug builds that a LookAndFeel being deleted is
    // no longer in use.
    setLookAndFeel (nullptr);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &roleTabBass, &roleTabBody, &roleTabShimmer, &bassAddOctaveToggle, &bassAddFifthToggle, &bodyAddRootToggle,
             &bodyAddFifthToggle, &bodyWithShimmerToggle, &legatoToggle, &bassOctaveKnob, &bodyOctaveKnob,
             &shimmerOctaveKnob, &bodyVoicingKnob, &shimmerVoicingKnob })
        c->setLookAndFeel (nullptr);
    for (auto& button : shimmerModeButtons)
        button.setLookAndFeel (nullptr);
    for (auto& pill : outputPills)
        pill.setLookAndFeel (nullptr);

    // Stops the poll, typing and hold timers by id. Stopping a timer id that is not running does
    // nothing, so the order and current state do not matter.
    for (const auto id : { pollTimer, typingTimer, holdTimer })
        stopTimer (id);

    // Undoes the listener registrations made in the create steps. The processor and its update
    // checker are not members of the editor, so that change listener in particular must be removed
    // before the editor is gone.
    progressionEditor.removeListener (this);
    bodyVoicingBox.removeListener (this);
    shimmerVoicingBox.removeListener (this);
    bodyVoicingKnob.removeListener (this);
    shimmerVoicingKnob.removeListener (this);
    for (auto& pill : outputPills)
        pill.removeListener (this);
    for (auto* box : { &bassOctaveBox, &bodyOctaveBox, &shimmerOctaveBox, &keyBox, &scaleBox })
        box->removeListener (this);
    for (auto* knob : { &bassOctaveKnob, &bodyOctaveKnob, &shimmerOctaveKnob })
        knob->removeListener (this);
    // bpmLabel and hintLabel had the editor added as a mouse listener in createMusicRow.
    bpmLabel.removeMouseListener (this);
    moodButton.removeListener (this);
    hintLabel.removeMouseListener (this);
    processor.getUpdateChecker().removeChangeListener (this);
}

//==============================================================================
// Keyboard focus. A window that gets the system's focus back gives it to the
// component that had it when it lost it; after a popup menu (which takes the
// focus while it is open) that is the editor, even when the menu's choice
// opened a dialog whose field took the focus meanwhile. So the editor hands
// the focus on to the open surface that owns the keys.
juce::Component* MarovaneEditor::keyboardFocusOwner()
{
    // A candidate counts only while it is on screen and enabled; handing the focus to anything
    // else would leave keys going to a hidden or dead field.
    auto usable = [] (juce::Component& c) { return c.isShowing() && c.isEnabled(); };

    // Surfaces are checked from the topmost down, and the first open one decides. An open
    // confirmation dialog returns null, so focusGained does nothing and the editor keeps the keys
    // for it.
    if (supportDialog != nullptr && supportDialog->isVisible())
        return supportDialog.get();
    if (confirmationDialog.isVisible())
        return nullptr;
    if (sectionRenameDialog.isVisible())
        return usable (sectionRenameDialog.nameEditor) ? &sectionRenameDialog.nameEditor : nullptr;
    // The library's name field is preferred. When the field cannot take the focus, the library
    // component takes it, whereas the rename dialog and the JSON overlay fall back to null. The
    // static_cast gives both branches of the ternary one pointer type.
    if (projectLibrary.isVisible())
        return usable (projectLibrary.nameField) ? static_cast<juce::Component*> (&projectLibrary.nameField) : &projectLibrary;
    if (jsonOverlay != nullptr && jsonOverlay->isVisible())
        return usable (jsonOverlay->textField) ? &jsonOverlay->textField : nullptr;
    // The mood and help panels cover the progression editor and the chord popover, so those two
    // are skipped while either panel is visible. The support, rename, library and JSON surfaces
    // are checked earlier and win regardless of the panels.
    const auto covered = moodPanel.isVisible() || helpPanel.isVisible();
    if (progressionPanel.isVisible() && ! covered)
        return usable (progressionEditor) ? &progressionEditor : nullptr;
    if (chordEditPopover.isVisible() && ! covered)
        return &chordEditPopover;
    // Null means no open surface owns the keys and the editor keeps them.
    return nullptr;
}

void MarovaneEditor::focusGained (FocusChangeType)
{
    // For example, a menu choice opens the project library and its name field takes the focus.
    // When the menu closes, the window gives the focus back to the editor, and this passes it
    // straight on to the name field. The isShowing test is repeated because the library and the
    // popover are returned without the usable check.
    if (auto* owner = keyboardFocusOwner(); owner != nullptr && owner->isShowing())
        owner->grabKeyboardFocus();
}

//==============================================================================
// Setup recipes.
void MarovaneEditor::setupToggleButton (juce::TextButton& button, const juce::String& text, bool clickingToggles)
{
    // Toggle recipe. Both fills are the same base fill, so the on state shows only through the
    // accent text colour unless a later style replaces the fills. With clickingToggles false, the
    // editor itself sets which button is lit. The editor hears both the clicks and the raw mouse
    // events on the button.
    addAndMakeVisible (button);
    button.setButtonText (text);
    button.setClickingTogglesState (clickingToggles);
    button.setColour (juce::TextButton::buttonColourId, baseFill);
    button.setColour (juce::TextButton::buttonOnColourId, baseFill);
    button.setColour (juce::TextButton::textColourOffId, dimText);
    button.setColour (juce::TextButton::textColourOnId, accent);
    button.addListener (this);
    button.addMouseListener (this, false);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Header recipe. Unlike the toggle recipe, the text is light in both states and the on state uses
// the hover fill, so any highlight comes from the fill alone.
void MarovaneEditor::setupHeaderButton (juce::TextButton& button, const juce::String& text)
{
    addAndMakeVisible (button);
    button.setButtonText (text);
    button.addListener (this);
    button.addMouseListener (this, false);
    button.setColour (juce::TextButton::buttonColourId, baseFill);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorPalette::hoverFill));
    button.setColour (juce::TextButton::textColourOnId, lightText);
    button.setColour (juce::TextButton::textColourOffId, lightText);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

namespace
{
// Shared by the label recipes. It does not add the label, so callers must. The text is set without
// notification, so no label listener fires while the window is built.
void setupLabel (juce::Label& label, const juce::String& text, float height, bool bold, juce::Colour colour,
                 juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (editorFont (height, bold));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}

// A label that shows a line of text and lets clicks through.
void setupInfoLabel (juce::Label& label, float height, float alpha, juce::Justification justification)
{
    // The text starts empty and is filled in later. The label may squeeze text to 72% width before
    // cutting it, and passes every click to whatever lies beneath.
    setupLabel (label, {}, height, true, juce::Colours::white.withAlpha (alpha), justification);
    label.setMinimumHorizontalScale (0.72f);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

// Caption labels are bold, 11 high and right-justified at 68% white.
void MarovaneEditor::setupCaptionLabel (juce::Label& label, const juce::String& text)
{
    addAndMakeVisible (label);
    setupLabel (label, text, 11.0f, true, juce::Colours::white.withAlpha (0.68f), juce::Justification::centredRight);
}

// Field and title labels differ only in weight: both are 12 high and left-justified at 70% white.
void MarovaneEditor::setupFieldLabel (juce::Label& label, const juce::String& text)
{
    addAndMakeVisible (label);
    setupLabel (label, text, 12.0f, false, juce::Colours::white.withAlpha (0.7f), juce::Justification::centredLeft);
}

void MarovaneEditor::setupTitleLabel (juce::Label& label, const juce::String& text)
{
    addAndMakeVisible (label);
    setupLabel (label, text, 12.0f, true, juce::Colours::white.withAlpha (0.7f), juce::Justification::centredLeft);
}

// Every combo box gets a translucent base fill and reports selection changes to the editor's
// comboBoxChanged.
void MarovaneEditor::setupComboBox (juce::ComboBox& box)
{
    addAndMakeVisible (box);
    styleComboBox (box, baseFill.withAlpha (0.35f));
    box.addListener (this);
}

// Knob recipe. With a step of 1.0 the knob lands only on whole values, so an octave knob from -4
// to 4 has nine positions. No text box is shown, and textFromValue decides how a value is put into
// words. The fill and thumb get the general accent here; createVoicingGroups replaces them with
// layer colours.
void MarovaneEditor::setupKnob (ArrangementKnob& knob, double minimum, double maximum,
                                std::function<juce::String (double)> textFromValue)
{
    addAndMakeVisible (knob);
    knob.setLookAndFeel (&customLookAndFeel);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange (minimum, maximum, 1.0);
    knob.setScrollWheelEnabled (true);
    knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (EditorPalette::outlineGrey));
    knob.setColour (juce::Slider::thumbColourId, accent);
    knob.setColour (juce::Slider::textBoxTextColourId, lightText);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.textFromValueFunction = std::move (textFromValue);
    knob.addListener (this);
    knob.addMouseListener (this, false);
    knob.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The icon SVG is generated for the given tint, parsed and turned into a drawable. If either step
// fails, the button is returned without an image instead of the call failing.
std::unique_ptr<juce::DrawableButton> MarovaneEditor::makeIconButton (const juce::String& name, juce::Colour tint)
{
    auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageFitted);
    if (auto svg = juce::parseXML (makeDownloadIconSvg (tint)))
        if (auto drawable = juce::Drawable::createFromSVG (*svg))
            button->setImages (drawable.get());
    button->setEdgeIndent (2);
    return button;
}

// Mixes the accent into fixed base colours: 6% into the off fill, 34% into the on fill and 30%
// into the dim off text. The on text is the accent moved 66% toward white. The raw accent goes
// into pillAccentColourId for the pill look and feel, which this also attaches, so any caller's
// button must be cleared in the destructor.
void MarovaneEditor::styleAccentButton (juce::Button& button, juce::Colour accentColour)
{
    button.setColour (juce::TextButton::buttonColourId, baseFill.interpolatedWith (accentColour, 0.06f));
    button.setColour (juce::TextButton::buttonOnColourId, baseFill.interpolatedWith (accentColour, 0.34f));
    button.setColour (juce::TextButton::textColourOffId, dimText.interpolatedWith (accentColour, 0.30f));
    button.setColour (juce::TextButton::textColourOnId, accentColour.interpolatedWith (juce::Colours::white, 0.66f));
    button.setColour (EditorPalette::pillAccentColourId, accentColour);
    button.setLookAndFeel (&outputPillLookAndFeel);
}

//==============================================================================
// Construction steps, in the order the window is built.
void MarovaneEditor::createHeader()
{
    addAndMakeVisible (makerLabel);
    setupLabel (makerLabel, "TULVEX", 12.0f, true, juce::Colour (0xff39c5cf).withAlpha (0.6f), juce::Justification::centredLeft);
    addAndMakeVisible (productLabel);
    setupLabel (productLabel, "MAROVANE", 26.0f, true, juce::Colours::white, juce::Justification::centredLeft);
}

void MarovaneEditor::createProgressionPanel()
{
    // The panel starts hidden, while its text field and close button are made visible inside it,
    // so both appear together whenever the panel is shown.
    addChildComponent (progressionPanel);
    progressionPanel.setTitle ("Chord Progression");
    progressionPanel.addAndMakeVisible (progressionEditor);
    progressionPanel.addAndMakeVisible (progressionCloseButton);

    progressionCloseButton.setButtonText ("Close");
    progressionCloseButton.addListener (this);
    progressionCloseButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // A single-line field whose Return does not start a new line. Return therefore reaches the
    // editor's text-editor listener as a key press instead of adding text.
    progressionEditor.setMultiLine (false);
    progressionEditor.setReturnKeyStartsNewLine (false);
    // The stored progression is set without notification and before the listener is added, so
    // loading it does not count as an edit. The same string then fills the token display.
    const auto progression = processor.getProgression();
    progressionEditor.setText (progression, false);
    progressionEditor.addListener (this);
    showProgressionTokens (progression);
}

void MarovaneEditor::createDialogs()
{
    // The scrim and all dialogs start as hidden children and are shown on demand.
    addChildComponent (modalScrim);

    addChildComponent (chordEditPopover);
    connectChordDraft();
    // The popover passes an index and a token on apply, but the editor applies its whole draft, so
    // both arguments are ignored.
    chordEditPopover.onApply = [this] (int, const juce::String&) { applyChordDraftFromPopover(); };
    chordEditPopover.onCancel = [this] { cancelChordDraftFromPopover(); };
    chordEditPopover.onChange = [this] (int index, const juce::String& token) { showDraftEdit (index, token); };
    chordEditPopover.onUndoRedo = [this] (bool redo) { undoOrRedoDraft (redo); };

    addChildComponent (confirmationDialog);
    // Closing the confirmation also drops any pending take-over prompt, then lays the window out
    // again without the dialog.
    confirmationDialog.onClosed = [this] {
        takeOverPromptPending = false;
        updateLayout();
    };

    addChildComponent (sectionRenameDialog);
    sectionRenameDialog.onClosed = [this] { updateLayout(); };
    // When renameSection reports failure, the user is told, by the section's name, that nothing
    // was renamed.
    sectionRenameDialog.onRename = [this] (SectionId section, const juce::String& name) {
        if (! renameSection (section, name))
            sayGone (sectionRenameDialog.sectionName, ": nothing was renamed.");
    };
}

void MarovaneEditor::createRoleTabsAndClipButtons()
{
    // Both tables have three entries and are indexed by clip-button index in the order bass, body,
    // shimmer, so layerClipButtons must hold no more than three buttons.
    static const char* const layerNames[] = { "Bass", "Body", "Shimmer" };
    static const juce::uint32 layerTints[] = { EditorPalette::bassAccent, EditorPalette::bodyAccent, EditorPalette::shimmerAccent };
    for (size_t i = 0; i < layerClipButtons.size(); ++i)
    {
        layerClipButtons[i] = makeIconButton (layerNames[i], juce::Colour (layerTints[i]));
        addAndMakeVisible (*layerClipButtons[i]);
        // The editor listens to the raw mouse events of each clip button, so it sees their presses
        // and drags.
        layerClipButtons[i]->addMouseListener (this, false);
        layerClipButtons[i]->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }

    // The tabs do not toggle on click; updateRoleTabButtons lights the one that matches
    // selectedRoleTab.
    setupToggleButton (roleTabBass, "Bass", false);
    setupToggleButton (roleTabBody, "Body", false);
    setupToggleButton (roleTabShimmer, "Shimmer", false);
    for (auto* tab : { &roleTabBass, &roleTabBody, &roleTabShimmer })
        tab->setLookAndFeel (&roleTabLookAndFeel);
    // The connected edges join the three tabs into one vertical strip: shimmer on top, body in the
    // middle and bass at the bottom.
    roleTabShimmer.setConnectedEdges (juce::Button::ConnectedOnBottom);
    roleTabBody.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    roleTabBass.setConnectedEdges (juce::Button::ConnectedOnTop);

    // The processor's stored tab passes through normaliseRoleTab before it is used or shown.
    selectedRoleTab = normaliseRoleTab (processor.getSelectedArrangementVoiceTab());
    updateRoleTabButtons();
}

void MarovaneEditor::createArrangementToggles()
{
    const juce::Colour bass (EditorPalette::bassAccent), body (EditorPalette::bodyAccent), shimmer (EditorPalette::shimmerAccent);

    // These toggle on click. Their states are loaded without notification, so restoring the
    // processor's values does not reach buttonClicked. styleAccentButton then replaces the
    // recipe's colours with ones mixed from the bass accent.
    setupToggleButton (bassAddOctaveToggle, "+Oct", true);
    setupToggleButton (bassAddFifthToggle, "+5th", true);
    bassAddOctaveToggle.setToggleState (processor.getArrangeBassAddOctave(), juce::dontSendNotification);
    bassAddFifthToggle.setToggleState (processor.getArrangeBassAddFifth(), juce::dontSendNotification);
    styleAccentButton (bassAddOctaveToggle, bass);
    styleAccentButton (bassAddFifthToggle, bass);

    setupToggleButton (bodyAddRootToggle, "Root", true);
    setupToggleButton (bodyAddFifthToggle, "5th", true);
    setupToggleButton (bodyWithShimmerToggle, "Shimmer", true);
    bodyAddRootToggle.setToggleState (processor.getArrangeBodyAddRoot(), juce::dontSendNotification);
    bodyAddFifthToggle.setToggleState (processor.getArrangeBodyAddFifth(), juce::dontSendNotification);
    for (auto* toggle : { &bodyAddRootToggle, &bodyAddFifthToggle, &bodyWithShimmerToggle })
        styleAccentButton (*toggle, body);
    bodyWithShimmerToggle.setToggleState (processor.getArrangeBodyWithShimmer(), juce::dontSendNotification);

    // The four mode names match the four mode buttons by index. The buttons do not toggle on
    // click, so the editor lights the current mode, and the connected edges join them into one
    // horizontal strip.
    static const char* const modeNames[] = { "Off", "Top", "Color", "Halo" };
    for (size_t i = 0; i < shimmerModeButtons.size(); ++i)
    {
        setupToggleButton (shimmerModeButtons[i], modeNames[i], false);
        styleAccentButton (shimmerModeButtons[i], shimmer);
    }
    shimmerModeButtons[0].setConnectedEdges (juce::Button::ConnectedOnRight);
    shimmerModeButtons[1].setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    shimmerModeButtons[2].setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    shimmerModeButtons[3].setConnectedEdges (juce::Button::ConnectedOnLeft);
}

void MarovaneEditor::createOctaveGroups()
{
    setupFieldLabel (bassOctaveLabel, "Bass Octave:");
    setupComboBox (bassOctaveBox);
    setupFieldLabel (bodyOctaveLabel, "Body Octave:");
    setupComboBox (bodyOctaveBox);
    setupFieldLabel (shimmerOctaveLabel, "Shimmer Octave:");
    setupComboBox (shimmerOctaveBox);

    // Each box holds nine octaves from -4 to 4. Combo ids must be non-zero, so each id is the
    // octave plus 5: -4 becomes 1, 0 becomes 5 and 4 becomes 9. A stored octave outside the range
    // is clamped, so 6 selects id 9, the +4 item.
    const std::pair<juce::ComboBox*, int> boxes[] = { { &bassOctaveBox, processor.getBassOctave() },
                                                      { &bodyOctaveBox, processor.getBodyOctave() },
                                                      { &shimmerOctaveBox, processor.getShimmerOctave() } };
    for (const auto& [box, octave] : boxes)
    {
        for (int value = -4; value <= 4; ++value)
            box->addItem (formatOctaveLabel (value), value + 5);
        box->setSelectedId (juce::jlimit (-4, 4, octave) + 5, juce::dontSendNotification);
    }

    // The octave knobs cover the same -4 to 4 range and name each step with the same
    // formatOctaveLabel text as the box items.
    for (auto* knob : { &bassOctaveKnob, &bodyOctaveKnob, &shimmerOctaveKnob })
        setupKnob (*knob, -4.0, 4.0, [] (double value) { return formatOctaveLabel (juce::roundToInt (value)); });
}

void MarovaneEditor::createLegatoToggle()
{
    // The colours set next are largely overwritten: styleAccentButton runs last and replaces the
    // fills, text colours and pill accent with colours mixed from the selected layer's accent.
    addAndMakeVisible (legatoToggle);
    legatoToggle.setButtonText ("Legato");
    legatoToggle.setClickingTogglesState (true);
    legatoToggle.setColour (juce::TextButton::buttonColourId, baseFill);
    legatoToggle.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorPalette::selectedFill));
    legatoToggle.setColour (juce::TextButton::textColourOffId, dimText);
    legatoToggle.setColour (juce::TextButton::textColourOnId, accent);
    legatoToggle.setColour (EditorPalette::pillAccentColourId, accent);
    legatoToggle.setLookAndFeel (&outputPillLookAndFeel);
    styleAccentButton (legatoToggle, EditorPalette::roleAccent (selectedRoleTab));
    // The toggle's state comes from the current section. The listener is added only after that, so
    // loading the state does not fire buttonClicked.
    updateLegatoToggle (processor.getCurrentSection());
    legatoToggle.addListener (this);
    legatoToggle.addMouseListener (this, false);
}

void MarovaneEditor::createVoicingGroups()
{
    setupFieldLabel (bodyVoicingLabel, "Body:");
    setupComboBox (bodyVoicingBox);
    setupFieldLabel (shimmerVoicingLabel, "Shimmer:");
    setupComboBox (shimmerVoicingBox);

    // Both boxes list every voicing name with id = index + 1, so a stored voicing of 0 selects id
    // 1.
    const auto& names = SectionMode::voicingNames();
    for (auto* box : { &bodyVoicingBox, &shimmerVoicingBox })
        for (int i = 0; i < names.size(); ++i)
            box->addItem (names[i], i + 1);
    bodyVoicingBox.setSelectedId (processor.getBodyVoicing() + 1, juce::dontSendNotification);
    shimmerVoicingBox.setSelectedId (processor.getShimmerVoicing() + 1, juce::dontSendNotification);

    // The voicing knobs step through whole values from 1 to 7 and show each step by
    // voicingShortName of that value.
    for (auto* knob : { &bodyVoicingKnob, &shimmerVoicingKnob })
        setupKnob (*knob, 1.0, 7.0, [] (double value) { return voicingShortName (juce::roundToInt (value)); });

    // Knob accents: fill and thumb in the layer's colour.
    const std::pair<ArrangementKnob*, juce::uint32> accents[] = {
        { &bassOctaveKnob, EditorPalette::bassAccent }, { &bodyVoicingKnob, EditorPalette::bodyAccent }, { &bodyOctaveKnob, EditorPalette::bodyAccent }, { &shimmerVoicingKnob, EditorPalette::shimmerAccent }, { &shimmerOctaveKnob, EditorPalette::shimmerAccent }
    };
    // Replaces the general accent that setupKnob gave these knobs. The octave knobs exist only
    // because createOctaveGroups ran first.
    for (const auto& [knob, colour] : accents)
    {
        knob->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (colour));
        knob->setColour (juce::Slider::thumbColourId, juce::Colour (colour));
    }

    const std::pair<ArrangementKnob*, juce::ComboBox*> pairs[] = { { &bassOctaveKnob, &bassOctaveBox },
                                                                   { &bodyOctaveKnob, &bodyOctaveBox },
                                                                   { &shimmerOctaveKnob, &shimmerOctaveBox },
                                                                   { &bodyVoicingKnob, &bodyVoicingBox },
                                                                   { &shimmerVoicingKnob, &shimmerVoicingBox } };
    // A right-click on a knob offers quick choices taken from its partner box. C++17 cannot
    // capture structured bindings directly, hence the init-captures; the pointers refer to
    // members, so they stay valid for the editor's lifetime.
    for (const auto& [knob, box] : pairs)
        knob->onRightClick = [this, knob = knob, box = box] { showKnobQuickChoices (*knob, *box); };
    // Moves every knob to its box's selection, so the boxes filled above are what the knobs show
    // at start.
    syncKnobsFromBoxes();
}

void MarovaneEditor::createOutputs()
{
    setupTitleLabel (outputsLabel, "Outputs");
    addAndMakeVisible (outputHintLabel);
    setupLabel (outputHintLabel, {}, 10.5f, true, juce::Colours::white.withAlpha (0.62f), juce::Justification::centredRight);

    struct PillStyle
    {
        const char* text;
        juce::uint32 on, textOn, accentColour;
    };
    // One style row per output pill, in the order All, Bass, Body, Shimmer. The table is indexed
    // by pill index, so it needs as many rows as there are pills.
    static const PillStyle styles[] = { { "All", 0xff343a5f, 0xffeef0ff, EditorPalette::allAccent },
                                        { "Bass", 0xff294d49, 0xffe3fffa, EditorPalette::bassAccent },
                                        { "Body", 0xff1b4752, 0xffddfbff, EditorPalette::bodyAccent },
                                        { "Shimmer", 0xff403254, 0xfff0e7ff, EditorPalette::shimmerAccent } };
    for (size_t i = 0; i < outputPills.size(); ++i)
    {
        auto& pill = outputPills[i];
        setupToggleButton (pill, styles[i].text, false);
        // Each pill's on colours from the recipe are replaced per style, and each pill draws with
        // the pill look and feel, which the destructor's pill loop clears.
        pill.setLookAndFeel (&outputPillLookAndFeel);
        pill.setColour (juce::TextButton::buttonOnColourId, juce::Colour (styles[i].on));
        pill.setColour (juce::TextButton::textColourOnId, juce::Colour (styles[i].textOn));
        pill.setColour (EditorPalette::pillAccentColourId, juce::Colour (styles[i].accentColour));
    }
    outputPills[0].setConnectedEdges (juce::Button::ConnectedOnRight);
    outputPills[1].setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    outputPills[2].setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    outputPills[3].setConnectedEdges (juce::Button::ConnectedOnLeft);

    // Lights the pill that matches the processor's stored output layer mode.
    refreshOutputControls (processor.getOutputLayerMode(), false);
}

void MarovaneEditor::createPianoRoll()
{
    addAndMakeVisible (pianoRollLabel);
    setupLabel (pianoRollLabel, "Piano Roll", 12.0f, true, juce::Colours::white.withAlpha (0.7f), juce::Justification::centredLeft);
    // The label lets clicks through to whatever lies beneath it.
    pianoRollLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (chordInfoLabel);
    setupInfoLabel (chordInfoLabel, 10.5f, 0.62f, juce::Justification::centredRight);

    progressionClipButton = makeIconButton ("DragMIDI", juce::Colour (EditorPalette::allAccent));
    addAndMakeVisible (*progressionClipButton);
    progressionClipButton->addMouseListener (this, false);

    // Presses, drags, releases and context menus on a chord column reach the editor with the chord
    // index, the component and the point. A click on empty space and a click on the add column
    // both append a chord.
    pianoRoll.onLayoutChanged = [this] { updatePianoRollViewport(); };
    pianoRoll.onChordPressed = [this] (int i, juce::Component* c, juce::Point<int> p) { beginChordPress (i, c, p); };
    pianoRoll.onChordDragged = [this] (int i, juce::Component* c, juce::Point<int> p) { trackChordPress (i, c, p); };
    pianoRoll.onChordReleased = [this] (int i, juce::Component* c, juce::Point<int> p) { endChordPress (i, c, p); };
    pianoRoll.onChordHovered = [this] (int index) { updateChordHover (index); };
    pianoRoll.onChordContextMenu = [this] (int i, juce::Component* c, juce::Point<int> p) { showChordContextMenu (i, c, p); };
    pianoRoll.onEmptyClicked = [this] { addChordAtEnd(); };
    pianoRoll.onAddColumnClicked = [this] { addChordAtEnd(); };
    pianoRoll.onAddColumnHover = [this] (bool inside) {
        // The hint is kept in one static string so the leave branch can compare texts. Leaving
        // clears hintLabel only while it still shows this hint, so a hint set by another control
        // in the meantime stays.
        static const juce::String hint ("Add chord at end");
        if (inside)
            showHoverHint (hint);
        else if (hintLabel.getText() == hint)
            hintLabel.setText ({}, juce::dontSendNotification);
    };

    addAndMakeVisible (pianoRollViewport);
    // With false, the viewport shows pianoRoll without deleting it, as it must, since pianoRoll is
    // a member. Scroll bars are hidden in both directions.
    pianoRollViewport.setViewedComponent (&pianoRoll, false);
    pianoRollViewport.setScrollBarsShown (false, false, false, false);
    pianoRollViewport.setScrollBarThickness (10);
    refreshPianoRollLayerMode();
}

void MarovaneEditor::createMusicRow()
{
    addAndMakeVisible (hintLabel);
    setupLabel (hintLabel, {}, 12.0f, false, juce::Colours::white.withAlpha (0.7f), juce::Justification::centredLeft);
    hintLabel.setMouseCursor (juce::MouseCursor::NormalCursor);
    // The editor listens to the hint label's mouse events; the destructor removes this listener.
    hintLabel.addMouseListener (this, false);

    setupCaptionLabel (keyLabel, "Key:");
    setupCaptionLabel (scaleLabel, "Scale:");
    setupCaptionLabel (bpmCaption, "BPM:");
    setupCaptionLabel (syncLabel, "Sync:");

    setupComboBox (keyBox);
    keyBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Key and scale items use id = index + 1 because zero is not a valid combo id. No selection is
    // made at this point.
    const auto& notes = marovane::noteNames();
    for (int i = 0; i < notes.size(); ++i)
        keyBox.addItem (notes[i], i + 1);

    setupComboBox (scaleBox);
    scaleBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    const auto& scales = marovane::scaleNames();
    for (int i = 0; i < scales.size(); ++i)
        scaleBox.addItem (scales[i], i + 1);

    addAndMakeVisible (bpmLabel);
    // The BPM label starts with the text formatBpmRange gives for an empty range, may squeeze to
    // 72% width, and reports its mouse events to the editor.
    setupLabel (bpmLabel, formatBpmRange ({}, {}), 15.0f, true, juce::Colours::white.withAlpha (0.88f), juce::Justification::centredLeft);
    bpmLabel.setMinimumHorizontalScale (0.72f);
    bpmLabel.setMouseCursor (juce::MouseCursor::NormalCursor);
    bpmLabel.addMouseListener (this, false);
}

void MarovaneEditor::createSyncButtons()
{
    // Three sync modes joined into one strip. The buttons do not toggle on click, so
    // updateSyncButtons lights the one that matches the processor's sync mode.
    static const char* const names[] = { "Off", "Leader", "Follower" };
    for (size_t i = 0; i < syncButtons.size(); ++i)
        setupToggleButton (syncButtons[i], names[i], false);
    syncButtons[0].setConnectedEdges (juce::Button::ConnectedOnRight);
    syncButtons[1].setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    syncButtons[2].setConnectedEdges (juce::Button::ConnectedOnLeft);
    updateSyncButtons (processor.getSyncMode());
}

void MarovaneEditor::createMoodPanel()
{
    setupHeaderButton (moodButton, "Mood Generator");

    addChildComponent (moodPanel);
    // Records the processor's current import count when the window opens, so later comparisons
    // start from this value.
    lastImportCount = processor.portableImportCount.load();
    // The panel's visibility and settings are restored before its callbacks are assigned, so
    // restoring them cannot reach applyGeneratedSections or storeMoodSettings.
    moodPanel.setVisible (processor.isMoodVisible());
    moodPanel.setMoodId (processor.getMoodId());
    moodPanel.setKeyId (processor.getMoodKeyId());
    moodPanel.setFifthOfFifth (processor.getMoodFifthOfFifth());
    moodPanel.setTritoneSub (processor.getMoodTritone());
    moodPanel.setChromaticMediant (processor.getMoodChromaticMediant());
    moodPanel.setSlashChords (processor.getMoodSlashChords());
    // A stored bar count of zero or less means no value was stored, and the panel keeps its own
    // bar count.
    if (const auto bars = processor.getMoodBars(); bars > 0)
        moodPanel.setBars (bars);

    moodPanel.onSectionsGenerated = [this] (const SectionList& sections) { applyGeneratedSections (sections); };
    // Closing records the hidden state in the processor, and isMoodVisible is read when the window
    // opens, so the panel stays closed the next time.
    moodPanel.onClose = [this] {
        moodPanel.setVisible (false);
        processor.setMoodVisible (false);
        updateLayout();
    };
    moodPanel.onSettingsChanged = [this] { storeMoodSettings(); };
}

void MarovaneEditor::createHelp()
{
    setupHeaderButton (helpButton, "?");
    helpButton.setMouseCursor (juce::MouseCursor::NormalCursor);

    // Unlike the mood panel, closing the help panel does not record anything in the processor.
    addChildComponent (helpPanel);
    helpPanel.setMcpInstanceId (processor.getMcpInstanceId());
    helpPanel.onClose = [this] {
        helpPanel.setVisible (false);
        updateLayout();
    };
    helpPanel.onUsageDataChanged = [this] (bool enabled) { setUsageDataEnabled (enabled); };
    helpPanel.onContactSupport = [this] { contactSupport(); };
}

void MarovaneEditor::createKitDialogs()
{
    auto& telemetry = processor.getTelemetryClient();

    // The version and plug-in format come from the telemetry client's config. captureProject is
    // set so the dialog can ask the editor for a project snapshot.
    tulvex::SupportDialog::Config support;
    support.productId = "marovane";
    support.productName = "Marovane";
    support.version = telemetry.getConfig().version;
    support.pluginFormat = telemetry.getConfig().pluginFormat;
    support.includeProjectLabel = "Include current project JSON";
    support.endpointUrl = marovane::addresses::supportRequest();
    // supportDialog is non-null from here on, although keyboardFocusOwner still tests it before
    // use.
    supportDialog = std::make_unique<tulvex::SupportDialog> (support);
    supportDialog->captureProject = [this] { return makeSupportSnapshot(); };
    supportDialog->onClose = [this] { returnFromSupport(); };
    addChildComponent (*supportDialog);

    tulvex::WelcomeDialog::Config welcome;
    welcome.tagline = "Marovane turns chord progressions into layered MIDI arrangements.";
    welcome.termsUrl = marovane::addresses::termsPage();
    welcomeDialog = std::make_unique<tulvex::WelcomeDialog> (telemetry, welcome);
    // Continuing past the welcome dialog calls showStoredUsageConsent with true, whereas start
    // calls it with false.
    welcomeDialog->onContinue = [this] (bool) { showStoredUsageConsent (true); };
    addChildComponent (*welcomeDialog);
}

void MarovaneEditor::createOverlays()
{
    // The JSON overlay starts hidden. Applying a single preset and applying a palette of presets
    // go to separate editor handlers.
    jsonOverlay = std::make_unique<ChordJsonOverlay>();
    addChildComponent (*jsonOverlay);
    jsonOverlay->onApplyPreset = [this] (const ChordPreset& preset) { applyJsonPreset (preset); };
    jsonOverlay->onApplyPalette = [this] (const std::vector<ChordPreset>& presets) { applyPresets (presets); };

    addChildComponent (projectLibrary);
    // The library's save, load, delete and open-folder actions are routed to editor methods that
    // take the entered name and description or the chosen file.
    projectLibrary.onSave = [this] (const juce::String& name, const juce::String& description) { saveProjectRequested (name, description); };
    projectLibrary.onLoad = [this] (const juce::File& file) { loadProject (file); };
    projectLibrary.onDelete = [this] (const juce::File& file) { deleteProject (file); };
    projectLibrary.onOpenFolder = [this] { openProjectsFolder(); };

    setupHeaderButton (jsonButton, "{}");
    setupHeaderButton (projectsButton, "Projects");
}

void MarovaneEditor::createSections()
{
    addAndMakeVisible (sectionRow);
    // The section row reports selection, reordering by section id and target index, adding, hover
    // changes and context menus back to the editor.
    sectionRow.onSectionSelected = [this] (int index) { selectSection (index); };
    sectionRow.onSectionsReordered = [this] (SectionId section, int to) { moveSection (section, to); };
    sectionRow.onAddSection = [this] { addEmptySection(); };
    sectionRow.onHoverChanged = [this] { updateSectionLabels(); };
    sectionRow.onSectionContextMenu = [this] (int i, juce::Component* c, juce::Point<int> p) { showSectionMenu (i, c, p); };

    setupTitleLabel (sectionsLabel, "Sections");
    addAndMakeVisible (sectionHoverLabel);
    setupInfoLabel (sectionHoverLabel, 10.5f, 0.62f, juce::Justification::centredRight);
    addAndMakeVisible (activeSectionLabel);
    setupInfoLabel (activeSectionLabel, 14.0f, 0.74f, juce::Justification::centred);

    // The row is filled from processor state before the follower lock is applied.
    refreshSectionRow();
    applyFollowerLock();
}

void MarovaneEditor::moveChildrenIntoContent()
{
    contentWrapper.owner = this;
    addAndMakeVisible (contentWrapper);

    // Children are collected first and moved afterwards, because adding a child to the wrapper
    // removes it from the editor and would shift the indices being walked.
    juce::Array<juce::Component*> children;
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* child = getChildComponent (i); child != &contentWrapper)
            children.add (child);

    for (auto* child : children)
    {
        // Visibility is recorded before the move and restored after it, so hidden dialogs stay
        // hidden and visible controls stay visible.
        const auto visible = child->isVisible();
        contentWrapper.addChildComponent (child);
        child->setVisible (visible);
    }
}

void MarovaneEditor::applyStoredScale()
{
    // Read before the limits are set: setting them already resizes the
    // window, and every resize stores its scale.
    const tulvex::SettingsStore settings ("TULVEX/Marovane");
    // The stored value is read from "ui"/"scale", defaulting to 1.0, and passed through
    // windowScaleFromSetting.
    const auto scale = windowScaleFromSetting (settings.getDouble ("ui", "scale", 1.0));

    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // The fixed aspect ratio keeps every resize at the design proportions within the size limits.
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    // The corner uses the same constrainer, so dragging it keeps the aspect ratio and limits. It
    // is added after the content move, so it stays a direct child of the editor.
    scaleResetCorner = std::make_unique<ScaleResetCorner> (*this, getConstrainer());
    scaleResetCorner->owner = this;
    addAndMakeVisible (*scaleResetCorner);

    // For example, a scale of 1.5 sets the size to 1.5 times the design width and height,
    // truncated to whole pixels.
    setSize ((int) (scale * (float) designWidth), (int) (scale * (float) designHeight));
}

void MarovaneEditor::start()
{
    startTimer (pollTimer, pollIntervalMs);
    // The listener is added and the notice refreshed at once, so a result the update checker
    // already has shows without waiting for the next change message.
    processor.getUpdateChecker().addChangeListener (this);
    refreshUpdateNotice();
    showStoredUsageConsent (false);

    // The dialog gets design-sized bounds, and a relayout follows only when showIfNeeded reports
    // that it was shown.
    welcomeDialog->setBounds (0, 0, designWidth, designHeight);
    if (welcomeDialog->showIfNeeded())
        updateLayout();

    // The editor-open heartbeat, unless the window closes again at once.
    juce::Component::SafePointer<MarovaneEditor> self (this);
    // The SafePointer becomes null if the editor is deleted within the 250 ms delay, so the
    // callback then sends nothing.
    juce::Timer::callAfterDelay (250, [self] {
        if (self != nullptr)
            self->processor.sendTelemetryForced();
    });

    // The history starts from a snapshot taken after all state is loaded, so its first entry is
    // the finished opening state.
    history.reset (captureHistorySnapshot());
}

//==============================================================================
MarovaneEditor::ScaleResetCorner::ScaleResetCorner (MarovaneEditor& editor, juce::ComponentBoundsConstrainer* boundsConstrainer)
    : juce::ResizableCornerComponent (&editor, boundsConstrainer)
    , owner (&editor)
{
}

void MarovaneEditor::ScaleResetCorner::mouseDoubleClick (const juce::MouseEvent&)
{
    // A double click returns the window to the design size. That resize goes through the normal
    // path, which the note in applyStoredScale says stores its scale.
    if (owner != nullptr)
        owner->setSize (designWidth, designHeight);
}
