// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/support/SupportDialog.h"

#include "kit/ui/DialogDrawing.h"

namespace tulvex
{
namespace
{
    namespace Colours = DialogDrawing::Colours;

    // The card is capped at 520×314. In a smaller component it shrinks to the size less 8 on each
    // side.
    constexpr int maxCardWidth = 520, maxCardHeight = 314;
    constexpr int headerHeight = 40, footerHeight = 42, columnInset = 16;

    // The background and outline colours set here are read back by RoundedInputLookAndFeel when it
    // draws the field.
    void styleTextField (juce::TextEditor& editor)
    {
        editor.setColour (juce::TextEditor::backgroundColourId, Colours::header);
        editor.setColour (juce::TextEditor::textColourId, Colours::primaryText);
        editor.setColour (juce::TextEditor::outlineColourId, Colours::outline.withAlpha (0.72f));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, Colours::accent.withAlpha (0.84f));
        editor.setColour (juce::TextEditor::highlightColourId, Colours::accent.withAlpha (0.24f));
        editor.setColour (juce::TextEditor::highlightedTextColourId, Colours::primaryText);
        editor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
        editor.setFont (juce::Font (13.0f));
    }

    // On and off text get the same colour, so drawButtonText shows the same colour whatever the
    // toggle state.
    void styleButton (juce::TextButton& button, juce::Colour background, juce::Colour text)
    {
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
} // namespace

// Builds the form: each child gets a look-and-feel member that the destructor detaches again. The
// project toggle starts off, and the buttons are wired to closeDialog and sendRequest.
SupportDialog::SupportDialog (const Config& c)
    : config (c)
    , requestClient ({ c.endpointUrl, 10000 })
{
    setName ("Contact TULVEX support");
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    emailEditor.setName ("Reply email");
    emailEditor.setComponentID ("replyEmail");
    emailEditor.setMultiLine (false);
    // Limits the reply address to 254 characters.
    emailEditor.setInputRestrictions (254);
    emailEditor.setIndents (8, 0);
    emailEditor.setJustification (juce::Justification::centredLeft);
    emailEditor.setTextToShowWhenEmpty (emailPlaceholder, Colours::secondaryText.withAlpha (0.72f));
    emailEditor.setLookAndFeel (&inputLookAndFeel);
    styleTextField (emailEditor);
    addAndMakeVisible (emailEditor);

    messageEditor.setName ("Problem description");
    messageEditor.setComponentID ("problemDescription");
    messageEditor.setMultiLine (true, true);
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setScrollbarsShown (true);
    // Limits the description to 4000 characters. sendRequest separately asks for at least 10 after
    // trimming.
    messageEditor.setInputRestrictions (4000);
    messageEditor.setIndents (8, 6);
    messageEditor.setTextToShowWhenEmpty ("Describe what happened and what you expected.",
                                          Colours::secondaryText.withAlpha (0.72f));
    messageEditor.setLookAndFeel (&inputLookAndFeel);
    styleTextField (messageEditor);
    addAndMakeVisible (messageEditor);

    includeProjectToggle.setComponentID ("includeProject");
    includeProjectToggle.setLookAndFeel (&toggleLookAndFeel);
    includeProjectToggle.setButtonText (config.includeProjectLabel);
    includeProjectToggle.setClickingTogglesState (true);
    includeProjectToggle.setToggleState (false, juce::dontSendNotification);
    includeProjectToggle.setColour (juce::ToggleButton::textColourId, Colours::primaryText);
    includeProjectToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    includeProjectToggle.setTooltip ("Optional. Includes a restorable JSON snapshot of the current plugin project.");
    addAndMakeVisible (includeProjectToggle);

    cancelButton.setComponentID ("cancel");
    cancelButton.setLookAndFeel (&buttonLookAndFeel);
    styleButton (cancelButton, Colours::control, Colours::primaryText);
    cancelButton.onClick = [this] { closeDialog(); };
    addAndMakeVisible (cancelButton);

    sendButton.setComponentID ("send");
    sendButton.setLookAndFeel (&buttonLookAndFeel);
    styleButton (sendButton, Colours::accent, Colours::card);
    sendButton.onClick = [this] { sendRequest(); };
    addAndMakeVisible (sendButton);
}

// The running request is cancelled first. Then every child's look-and-feel pointer is cleared,
// since JUCE asserts when a LookAndFeel is destroyed while components still use it.
SupportDialog::~SupportDialog()
{
    requestClient.cancel();

    for (auto* c : std::initializer_list<juce::Component*> { &emailEditor, &messageEditor, &includeProjectToggle,
                                                             &cancelButton, &sendButton })
        c->setLookAndFeel (nullptr);
}

bool SupportDialog::isPlausibleEmail (const juce::String& address)
{
    const auto at = address.indexOfChar ('@');
    const auto lastDot = address.lastIndexOfChar ('.');
    return at > 0 && lastDot > at + 1 && ! address.endsWithChar ('.');
}

// Resets the form for a new request: cancels any request still running, puts back the given
// address, and clears the text, the toggle, the status and requestSent. It restores the button
// labels and re-enables the fields before showing the dialog.
void SupportDialog::open (const juce::String& replyEmail)
{
    requestClient.cancel();

    emailEditor.setText (replyEmail.trim(), juce::dontSendNotification);
    messageEditor.clear();
    includeProjectToggle.setToggleState (false, juce::dontSendNotification);
    statusText.clear();
    statusIsError = false;
    requestSent = false;

    cancelButton.setButtonText ("Cancel");
    sendButton.setButtonText ("Send to TULVEX");
    setFormEnabled (true);

    setVisible (true);
    toFront (true);
    // A window that is not on the screen (yet) has no keyboard to give.
    if (emailEditor.isShowing())
        emailEditor.grabKeyboardFocus();
    repaint();
}

// The cancel button is left out, so the dialog can always be closed, even while sending.
void SupportDialog::setFormEnabled (bool enabled)
{
    emailEditor.setEnabled (enabled);
    messageEditor.setEnabled (enabled);
    includeProjectToggle.setEnabled (enabled);
    sendButton.setEnabled (enabled);
}

void SupportDialog::setStatus (const juce::String& text, bool isError)
{
    statusText = text;
    statusIsError = isError;
    // Only the status line is repainted.
    repaint (statusBounds);
}

// Does nothing while a request runs or after one succeeded. Otherwise it checks the email, then
// the message, then the optional project, and stops at the first failure with a red status. Focus
// moves to the field at fault.
void SupportDialog::sendRequest()
{
    if (requestClient.isBusy() || requestSent)
        return;

    const auto email = emailEditor.getText().trim();
    const auto message = messageEditor.getText().trim();

    if (! isPlausibleEmail (email))
    {
        setStatus ("Enter a valid reply email.", true);
        emailEditor.grabKeyboardFocus();
        return;
    }

    // Length counts characters after trim: "  help me  " trims to 7 and is refused.
    if (message.length() < 10)
    {
        setStatus ("Describe the issue in at least 10 characters.", true);
        messageEditor.grabKeyboardFocus();
        return;
    }

    juce::String project;

    if (includeProjectToggle.getToggleState())
    {
        // A missing captureProject callback, or one that returns only blanks, gives an empty
        // project, and an empty project is refused.
        project = captureProject != nullptr ? captureProject().trim() : juce::String();

        if (project.isEmpty())
        {
            setStatus ("The current project could not be captured.", true);
            return;
        }

        // The cap is in UTF-8 bytes, so non-ASCII text reaches it with fewer characters.
        if (project.getNumBytesAsUTF8() > SupportRequestClient::maxProjectBytes)
        {
            setStatus (SupportRequestClient::projectTooLargeText, true);
            return;
        }
    }

    SupportRequest request { email, message, config.productId, config.productName, config.version,
                             SupportRequestClient::getPlatformName(), config.pluginFormat, project };

    // The fields are disabled before submit so a second click cannot start another send; isBusy
    // guards the same case.
    setFormEnabled (false);
    setStatus ("Sending securely...", false);

    // The response may arrive after the dialog is deleted; the SafePointer turns into null then,
    // and the callback does nothing.
    const juce::Component::SafePointer<SupportDialog> safeThis (this);
    const auto submitted = requestClient.submit (std::move (request), [safeThis] (const SupportResponse& response) {
        if (safeThis != nullptr)
            safeThis->handleResponse (response);
    });

    if (! submitted)
    {
        // requestSent is false here, because of the guard at the top, so the form comes back
        // enabled.
        setFormEnabled (! requestSent);
        setStatus ("A support request is already being sent.", true);
    }
}

// Re-enables the form using requestSent from before this response, which is false while sending.
// Then it records the outcome. Success disables the form again and relabels the buttons; a failure
// leaves the form open so the user can retry.
void SupportDialog::handleResponse (const SupportResponse& response)
{
    setFormEnabled (! requestSent);
    requestSent = response.ok;

    if (response.ok)
    {
        cancelButton.setButtonText ("Close");
        sendButton.setButtonText ("Sent");
        setFormEnabled (false);
        // The reference is added only when the server gave one, for example "Message sent.
        // Reference: 42".
        setStatus ("Message sent." + (response.requestId.isNotEmpty() ? " Reference: " + response.requestId : juce::String()),
                   false);
    }
    else
    {
        setStatus (response.message, true);
    }
}

// Used by Cancel/Close and by Escape: it stops any request, hides the dialog and then tells the
// owner if onClose is set.
void SupportDialog::closeDialog()
{
    requestClient.cancel();
    setVisible (false);

    if (onClose != nullptr)
        onClose();
}

bool SupportDialog::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false so they go on to other handlers.
    if (key != juce::KeyPress::escapeKey)
        return false;

    closeDialog();
    return true;
}

juce::Rectangle<int> SupportDialog::getCardBounds() const
{
    // A 400×300 component gives 384×284, centred. A 1000×800 one gives 520×314, centred.
    const auto width = juce::jmax (0, juce::jmin (getWidth() - 16, maxCardWidth));
    const auto height = juce::jmax (0, juce::jmin (getHeight() - 16, maxCardHeight));
    return getLocalBounds().reduced (8).withSizeKeepingCentre (width, height);
}

void SupportDialog::resized()
{
    auto card = getCardBounds();
    // The header is taken first, so in a short card it wins over the footer and the body.
    const auto header = card.removeFromTop (juce::jmin (card.getHeight(), headerHeight));
    const auto footer = card.removeFromBottom (juce::jmin (card.getHeight(), footerHeight));
    juce::ignoreUnused (header);

    const auto columnX = card.getX() + columnInset;
    const auto columnWidth = juce::jmax (0, card.getWidth() - 2 * columnInset);

    // The buttons sit 6 in from the footer's top and bottom: a 42-high footer gives 30-high
    // buttons.
    const auto buttonTop = footer.getY() + 6;
    const auto buttonHeight = juce::jmax (0, footer.getHeight() - 12);
    const auto sendWidth = juce::jmin (columnWidth, 116);
    const auto sendX = columnX + columnWidth - sendWidth;
    // At full width the column is 488: Send is 116 wide at the right and Cancel 76 wide, 8 to its
    // left. A narrow column squeezes Cancel to zero first.
    const auto cancelWidth = juce::jmin (juce::jmax (0, columnWidth - sendWidth - 8), 76);
    sendButton.setBounds (sendX, buttonTop, sendWidth, buttonHeight);
    cancelButton.setBounds (sendX - 8 - cancelWidth, buttonTop, cancelWidth, buttonHeight);

    // Each item takes what it asks for while the body (less 8 above and
    // below) has room, so items at the bottom shrink first.
    auto y = card.getY() + 8;
    // With the full 314-high card the body is 314 − 40 − 42 = 232 and left is 216. The items ask
    // for 208 in all, so nothing shrinks.
    auto left = juce::jmax (0, card.getHeight() - 16);
    const auto take = [&] (int wanted) {
        const auto height = juce::jmin (wanted, left);
        const juce::Rectangle<int> area (columnX, y, columnWidth, height);
        y += height;
        left -= height;
        return area;
    };

    emailLabelBounds = take (15);
    emailEditor.setBounds (take (25));
    take (5);
    messageLabelBounds = take (15);
    messageEditor.setBounds (take (68));
    take (5);
    includeProjectToggle.setBounds (take (22));
    take (3);
    disclosureBounds = take (32);
    statusBounds = take (18);
}

// Draws from the back: backdrop, card, header band with title, footer band with its top rule,
// labels, disclosure and status. The card outline comes last so it sits over both bands.
void SupportDialog::paint (juce::Graphics& g)
{
    g.fillAll (Colours::backdrop);

    const auto card = getCardBounds();
    const auto cardShape = DialogDrawing::halfPixelInset (card);
    g.setColour (Colours::card);
    g.fillRoundedRectangle (cardShape, 6.0f);

    const auto header = card.withHeight (juce::jmin (card.getHeight(), headerHeight));
    g.setColour (Colours::header);
    DialogDrawing::fillTopRoundedBand (g, header.toFloat(), 6.0f);
    g.setColour (Colours::primaryText);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText ("Contact support", header.withX (card.getX() + columnInset).withWidth (juce::jmax (0, card.getWidth() - 2 * columnInset)),
                juce::Justification::centredLeft, true);

    // Computed like resized does: the footer gets only what the header left, so the two never
    // overlap.
    const auto footerHeightNow = juce::jmin (card.getHeight() - header.getHeight(), footerHeight);
    const auto footer = card.withTop (card.getBottom() - footerHeightNow);
    g.setColour (Colours::footer.withMultipliedAlpha (0.78f));
    g.fillRect (footer);
    g.setColour (Colours::outline.withAlpha (0.4f));
    // A 1-pixel rule along the footer's top, none when the footer is empty.
    g.fillRect (footer.withHeight (footer.isEmpty() ? 0 : 1));

    g.setColour (Colours::secondaryText);
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawText ("Reply email", emailLabelBounds, juce::Justification::centredLeft, true);
    g.drawText ("What happened?", messageLabelBounds, juce::Justification::centredLeft, true);

    DialogDrawing::drawWrappedText (g, "Product, version, operating system, and plugin format are included. "
                                       "Project JSON is sent only when selected.",
                                    juce::Font (11.5f), Colours::secondaryText, disclosureBounds);

    if (statusText.isNotEmpty())
    {
        g.setColour (statusIsError ? Colours::error : Colours::accent);
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawText (statusText, statusBounds, juce::Justification::centredLeft, true);
    }

    g.setColour (Colours::outline);
    g.drawRoundedRectangle (cardShape, 6.0f, 2.0f);
}

//==============================================================================
void SupportDialog::DialogButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                   const juce::Colour& background, bool highlighted,
                                                                   bool down)
{
    auto fill = background;

    // Pressed wins over hovered, and disabled fades whichever fill was chosen.
    if (down)
        fill = fill.interpolatedWith (Colours::controlHover, 0.9f);
    else if (highlighted)
        fill = fill.interpolatedWith (Colours::controlHover, 0.72f);

    if (! button.isEnabled())
        fill = fill.withMultipliedAlpha (0.45f);

    const auto shape = DialogDrawing::halfPixelInset (button.getLocalBounds());
    g.setColour (fill);
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (Colours::outline.withAlpha (highlighted ? 0.7f : 0.42f));
    g.drawRoundedRectangle (shape, 6.0f, 1.0f);

    // A focus ring inside the outline, so keyboard users see which button Return or Space would
    // press.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (Colours::accent.withAlpha (0.82f));
        g.drawRoundedRectangle (shape.reduced (1.5f), 5.0f, 1.0f);
    }
}

void SupportDialog::DialogButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.48f);

    g.setColour (colour);
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawText (button.getButtonText(), button.getLocalBounds().reduced (8, 0), juce::Justification::centred, true);
}

void SupportDialog::ToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                         bool highlighted, bool down)
{
    DialogDrawing::drawToggle (g, button, highlighted, down, { 12.5f, true });
}

void SupportDialog::RoundedInputLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                       juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (DialogDrawing::halfPixelInset ({ 0, 0, width, height }), 6.0f);
}

void SupportDialog::RoundedInputLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                                                    juce::TextEditor& editor)
{
    // hasKeyboardFocus(true) also counts the editor's own child components, so the outline stays 2
    // px wide while any part of the field has focus.
    const auto focused = editor.hasKeyboardFocus (true);
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (DialogDrawing::halfPixelInset ({ 0, 0, width, height }), 6.0f, focused ? 2.0f : 1.0f);
}
} // namespace tulvex
