// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/telemetry/TelemetryClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tulvex
{
/** The welcome panel shown the first time the editor opens after an install or
    a new welcome version: a dimmed backdrop over the whole editor with a card
    that names the product in one sentence and asks for usage-data consent
    (a toggle that is on by default). Continue stores the choice and the seen
    welcome version through the telemetry client and hides the dialog; a link
    opens the maker's terms and privacy page. There is no other way out.

    The owner adds it as a hidden child covering its whole content, installs
    onContinue and calls showIfNeeded(). Message thread only.
*/
class WelcomeDialog : public juce::Component
{
public:
    struct Config
    {
        juce::String tagline;  ///< the product sentence under the title
        juce::String termsUrl; ///< the maker's terms and privacy page
    };

    /** The maker's terms and privacy page. */
    static constexpr const char* defaultTermsUrl = "https://tulvex.example/legal/terms-and-privacy";

    /** Called after Continue with the consent choice. */
    std::function<void (bool agreed)> onContinue;

    /** The telemetry client must outlive the dialog. */
    WelcomeDialog (TelemetryClient& telemetry, const Config& config);
    ~WelcomeDialog() override;

    /** Shows the dialog (toggle on) when the telemetry client says the welcome
        version is new; returns whether it did. */
    bool showIfNeeded();

    /** The card's place in the dialog for the current size. */
    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    class DialogButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    };

    class ToggleLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
    };

    /** The terms link. It opens its address through the kit's one way of
        opening web pages, which accepts only http and https. */
    class LinkButton : public juce::HyperlinkButton
    {
    public:
        using juce::HyperlinkButton::HyperlinkButton;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void clicked() override;
    };

private:
    TelemetryClient& telemetry;
    const juce::String productName, tagline;

    DialogButtonLookAndFeel buttonLookAndFeel;
    ToggleLookAndFeel toggleLookAndFeel;

    juce::ToggleButton consentToggle;
    LinkButton termsLink;
    juce::TextButton continueButton { "Continue" };

    juce::Rectangle<int> taglineBounds, privacyHeadingBounds, consentTextBounds;

    void continueClicked();
    juce::String title() const { return "Welcome to " + productName; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeDialog)
};
} // namespace tulvex
