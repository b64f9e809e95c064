// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordJsonOverlay.h"

#include "EditorFonts.h"
#include "EditorPalette.h"
#include "json/ChordPresetReading.h"
#include "json/JsonOverlayArt.h"
#include "kit/common/Platform.h"

namespace
{
// The field's outline colours: normal, focused, the red used while an error flashes, and the
// colour the outline settles to once the flash ends while the error text stays on the line.
const juce::Colour fieldOutline (EditorPalette::outline);
const juce::Colour fieldFocusedOutline (0xff39c5cf);
const juce::Colour errorOutline (0xffff4444);
const juce::Colour settledErrorOutline (0xff2a2a4e);

const juce::String pasteHintText ("Paste from clipboard");
// Shown by pasteFromClipboard when the clipboard text does not read as presets; the field keeps
// its text.
const juce::String notRecognised ("Clipboard JSON is not recognized by Marovane.");

// Used for both APPLY and Close; the same text colour is set for the off and on states, so the
// label colour does not change with the button's toggle state.
void styleTextButton (juce::TextButton& button, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::baseFill));
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Hints never intercept clicks, so one drawn over the overlay never takes clicks meant for the
// components beneath it.
void styleHint (juce::Label& hint)
{
    hint.setFont (editorFont (12.0f));
    hint.setJustificationType (juce::Justification::centred);
    hint.setColour (juce::Label::backgroundColourId, juce::Colour (EditorPalette::baseFill));
    hint.setColour (juce::Label::outlineColourId, juce::Colour (EditorPalette::outlineGrey));
    hint.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::lightText));
    hint.setInterceptsMouseClicks (false, false);
}
} // namespace

ChordJsonOverlay::ChordJsonOverlay()
{
    addAndMakeVisible (textField);
    // Multi-line with word wrap, and Return only breaks the line, so typing JSON never triggers
    // another action.
    textField.setMultiLine (true, true);
    textField.setReturnKeyStartsNewLine (true);
    textField.setScrollbarsShown (true);
    textField.setCaretVisible (true);
    textField.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    textField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (EditorPalette::panel));
    textField.setColour (juce::TextEditor::textColourId, juce::Colour (EditorPalette::accent));
    textField.setColour (juce::TextEditor::outlineColourId, fieldOutline);
    textField.setColour (juce::TextEditor::focusedOutlineColourId, fieldFocusedOutline);
    // Escape in the field behaves like Close, so onClose is called as well.
    textField.onEscapeKey = [this] { close(); };

    setupIconButton (chatGptButton, JsonOverlayArt::chatBubbleIconSvg());
    setupIconButton (geminiButton, JsonOverlayArt::conversationIconSvg());
    setupIconButton (pasteButton, JsonOverlayArt::pasteIconSvg());
    // The two assistant buttons open addresses kept in JsonOverlayArt through the platform layer.
    // Paste reads the system clipboard at click time and hands the text to pasteFromClipboard,
    // which can also be called with any text directly.
    chatGptButton.onClick = [] { tulvex::Platform::openUrl (JsonOverlayArt::chatGptAddress); };
    geminiButton.onClick = [] { tulvex::Platform::openUrl (JsonOverlayArt::geminiAddress); };
    pasteButton.onClick = [this] { pasteFromClipboard (juce::SystemClipboard::getTextFromClipboard()); };

    addAndMakeVisible (applyButton);
    styleTextButton (applyButton, juce::Colour (EditorPalette::accent));
    applyButton.onClick = [this] { applyJson(); };
    addAndMakeVisible (closeButton);
    styleTextButton (closeButton, juce::Colour (EditorPalette::lightText));
    closeButton.onClick = [this] { close(); };

    addAndMakeVisible (errorLabel);
    errorLabel.setFont (editorFont (14.0f, true));
    errorLabel.setColour (juce::Label::textColourId, juce::Colour (EditorPalette::danger));
    errorLabel.setJustificationType (juce::Justification::centredLeft);

    // Both hints start hidden; mouseEnter shows them and mouseExit hides them again.
    for (auto* hint : { &pasteHint, &linkHint })
    {
        addChildComponent (*hint);
        styleHint (*hint);
    }
    pasteHint.setText (pasteHintText, juce::dontSendNotification);
}

ChordJsonOverlay::~ChordJsonOverlay()
{
    // Undoes the addMouseListener calls made in setupIconButton for each of the three icon
    // buttons.
    for (auto* button : { &chatGptButton, &geminiButton, &pasteButton })
        button->removeMouseListener (this);
}

void ChordJsonOverlay::setupIconButton (juce::DrawableButton& button, const juce::String& svg)
{
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setEdgeIndent (2);
    // The SVG is parsed to XML and then to a drawable; if either step fails, the button is still
    // shown and listened to, but it has no image.
    if (auto xml = juce::parseXML (svg))
        if (auto drawable = juce::Drawable::createFromSVG (*xml))
            button.setImages (drawable.get());
    addAndMakeVisible (button);
    // Registering the overlay as a listener on the button sends the button's enter and exit events
    // to mouseEnter and mouseExit, which drive the hints.
    button.addMouseListener (this, false);
}

//==============================================================================
void ChordJsonOverlay::open (const juce::String& json)
{
    // The writer ends lines with CR LF; the field wants plain line breaks.
    openedText = json.replace ("\r\n", "\n");
    // The field text and openedText are the same normalised string, so applyJson can tell an
    // untouched field from an edited one. For example, "a\r\nb" is stored and shown as "a\nb".
    textField.setText (openedText, false);
    errorLabel.setText ({}, juce::dontSendNotification);
    // Hints are hidden because the pointer may have left a button while the overlay was hidden,
    // which would leave a hint showing.
    pasteHint.setVisible (false);
    linkHint.setVisible (false);
    setVisible (true);
    if (textField.isShowing()) // not while the window is off screen (a picture of it, say)
        textField.grabKeyboardFocus();
}

void ChordJsonOverlay::applyJson()
{
    // Untouched text is not read at all: the overlay closes and neither apply callback runs.
    if (textField.getText() == openedText)
    {
        close();
        return;
    }

    using ChordPresetReading::Reading;
    // A refused reading returns before close, so the overlay stays open with the text as it was.
    // The palette and preset kinds hand their presets on if a callback is set, then close.
    const auto reading = ChordPresetReading::readPresets (textField.getText());

    switch (reading.kind)
    {
        case Reading::Kind::refused:
            showError (reading.error);
            return;
        case Reading::Kind::palette:
            if (onApplyPalette)
                onApplyPalette (reading.presets);
            break;
        case Reading::Kind::preset:
            // For a preset reading, the first entry of presets is the one preset handed on.
            if (onApplyPreset)
                onApplyPreset (reading.presets.front());
            break;
    }
    close();
}

bool ChordJsonOverlay::pasteFromClipboard (const juce::String& text)
{
    // Only checks that the text reads as presets; nothing is applied until APPLY. On success, the
    // error line is cleared, the outline returns to normal and the field text is replaced. On
    // failure, the field keeps its text.
    const auto recognised = ChordPresetReading::isRecognised (text);
    if (recognised)
    {
        errorLabel.setText ({}, juce::dontSendNotification);
        setFieldOutline (fieldOutline);
        textField.setText (text, false);
    }
    else
    {
        showError (notRecognised);
    }

    // Focus returns to the field in both cases, so the user can keep typing or press Escape.
    if (textField.isShowing())
        textField.grabKeyboardFocus();
    if (recognised)
    {
        resized();
        repaint();
    }
    return recognised;
}

void ChordJsonOverlay::close()
{
    // Hides the overlay before calling onClose, so the owner already sees it hidden.
    setVisible (false);
    if (onClose)
        onClose();
}

void ChordJsonOverlay::showError (const juce::String& text)
{
    errorLabel.setText (text, juce::dontSendNotification);

    // Red whether or not the field has the focus, so the flash is seen.
    textField.setColour (juce::TextEditor::focusedOutlineColourId, errorOutline);
    setFieldOutline (errorOutline);

    // Each error bumps the counter, and only the latest error's timer settles the outline. For
    // example, with errors at 0 ms and 300 ms, the first timer fires at 500 ms, sees 2 rather than
    // 1 and returns; the second settles the outline at 800 ms. The SafePointer skips the work if
    // the overlay has been deleted.
    const auto flash = ++errorCount;
    juce::Timer::callAfterDelay (errorFlashMs, [safeThis = juce::Component::SafePointer<ChordJsonOverlay> (this), flash] {
        if (safeThis == nullptr || safeThis->errorCount != flash)
            return;
        safeThis->setFieldOutline (settledErrorOutline);
        safeThis->repaint();
    });
}

void ChordJsonOverlay::setFieldOutline (juce::Colour colour)
{
    textField.setColour (juce::TextEditor::outlineColourId, colour);
    // Any colour other than the error red also restores the normal focused colour. This is how
    // both the settle step and a successful paste end the red focus state.
    if (colour != errorOutline)
        textField.setColour (juce::TextEditor::focusedOutlineColourId, fieldFocusedOutline);
    textField.repaint();
}

//==============================================================================
void ChordJsonOverlay::showHint (juce::Label& hint, const juce::String& text, juce::Rectangle<int> bounds)
{
    hint.setText (text, juce::dontSendNotification);
    hint.setBounds (bounds);
    hint.setVisible (true);
    // Brings the hint above its siblings without taking the keyboard focus.
    hint.toFront (false);
}

void ChordJsonOverlay::mouseEnter (const juce::MouseEvent& e)
{
    if (e.eventComponent == &pasteButton)
    {
        // These are the same bounds resized gives the hint: 112 wide and ending at w - 81, 6
        // pixels left of the paste button at w - 75, on the same row.
        showHint (pasteHint, pasteHintText, { getWidth() - 193, getHeight() - 71, 112, 22 });
    }
    else if (e.eventComponent == &chatGptButton || e.eventComponent == &geminiButton)
    {
        // The icons are our own, so the hint names the assistant they open.
        const auto* button = e.eventComponent;
        constexpr int width = 170;
        // The hint is right-aligned with the hovered button's right edge and sits 4 pixels below
        // it; its text uses the button's name.
        showHint (linkHint, "Chord ideas from " + button->getName(),
                  { button->getRight() - width, button->getBottom() + 4, width, 22 });
    }
}

void ChordJsonOverlay::mouseExit (const juce::MouseEvent& e)
{
    // Hides only the hint that belongs to the button being left.
    if (e.eventComponent == &pasteButton)
        pasteHint.setVisible (false);
    else if (e.eventComponent == &chatGptButton || e.eventComponent == &geminiButton)
        linkHint.setVisible (false);
}

//==============================================================================
void ChordJsonOverlay::resized()
{
    const auto w = getWidth(), h = getHeight();

    // Header buttons from the right end of the content column.
    auto x = w - 50;
    // place moves x leftward by the gap and then the width, and puts each control on the header
    // row (y 44, height 27). For example, with w = 800, x starts at 750: Close at 680, APPLY at
    // 580, the second assistant at 540 and the first at 504.
    const auto place = [&x] (juce::Component& c, int width, int gapBefore) {
        x -= gapBefore + width;
        c.setBounds (x, 44, width, 27);
    };
    place (closeButton, 70, 0);
    place (applyButton, 90, 10);
    place (geminiButton, 28, 12);
    place (chatGptButton, 28, 8);

    // Inset 50 pixels on each side, from y 99 down to h - 84, leaving room for the bottom row
    // painted at h - 76.
    textField.setBounds (50, 99, w - 100, h - 183);

    // The error label and paste button sit inside the bottom row drawn in paint (y h - 76, 32
    // high); the paste button is 25 pixels in from the row's right end.
    errorLabel.setBounds (58, h - 76, w - 152, 32);
    pasteButton.setBounds (w - 75, h - 71, 22, 22);
    pasteHint.setBounds (w - 193, h - 71, 112, 22);
}

void ChordJsonOverlay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // A mostly opaque dark fill over the whole overlay dims the window behind it; the panel is
    // then inset 30 pixels on every side.
    g.fillAll (juce::Colour (0xef0a0c0e));

    g.setColour (juce::Colour (EditorPalette::panel));
    g.fillRoundedRectangle (30.0f, 30.0f, w - 60.0f, h - 60.0f, 6.0f);

    // The header band, round only at the top.
    g.setColour (juce::Colour (EditorPalette::windowBackground));
    g.fillRoundedRectangle (30.0f, 30.0f, w - 60.0f, 55.0f, 6.0f);
    // The square rectangle covers the header's lower rounded corners from y 36 down to 85, so only
    // its top corners stay round.
    g.fillRect (30.0f, 36.0f, w - 60.0f, 49.0f);

    const juce::Rectangle<float> bottomRow (50.0f, h - 76.0f, w - 100.0f, 32.0f);
    g.setColour (juce::Colour (EditorPalette::baseFill));
    g.fillRoundedRectangle (bottomRow, 6.0f);
    g.setColour (juce::Colour (EditorPalette::outlineGrey));
    g.drawRoundedRectangle (bottomRow, 6.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (editorFont (24.0f, true));
    g.drawText ("JSON Chord Preset", juce::Rectangle<float> (50.0f, 30.0f, w - 100.0f, 55.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (EditorPalette::outlineGrey));
    // The border is inset one pixel more than the panel, so its 2-pixel stroke lies inside the
    // panel's edge.
    g.drawRoundedRectangle (31.0f, 31.0f, w - 62.0f, h - 62.0f, 6.0f, 2.0f);
}
