// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/welcome/WelcomeDialog.h"

#include "kit/common/Platform.h"
#include "kit/ui/DialogDrawing.h"

namespace tulvex
{
namespace
{
    namespace Colours = DialogDrawing::Colours;

    // Card layout sizes in pixels, shared by getCardBounds, resized and paint so the three agree.
    constexpr int maxCardWidth = 540, headerHeight = 45, footerHeight = 40, columnInset = 18;
    constexpr float bodyFontHeight = 13.5f;

    // A blank product name falls back to "Product", which then appears in the title and the toggle
    // caption.
    juce::String productNameOf (const TelemetryClient& telemetry)
    {
        const auto name = telemetry.getConfig().productName.trim();
        return name.isNotEmpty() ? name : juce::String ("Product");
    }
} // namespace

WelcomeDialog::WelcomeDialog (TelemetryClient& t, const Config& config)
    : telemetry (t)
    , productName (productNameOf (t))
    , tagline (config.tagline.trim())
    , termsLink ("Terms & Privacy", juce::URL (config.termsUrl))
{
    setName (title());
    // Taking clicks for itself and its children lets the backdrop block clicks to whatever lies
    // beneath it.
    setInterceptsMouseClicks (true, true);

    consentToggle.setComponentID ("consent");
    // The toggle and the Continue button point at look-and-feel objects owned by this dialog; the
    // destructor detaches them.
    consentToggle.setLookAndFeel (&toggleLookAndFeel);
    consentToggle.setButtonText ("Help improve " + productName);
    // Consent starts on; showIfNeeded sets it again each time the dialog is shown.
    consentToggle.setToggleState (true, juce::dontSendNotification);
    consentToggle.setColour (juce::ToggleButton::textColourId, Colours::primaryText);
    consentToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    consentToggle.setTooltip (TelemetryClient::getConsentText());
    addAndMakeVisible (consentToggle);

    termsLink.setComponentID ("terms");
    termsLink.setColour (juce::HyperlinkButton::textColourId, Colours::accent);
    termsLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (termsLink);

    continueButton.setComponentID ("continue");
    continueButton.setLookAndFeel (&buttonLookAndFeel);
    // DialogButtonLookAndFeel reads this property to draw an accent outline instead of the plain
    // one.
    continueButton.getProperties().set ("isPrimary", true);
    continueButton.setColour (juce::TextButton::buttonColourId, Colours::accent);
    // The text takes the card colour so it stands out on the accent fill.
    continueButton.setColour (juce::TextButton::textColourOffId, Colours::card);
    continueButton.setColour (juce::TextButton::textColourOnId, Colours::card);
    continueButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The lambda captures this; the button is a member, so it cannot call back after the dialog is
    // gone.
    continueButton.onClick = [this] { continueClicked(); };
    addAndMakeVisible (continueButton);
}

WelcomeDialog::~WelcomeDialog()
{
    // Clears both look-and-feel pointers before the member look-and-feel objects are destroyed.
    consentToggle.setLookAndFeel (nullptr);
    continueButton.setLookAndFeel (nullptr);
}

bool WelcomeDialog::showIfNeeded()
{
    if (! telemetry.shouldShowWelcome())
        return false;

    consentToggle.setToggleState (true, juce::dontSendNotification);
    setVisible (true);
    return true;
}

void WelcomeDialog::continueClicked()
{
    // The order: store the choice, record the welcome as seen, hide, then tell the owner with the
    // same choice that was stored.
    const auto agreed = consentToggle.getToggleState();
    telemetry.setTelemetryEnabled (agreed);
    telemetry.markWelcomeSeen();
    setVisible (false);

    if (onContinue != nullptr)
        onContinue (agreed);
}

juce::Rectangle<int> WelcomeDialog::getCardBounds() const
{
    // A 12-pixel margin on each side: a width of 800 gives 776 available, a card of 540 and x =
    // (776 - 540) / 2 + 12 = 130.
    const auto availableWidth = juce::jmax (0, getWidth() - 24);
    const auto cardWidth = juce::jmin (availableWidth, maxCardWidth);
    // This equals resized's column width (card width less 2 x 18), so both measure the text at the
    // same width.
    const auto textWidth = juce::jmax (cardWidth - 2 * columnInset, 1);

    const auto taglineHeight = DialogDrawing::measureTextHeight (tagline, textWidth, bodyFontHeight);
    const auto consentHeight = DialogDrawing::measureTextHeight (TelemetryClient::getConsentText(), textWidth, bodyFontHeight);

    const auto availableHeight = juce::jmax (0, getHeight() - 8);
    // 151 = header 45 + footer 40 + 10 above and below the body + gap 6 + heading 18 + toggle 22;
    // the tagline takes at least 18 more.
    const auto cardHeight = juce::jmin (availableHeight, juce::jmax (taglineHeight, 18) + consentHeight + 151);

    return { (availableWidth - cardWidth) / 2 + 12, (availableHeight - cardHeight) / 2 + 4, cardWidth, cardHeight };
}

void WelcomeDialog::resized()
{
    auto card = getCardBounds();
    // Header and footer are each limited to what is left of the card, so a very short dialog gives
    // them less.
    const auto header = card.removeFromTop (juce::jmin (card.getHeight(), headerHeight));
    const auto footer = card.removeFromBottom (juce::jmin (card.getHeight(), footerHeight));

    const auto columnX = card.getX() + columnInset;
    const auto columnWidth = juce::jmax (0, card.getWidth() - 2 * columnInset);

    // Controls sit 6 pixels inside the footer: a 40-pixel footer gives them 28.
    const auto controlTop = footer.getY() + 6;
    const auto controlHeight = juce::jmax (0, footer.getHeight() - 12);
    const auto continueWidth = juce::jmin (columnWidth, 88);
    continueButton.setBounds (columnX + columnWidth - continueWidth, controlTop, continueWidth, controlHeight);
    // Continue takes up to 88 pixels on the right; the link gets the rest of the column, at most
    // 144.
    termsLink.setBounds (columnX, controlTop, juce::jmin (columnWidth - continueWidth, 144), controlHeight);

    const auto textWidth = juce::jmax (columnWidth, 1);
    const auto taglineHeight = DialogDrawing::measureTextHeight (tagline, textWidth, bodyFontHeight);
    const auto consentHeight = DialogDrawing::measureTextHeight (TelemetryClient::getConsentText(), textWidth, bodyFontHeight);

    // Items take what they ask for while the body (less 10 above and below)
    // has room: the consent paragraph at the bottom gives way first.
    auto y = header.getBottom() + 10;
    // Example: a body of 200 leaves 180; tagline 36, gap 6, heading 18 and toggle 22 leave 98, so
    // a consent paragraph asking 120 gets 98, and once left is 0 every later area has height 0.
    auto left = juce::jmax (0, card.getHeight() - 20);
    const auto take = [&] (int wanted) {
        const auto height = juce::jmin (wanted, left);
        const juce::Rectangle<int> area (columnX, y, columnWidth, height);
        y += height;
        left -= height;
        return area;
    };

    taglineBounds = take (juce::jmax (taglineHeight, 18));
    // The 6-pixel gap is taken only to advance y; its area is not kept.
    take (6);
    privacyHeadingBounds = take (18);
    consentToggle.setBounds (take (22));
    consentTextBounds = take (consentHeight);
}

void WelcomeDialog::paint (juce::Graphics& g)
{
    // The backdrop covers the whole dialog, not just the card.
    g.fillAll (Colours::backdrop);

    const auto card = getCardBounds();
    const auto cardShape = DialogDrawing::halfPixelInset (card);
    g.setColour (Colours::card);
    g.fillRoundedRectangle (cardShape, 6.0f);

    // The header and footer are computed the same way as in resized, so the painted bands match
    // where the controls were placed.
    const auto header = card.withHeight (juce::jmin (card.getHeight(), headerHeight));
    g.setColour (Colours::header);
    DialogDrawing::fillTopRoundedBand (g, header.toFloat(), 6.0f);
    g.setColour (Colours::primaryText);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (title(), header.withX (card.getX() + columnInset).withWidth (juce::jmax (0, card.getWidth() - 2 * columnInset)),
                juce::Justification::centredLeft, true);

    const auto footerHeightNow = juce::jmin (card.getHeight() - header.getHeight(), footerHeight);
    const auto footer = card.withTop (card.getBottom() - footerHeightNow);
    g.setColour (Colours::footer.withMultipliedAlpha (0.72f));
    g.fillRect (footer);

    // A 1-pixel separator along the footer's top, inset one pixel from each card edge.
    if (! footer.isEmpty() && card.getWidth() > 2)
    {
        g.setColour (Colours::outline.withAlpha (0.38f));
        g.fillRect (card.getX() + 1, footer.getY(), card.getWidth() - 2, 1);
    }

    // drawWrappedText clips to the bounds from resized, so a shortened consent paragraph is cut at
    // its area's bottom.
    DialogDrawing::drawWrappedText (g, tagline, juce::Font (bodyFontHeight), Colours::primaryText, taglineBounds);

    g.setColour (Colours::accent);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText ("Privacy", privacyHeadingBounds, juce::Justification::centredLeft, true);

    DialogDrawing::drawWrappedText (g, TelemetryClient::getConsentText(), juce::Font (bodyFontHeight),
                                    Colours::primaryText.withMultipliedAlpha (0.9f), consentTextBounds);

    g.setColour (Colours::outline);
    // The outline is drawn last so it lies over the edges of the header and footer bands.
    g.drawRoundedRectangle (cardShape, 6.0f, 2.0f);
}

//==============================================================================
void WelcomeDialog::DialogButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                   const juce::Colour& background, bool highlighted,
                                                                   bool down)
{
    auto fill = background;

    // Pressing tints more strongly (24%) than hovering (14%), and pressing wins when both apply.
    if (down)
        fill = fill.interpolatedWith (Colours::accent, 0.24f);
    else if (highlighted)
        fill = fill.interpolatedWith (Colours::accent, 0.14f);

    const auto shape = DialogDrawing::halfPixelInset (button.getLocalBounds());
    g.setColour (fill);
    g.fillRoundedRectangle (shape, 6.0f);
    // Buttons without the isPrimary property read as false and get the plain outline.
    g.setColour ((bool) button.getProperties()["isPrimary"] ? Colours::accent : Colours::outline);
    g.drawRoundedRectangle (shape, 6.0f, 1.0f);

    if (button.hasKeyboardFocus (false))
    {
        g.setColour (Colours::primaryText.withAlpha (0.82f));
        // The focus ring sits 2 pixels inside the button outline, with a smaller corner radius to
        // follow it.
        g.drawRoundedRectangle (shape.reduced (2.0f), 4.0f, 1.0f);
    }
}

void WelcomeDialog::DialogButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId));
    g.setFont (juce::Font (13.5f, juce::Font::bold));
    g.drawText (button.getButtonText(), button.getLocalBounds().reduced (6, 0), juce::Justification::centred, true);
}

void WelcomeDialog::ToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                         bool highlighted, bool down)
{
    // The welcome dialog's toggle never dims when disabled.
    DialogDrawing::drawToggle (g, button, highlighted, down, { 13.5f, false });
}

void WelcomeDialog::LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = findColour (juce::HyperlinkButton::textColourId);

    // Hovering replaces the link's own colour; pressing while hovering makes it a little more
    // opaque.
    if (highlighted)
        colour = Colours::linkHover.withAlpha (down ? 0.95f : 0.88f);

    g.setColour (colour);
    g.setFont (juce::Font (13.5f, juce::Font::bold));
    g.drawText (getButtonText(), getLocalBounds().reduced (1, 0), juce::Justification::centredLeft, true);
}

void WelcomeDialog::LinkButton::clicked()
{
    // Overrides HyperlinkButton's own opening, so the address passes through Platform::openUrl.
    Platform::openUrl (getURL().toString (true));
}
} // namespace tulvex
