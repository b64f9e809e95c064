// SPDX-License-Identifier: GPL-3.0-or-later
// The help panel, the update notice on the help button, the usage-data
// consent, and the kit's welcome and support dialogs in the window.
#include "EditorFixture.h"
#include "tests/support/VirtualDisplay.h"

#include "editor/HelpComponent.h"
#include "kit/common/IsoTime.h"
#include "kit/common/Platform.h"
#include "kit/settings/SettingsStore.h"
#include "processor/ServiceAddresses.h"

namespace
{
using Access = EditorTestAccess;

tulvex::SettingsStore settings() { return tulvex::SettingsStore (marovane::addresses::settingsNamespace); }

// Lays the page out as its paint does.
void layOut (HelpComponent& help)
{
    help.setBounds (40, 40, 520, 780);
    help.content.fitHeightNow();
}

int headingTop (const HelpComponent& help, const char* heading)
{
    const auto index = help.content.paintedHeadings.indexOf (heading);
    return index >= 0 ? help.content.paintedHeadingTops[index] : -1;
}

// The path (and anchor) of an address, whatever host the settings chose.
juce::String pathOf (const juce::String& address)
{
    return address.fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", true, false);
}

juce::Button* childButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// A click as the user makes it: the button's own click handling, toggling
// included, then its listeners.
void clickButton (juce::Button& button)
{
    button.triggerClick();
    ProcessorFixture::pumpMessagesUntil ([] { return false; }, 20);
}

struct HelpFixture : EditorFixture
{
    HelpComponent& help() { return Access::helpPanel (*editor); }
};
} // namespace

//==============================================================================
TEST (HelpPanel, UpdateBoxShowsForAVersionAndOffersOnlyAnHttpsDownload)
{
    const struct
    {
        const char* version;
        const char* url;
        bool box;
        bool link;
    } cases[] = {
        { "1.2.0", "https://downloads.example/marovane-1.2.0.zip", true, true },
        { "1.2.0", "", true, false },
        { "1.2.0", "http://downloads.example/marovane-1.2.0.zip", true, false },
        { "1.2.0", "javascript:alert(1)", true, false },
        { "1.2.0", "https://downloads.example/\"`touch /tmp/x`\".zip", true, false },
        { "", "https://downloads.example/marovane-1.2.0.zip", false, false },
        { "", "", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.version) + " " + c.url);
        HelpComponent help;
        help.setUpdateInfo (c.version, c.url);
        layOut (help);

        // The box pushes every section down by 72.
        EXPECT_EQ (headingTop (help, "Chord Line"), c.box ? 92 : 20);
        EXPECT_EQ (help.content.downloadLink.isVisible(), c.link);
        if (c.box)
            EXPECT_EQ (help.content.downloadLink.getBounds(), juce::Rectangle<int> (help.content.getWidth() - 182, 37, 150, 24));
        else
            EXPECT_TRUE (help.content.downloadLink.getBounds().isEmpty());
    }

    // Taken away again, the box and its link go.
    HelpComponent help;
    help.setUpdateInfo ("1.2.0", "https://downloads.example/a.zip");
    help.setUpdateInfo ({}, {});
    layOut (help);
    EXPECT_EQ (headingTop (help, "Chord Line"), 20);
    EXPECT_FALSE (help.content.downloadLink.isVisible());
}

TEST (HelpPanel, PlacesItsHeaderAndPageAndTakesTheHeightItNeeds)
{
    HelpComponent help;
    help.setBounds (40, 40, 520, 780);
    EXPECT_EQ (help.closeButton.getBounds(), juce::Rectangle<int> (425, 14, 70, 27));
    EXPECT_EQ (help.websiteButton.getX(), 277);
    EXPECT_EQ (help.discordButton.getX(), 313);
    EXPECT_EQ (help.emailButton.getX(), 349);
    EXPECT_EQ (help.documentationButton.getX(), 385);
    EXPECT_EQ (help.contentViewport.getBounds(), juce::Rectangle<int> (10, 65, 500, 667));
    EXPECT_EQ (help.content.getHeight(), 900);

    // The first paint finds the height; the page takes it on the message loop.
    juce::Image image (juce::Image::ARGB, 500, 900, true);
    juce::Graphics g (image);
    help.content.paint (g);
    const auto needed = help.content.neededHeight;
    EXPECT_GT (needed, 900);
    EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return help.content.getHeight() == needed; }));

    // The children sit where the page put them, in its order.
    const auto& page = help.content;
    EXPECT_LT (page.mcpSetupLink.getY(), page.copyIdButton.getY());
    EXPECT_LT (page.copyIdButton.getY(), help.usageDataToggle.getY());
    EXPECT_LT (help.usageDataToggle.getY(), help.termsLink.getY());
    EXPECT_LT (help.termsLink.getY(), page.noticesLink.getY());
    EXPECT_LE (page.noticesLink.getBottom(), needed);
    EXPECT_EQ (help.versionText(), juce::String ("v") + MarovaneProcessor::productVersion);
}

TEST (HelpPanel, TooltipsOnlyForTheFourLinkIcons)
{
    HelpComponent help;
    help.setBounds (40, 40, 520, 780);
    const struct
    {
        juce::Component* component;
        const char* tip;
    } cases[] = {
        { &help.websiteButton, "Open Tulvex website" },
        { &help.documentationButton, "Open Marovane user guide" },
        { &help.emailButton, "Contact TULVEX support" },
        { &help.discordButton, "Join Tulvex on Discord" },
        { &help.closeButton, "" },
        { &help.usageDataToggle, "" },
        { &help.content.copyIdButton, "" },
        { &help.content.mcpSetupLink, "" },
        { &help.termsLink, "" },
        { &help, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (help.tooltipWindow.getTipFor (*c.component), c.tip) << c.component->getName();

    // The icon image inside a button shows the button's tip.
    ASSERT_GT (help.websiteButton.getNumChildComponents(), 0);
    EXPECT_EQ (help.tooltipWindow.getTipFor (*help.websiteButton.getChildComponent (0)), "Open Tulvex website");

    // The tip hangs centred 24 pixels below the pointer, inside the panel.
    const juce::Rectangle<int> panel (0, 0, 520, 780);
    const auto tip = help.tooltipLookAndFeel.getTooltipBounds ("Open Tulvex website", { 200, 40 }, panel);
    EXPECT_EQ (tip.getCentreX(), 200);
    EXPECT_EQ (tip.getY(), 64);
    EXPECT_TRUE (panel.contains (help.tooltipLookAndFeel.getTooltipBounds ("Open Tulvex website", { 515, 775 }, panel)));
}

TEST (HelpPanel, LinksOpenTheirPagesThroughTheKit)
{
    const tulvex::Platform::ScopedOverride platform;
    HelpComponent help;
    help.setUpdateInfo ("1.2.0", "https://downloads.example/marovane-1.2.0.zip");
    layOut (help);

    juce::StringArray requested;
    help.onContactSupport = [&] { requested.add ("support"); };

    const struct
    {
        juce::Button* button;
        const char* opened;
    } cases[] = {
        { &help.websiteButton, "/" },
        { &help.documentationButton, "/marovane/guide/" },
        { &help.discordButton, "/community/discord" },
        { &help.termsLink, "/terms" },
        { &help.content.mcpSetupLink, "/mcp/" },
        { &help.content.noticesLink, "/terms/#third-party-notices" },
        { &help.content.downloadLink, "/marovane-1.2.0.zip" },
        { &help.emailButton, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto before = platform.getOpenedUrls().size();
        clickButton (*c.button);
        const auto opened = platform.getOpenedUrls();
        if (c.opened == nullptr)
        {
            EXPECT_EQ (opened.size(), before) << "the e-mail icon opens no page";
            continue;
        }
        ASSERT_EQ (opened.size(), before + 1) << c.opened;
        EXPECT_EQ (pathOf (opened[before]), c.opened);
        EXPECT_TRUE (opened[before].startsWith ("https://") || opened[before].startsWith ("http://"));
    }
    EXPECT_EQ (requested, juce::StringArray ("support"));
}

//==============================================================================
TEST_F (HelpFixture, HelpButtonShowsTheCheckersUpdate)
{
    // A fresh check result in the settings, as an earlier check left it.
    auto* cached = new juce::DynamicObject();
    const juce::var section (cached);
    cached->setProperty ("last_checked_utc", tulvex::IsoTime::now());
    cached->setProperty ("latest_version", "9.1.0");
    cached->setProperty ("download_url", "https://downloads.example/marovane-9.1.0.zip");
    cached->setProperty ("update_available", true);
    settings().setSection ("updates", section);
    // The maker's own host, whose fresh cached result is used without asking
    // (a local test address would be asked every time).
    settings().setProperty ("endpoints", "web_host", marovane::addresses::defaultWebHost);
    processor = std::make_unique<MarovaneProcessor>();

    // The check starts on the message thread once the processor is complete;
    // a window opened at once hears its result.
    open();
    auto& helpButton = child<juce::TextButton> ("helpButton");
    ASSERT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return helpButton.getButtonText() == "!"; }));
    EXPECT_TRUE (processor->getUpdateChecker().isUpdateAvailable());
    EXPECT_EQ (helpButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xfff5bde6));
    EXPECT_EQ (editor->hoverHintFor (&helpButton), "Update available - show details");

    click ("helpButton");
    EXPECT_TRUE (help().isVisible());
    EXPECT_EQ (help().getBounds(), juce::Rectangle<int> (40, 40, 520, 780));
    EXPECT_EQ (help().getLatestVersion(), "9.1.0");
    EXPECT_TRUE (help().content.downloadLink.isVisible());
    EXPECT_EQ (help().content.downloadLink.getAddress(), "https://downloads.example/marovane-9.1.0.zip");

    click ("helpButton");
    EXPECT_FALSE (help().isVisible());
    settings().setSection ("updates", juce::var (new juce::DynamicObject()));
}

TEST_F (HelpFixture, WithoutAnUpdateTheHelpButtonAsksAndThePanelHasNoBox)
{
    open();
    auto& helpButton = child<juce::TextButton> ("helpButton");
    EXPECT_EQ (helpButton.getButtonText(), "?");
    EXPECT_EQ (editor->hoverHintFor (&helpButton), "Show Help");
    click ("helpButton");
    EXPECT_TRUE (help().getLatestVersion().isEmpty());
    EXPECT_FALSE (help().content.downloadLink.isVisible());
    help().onClose();
    EXPECT_FALSE (help().isVisible());
    EXPECT_FALSE (child<juce::Component> ("modalScrim").isVisible());
}

TEST_F (HelpFixture, InstanceIdEnablesCopyIdOnlyWhenThereIsOne)
{
    open();
    // The processor's id, which is empty while no bridge runs.
    EXPECT_EQ (help().getMcpInstanceId(), processor->getMcpInstanceId());
    EXPECT_EQ (help().content.copyIdButton.isEnabled(), processor->getMcpInstanceId().isNotEmpty());

    help().setMcpInstanceId ({});
    EXPECT_FALSE (help().content.copyIdButton.isEnabled());
    help().content.copyIdButton.onClick();
    EXPECT_EQ (help().content.copyIdButton.getButtonText(), "Copy ID");

    help().setMcpInstanceId ("0b7d6c2e-1f3a-4e5b-8c9d-a0b1c2d3e4f5");
    EXPECT_TRUE (help().content.copyIdButton.isEnabled());

    // Opening the panel shows the processor's id as it is now.
    click ("helpButton");
    EXPECT_EQ (help().getMcpInstanceId(), processor->getMcpInstanceId());
    EXPECT_EQ (help().content.copyIdButton.isEnabled(), processor->getMcpInstanceId().isNotEmpty());
}

TEST_F (HelpFixture, OpeningTheWindowReportsUsageAfterAQuarterSecondUnlessItClosesFirst)
{
    auto& telemetry = processor->getTelemetryClient();
    open();
    editor.reset();
    ProcessorFixture::pumpMessagesUntil ([] { return false; }, 400);
    EXPECT_FALSE (telemetry.isSending()) << "a window closed at once reports nothing";

    open();
    EXPECT_FALSE (telemetry.isSending());
    EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return telemetry.isSending(); }, 2000));
}

TEST_F (HelpFixture, UsageDataToggleStoresTheConsent)
{
    open();
    EXPECT_FALSE (help().usageDataToggle.getToggleState());
    click ("helpButton");

    for (const auto enabled : { true, false })
    {
        SCOPED_TRACE (enabled);
        clickButton (help().usageDataToggle);
        EXPECT_EQ (processor->getTelemetryClient().isTelemetryEnabled(), enabled);
        EXPECT_EQ ((bool) settings().getSection ("telemetry")["telemetry_enabled"], enabled);
        EXPECT_EQ (help().usageDataToggle.getToggleState(), enabled);
    }

    // A window opened later shows what was stored.
    processor->getTelemetryClient().setTelemetryEnabled (true);
    editor.reset();
    open();
    EXPECT_TRUE (help().usageDataToggle.getToggleState());
}

TEST_F (HelpFixture, FirstOpeningShowsTheWelcomeAndSwallowsKeysUntilContinue)
{
    settings().setProperty ("telemetry", "welcome_version", juce::String());
    open();
    auto& welcome = Access::welcomeDialog (*editor);
    ASSERT_TRUE (welcome.isVisible());
    EXPECT_EQ (welcome.getBounds(), juce::Rectangle<int> (0, 0, 600, 860));
    EXPECT_EQ (editor->getContent().getChildren().getLast(), &welcome) << "the welcome lies over everything";

    // Keys stop at the window while it shows; the space bar is not even
    // handed on to the host.
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    EXPECT_TRUE (editor->keyPressed (space));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));

    // Continue with the consent switch as it starts (on).
    auto* continueButton = childButton (welcome, "Continue");
    ASSERT_NE (continueButton, nullptr);
    clickButton (*continueButton);
    EXPECT_FALSE (welcome.isVisible());
    EXPECT_TRUE (processor->getTelemetryClient().isTelemetryEnabled());
    EXPECT_TRUE (help().usageDataToggle.getToggleState());
    EXPECT_FALSE (editor->keyPressed (space));

    // The second opening goes straight to the window.
    editor.reset();
    open();
    EXPECT_FALSE (Access::welcomeDialog (*editor).isVisible());
}

TEST_F (HelpFixture, EmailIconOpensTheSupportDialogWithTheProjectToAttach)
{
    useSections ({ section ("A - Verse", "Am F C G"), section ("B - Chorus", "F G C") });
    open();
    click ("helpButton");
    clickButton (help().emailButton);

    auto& support = Access::supportDialog (*editor);
    EXPECT_FALSE (help().isVisible());
    ASSERT_TRUE (support.isVisible());
    EXPECT_EQ (support.getBounds(), juce::Rectangle<int> (0, 0, 600, 860));
    EXPECT_EQ (editor->getContent().getChildren().getLast(), &support);

    // What the dialog attaches when asked: the project with both sections.
    ASSERT_TRUE (support.captureProject);
    const auto file = juce::JSON::parse (support.captureProject());
    EXPECT_EQ (file["project"]["sections"].size(), 2);

    // Escape closes it and returns to the help panel it was opened from,
    // over the dimmed window; the panel's Close leaves the window usable.
    EXPECT_TRUE (support.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (support.isVisible());
    EXPECT_TRUE (help().isVisible());
    EXPECT_TRUE (child<juce::Component> ("modalScrim").isVisible());
    EXPECT_EQ (editor->getContent().getChildren().getLast(), &help());
    clickButton (help().closeButton);
    EXPECT_FALSE (help().isVisible());
    EXPECT_FALSE (child<juce::Component> ("modalScrim").isVisible());
}

//==============================================================================
// The system clipboard needs a display: tests/CMakeLists.txt runs
// "*OnDisplay.*" under xvfb-run.
using HelpOnDisplay = HelpFixture;

TEST_F (HelpOnDisplay, CopyIdPutsTheIdOnTheClipboardAndComesBackAfterAWhile)
{
    if (! virtualDisplayUsable (true))
        GTEST_SKIP() << "needs an X display and xclip";

    open();
    const juce::String id ("0b7d6c2e-1f3a-4e5b-8c9d-a0b1c2d3e4f5");
    help().setMcpInstanceId (id);
    auto& copy = help().content.copyIdButton;

    const auto clicked = juce::Time::getMillisecondCounter();
    copy.onClick();
    EXPECT_EQ (copy.getButtonText(), "Copied");
    EXPECT_EQ (pasteElsewhere(), id);

    // A second click meanwhile does not hold the text back.
    copy.onClick();
    EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return copy.getButtonText() == "Copy ID"; }));
    // JUCE's timers may fire early on a loaded machine: a timer started while
    // the framework's timer thread waits (up to 300 ms) for the message
    // thread to take its last round is charged that wait too. The text still
    // stayed for a good while, so the reset was a delayed one.
    EXPECT_GE (juce::Time::getMillisecondCounter() - clicked, 600u);

    // A window closed before the text returns is left alone.
    copy.onClick();
    editor.reset();
    ProcessorFixture::pumpMessagesUntil ([] { return false; }, 1400);
}
