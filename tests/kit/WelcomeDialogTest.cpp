// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/welcome/WelcomeDialog.h"

#include "kit/common/Platform.h"
#include "kit/ui/DialogDrawing.h"

#include "KitTestSupport.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <optional>

using tulvex::TelemetryClient;
using tulvex::WelcomeDialog;

namespace
{
// The tagline and the https terms address; the terms link may open only this address.
const WelcomeDialog::Config welcomeConfig { "Marovane turns chord progressions into layered MIDI arrangements.",
                                            "https://tulvex.example/legal/terms-and-privacy" };

// Each test gets its own settings namespace and a server that must receive nothing from the
// dialog.
struct Welcome : ::testing::Test
{
    ScopedSettingsNamespace scope;
    LoopbackHttpServer server;

    // A start delay of 0 and a non-empty welcome version by default; an empty welcome version
    // keeps the dialog hidden.
    TelemetryClient::Config telemetryConfig (const juce::String& productName = "Marovane",
                                             const juce::String& welcomeVersion = "1") const
    {
        TelemetryClient::Config c;
        c.productId = "marovane";
        c.productName = productName;
        c.version = "1.1.0";
        c.endpointUrl = server.url ("/api/telemetry/heartbeat");
        c.settingsNamespace = scope.name;
        c.consentVersion = "2026-07-10";
        c.welcomeVersion = welcomeVersion;
        c.startDelayMs = 0;
        return c;
    }

    // Finds a child component by its ID and casts it to Type.
    template <typename Type>
    static Type& child (WelcomeDialog& dialog, const char* id)
    {
        auto* found = dynamic_cast<Type*> (dialog.findChildWithID (id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // The 20 ms pump lets whatever the click posts to the message loop run before the assertions.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        pumpMessagesFor (20);
    }
};
} // namespace

TEST_F (Welcome, ContinueStoresTheChoiceAndTheVersionOnce)
{
    // Runs once declining and once agreeing, from the same default state.
    for (const bool agree : { false, true })
    {
        // A fresh namespace each pass, so the first pass's stored choice does not stop the dialog
        // from showing in the second.
        const ScopedSettingsNamespace fresh;
        auto config = telemetryConfig();
        config.settingsNamespace = fresh.name;
        TelemetryClient telemetry (config);
        WelcomeDialog dialog (telemetry, welcomeConfig);
        dialog.setBounds (0, 0, 600, 860);

        std::optional<bool> continued;
        dialog.onContinue = [&] (bool agreed) { continued = agreed; };

        EXPECT_FALSE (dialog.isVisible());
        ASSERT_TRUE (dialog.showIfNeeded());
        EXPECT_TRUE (dialog.isVisible());

        auto& consent = child<juce::ToggleButton> (dialog, "consent");
        EXPECT_TRUE (consent.getToggleState()); // on by default
        if (! agree)
            click (consent);

        click (child<juce::TextButton> (dialog, "continue"));
        EXPECT_FALSE (dialog.isVisible());
        ASSERT_TRUE (continued.has_value());
        EXPECT_EQ (*continued, agree);

        // The stored state matches the choice and records the consent and welcome versions. An
        // install id exists only after agreeing.
        const auto state = telemetry.loadState();
        EXPECT_EQ (state.telemetryEnabled, agree);
        EXPECT_EQ (state.consentVersion, "2026-07-10");
        EXPECT_EQ (state.welcomeVersion, "1");
        EXPECT_EQ (state.installId.isNotEmpty(), agree);
        EXPECT_EQ (telemetry.isTelemetryEnabled(), agree);

        // Seen: not shown again, also by a new dialog.
        EXPECT_FALSE (dialog.showIfNeeded());
        WelcomeDialog again (telemetry, welcomeConfig);
        EXPECT_FALSE (again.showIfNeeded());
        EXPECT_FALSE (again.isVisible());
    }

    // The dialog itself sends nothing.
    pumpMessagesFor (50);
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (Welcome, ShownOnlyForAWelcomeVersion)
{
    // An empty welcome version means showIfNeeded never shows the dialog.
    TelemetryClient telemetry (telemetryConfig ("Marovane", ""));
    WelcomeDialog dialog (telemetry, welcomeConfig);
    EXPECT_FALSE (dialog.showIfNeeded());
    EXPECT_FALSE (dialog.isVisible());
}

// The product name is trimmed, and a blank name falls back to "Product". The consent tooltip
// carries the full consent text, and the continue button is marked primary through its properties.
TEST_F (Welcome, TextsNameTheProduct)
{
    TelemetryClient named (telemetryConfig (" Marovane "));
    WelcomeDialog dialog (named, welcomeConfig);
    EXPECT_EQ (dialog.getName(), "Welcome to Marovane");
    EXPECT_EQ (child<juce::ToggleButton> (dialog, "consent").getButtonText(), "Help improve Marovane");
    EXPECT_EQ (child<juce::ToggleButton> (dialog, "consent").getTooltip(), TelemetryClient::getConsentText());
    EXPECT_EQ (child<juce::HyperlinkButton> (dialog, "terms").getButtonText(), "Terms & Privacy");
    EXPECT_TRUE ((bool) child<juce::TextButton> (dialog, "continue").getProperties()["isPrimary"]);

    TelemetryClient unnamed (telemetryConfig ("  "));
    WelcomeDialog generic (unnamed, welcomeConfig);
    EXPECT_EQ (generic.getName(), "Welcome to Product");
    EXPECT_EQ (child<juce::ToggleButton> (generic, "consent").getButtonText(), "Help improve Product");
}

// The https terms address opens. The file address does not, so the count stays at 1.
TEST_F (Welcome, TheTermsLinkOpensOnlyItsWebAddress)
{
    const tulvex::Platform::ScopedOverride browser;
    TelemetryClient telemetry (telemetryConfig());
    WelcomeDialog dialog (telemetry, welcomeConfig);
    click (child<juce::HyperlinkButton> (dialog, "terms"));
    EXPECT_EQ (browser.getOpenedUrls(), juce::StringArray { welcomeConfig.termsUrl });

    WelcomeDialog local (telemetry, { "Tagline.", "file:///etc/passwd" });
    click (child<juce::HyperlinkButton> (local, "terms"));
    EXPECT_EQ (browser.getOpenedUrls().size(), 1);
}

// In a 600-wide window the card starts at x 30 and is 540 wide, leaving a text column of 504 after
// 18-pixel margins. Its full height is max(tagline, 18) + consent + 151, centred in 852 (860 less
// 4 on each edge) and then shifted down 4. For a height of 300, y = (852 - 300) / 2 + 4 = 280.
// Continue sits right-aligned at 30 + 18 + 504 - 88 = 464, and terms sits at the left margin, x
// 48.
TEST_F (Welcome, TheCardFitsItsTextsAndTheConsentParagraphGivesWayFirst)
{
    TelemetryClient telemetry (telemetryConfig());
    WelcomeDialog dialog (telemetry, welcomeConfig);
    auto& consent = child<juce::ToggleButton> (dialog, "consent");
    auto& continueButton = child<juce::TextButton> (dialog, "continue");
    auto& terms = child<juce::HyperlinkButton> (dialog, "terms");

    // Measured at the card's 504-pixel column width and 13.5-point text, so the heights match the
    // layout.
    const auto taglineHeight = tulvex::DialogDrawing::measureTextHeight (welcomeConfig.tagline, 504, 13.5f);
    const auto consentHeight = tulvex::DialogDrawing::measureTextHeight (TelemetryClient::getConsentText(), 504, 13.5f);
    ASSERT_GT (consentHeight, 40); // a paragraph of several lines
    const auto fullHeight = juce::jmax (taglineHeight, 18) + consentHeight + 151;

    dialog.setBounds (0, 0, 600, 860);
    const auto card = dialog.getCardBounds();
    EXPECT_EQ (card, juce::Rectangle<int> (30, (852 - fullHeight) / 2 + 4, 540, fullHeight));
    EXPECT_EQ (continueButton.getBounds(), juce::Rectangle<int> (30 + 18 + 504 - 88, card.getBottom() - 40 + 6, 88, 28));
    EXPECT_EQ (terms.getBounds(), juce::Rectangle<int> (48, card.getBottom() - 34, 144, 28));
    EXPECT_EQ (consent.getBounds(),
               juce::Rectangle<int> (48, card.getY() + 45 + 10 + juce::jmax (taglineHeight, 18) + 6 + 18, 504, 22));

    // A short window: the card stops 4 pixels from each edge; the toggle
    // keeps its height while the paragraph below it loses some.
    dialog.setBounds (0, 0, 600, 400);
    const auto shortCard = dialog.getCardBounds();
    // 392 = 400 less 4 pixels at the top and bottom.
    EXPECT_LE (shortCard.getHeight(), 392);
    if (fullHeight > 392)
    {
        EXPECT_EQ (shortCard, juce::Rectangle<int> (30, 4, 540, 392));
        EXPECT_EQ (consent.getHeight(), 22);
    }

    // Shorter still: the body (142 - 45 - 40 - 20 = 37) holds the one-line
    // tagline, the gap and part of the heading; the toggle gets nothing.
    ASSERT_EQ (taglineHeight <= 18, true);
    dialog.setBounds (0, 0, 600, 150);
    // 150 less 8 gives 142; the card cannot grow beyond the window.
    EXPECT_EQ (dialog.getCardBounds().getHeight(), 142);
    EXPECT_EQ (consent.getHeight(), 0);

    // Narrower than 24 pixels: a card of width 0, and painting still works.
    dialog.setBounds (0, 0, 20, 400);
    EXPECT_EQ (dialog.getCardBounds().getWidth(), 0);
    // Painting a zero-width card still produces a valid image.
    EXPECT_TRUE (dialog.createComponentSnapshot (dialog.getLocalBounds()).isValid());
}
