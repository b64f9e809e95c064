// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SystemClipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The "Help, Privacy & Tips" panel: a fixed header with Close and four link
    icons, a scrolling page of short help texts, the usage-data switch, the
    MCP instance id with Copy ID, an update box when a newer release exists,
    and the version in the footer.

    It never talks to the processor: it reports through its three callbacks
    and the editor does the work. Links open through the kit's one way of
    opening web pages, so tests see them without a browser starting. Its
    tooltip window is the only one of the window, and shows tips for the four
    link icons only.
*/
class HelpComponent : public juce::Component
{
public:
    HelpComponent();
    ~HelpComponent() override;

    std::function<void()> onClose;
    std::function<void (bool enabled)> onUsageDataChanged;
    std::function<void()> onContactSupport;

    void setMcpInstanceId (const juce::String& id);
    void setUsageDataEnabled (bool enabled);
    // Shows the update box for a version; the download link only with an
    // https:// address.
    void setUpdateInfo (const juce::String& version, const juce::String& downloadUrl);

    const juce::String& getMcpInstanceId() const noexcept { return content.mcpInstanceId; }
    bool isUsageDataEnabled() const noexcept { return usageDataToggle.getToggleState(); }
    const juce::String& getLatestVersion() const noexcept { return content.latestVersion; }

    // "v" and the version of this build, as the footer shows it.
    static juce::String versionText();

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // A text link that opens its address through the kit (http and https only).
    class Link : public juce::HyperlinkButton
    {
    public:
        Link (const juce::String& linkText, const juce::String& linkAddress);
        void setAddress (const juce::String& newAddress) { address = newAddress; }
        const juce::String& getAddress() const noexcept { return address; }
        void clicked() override;

    private:
        juce::String address;
    };

    class LinkDrawableButton : public juce::DrawableButton
    {
    public:
        explicit LinkDrawableButton (const juce::String& name);
        juce::MouseCursor getMouseCursor() override;
        juce::String address;
    };

    // Shows a tip only for the components registered with it (and what lies
    // inside them).
    class IconTooltipWindow : public juce::TooltipWindow
    {
    public:
        IconTooltipWindow (juce::Component* parent, int delayMs)
            : juce::TooltipWindow (parent, delayMs)
        {}
        void registerButton (juce::Button& button) { registered.add (&button); }
        juce::String getTipFor (juce::Component&) override;

    private:
        juce::Array<juce::Button*> registered;
    };

    // Centres the tip under the pointer and keeps it inside the panel.
    class EditorTooltipLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        EditorTooltipLookAndFeel();
        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea) override;
    };

    // The scrolling page. It draws the texts and places its children as it
    // draws, then asks for the height it needed.
    class HelpContentComponent : public juce::Component
    {
    public:
        HelpContentComponent (juce::ToggleButton& usageDataToggle, Link& termsLink);
        void paint (juce::Graphics&) override;

        juce::String latestVersion;
        juce::String mcpInstanceId;
        Link downloadLink;
        Link mcpSetupLink;
        juce::TextButton copyIdButton { "Copy ID" };
        Link noticesLink;

        // What the last paint laid out: where each heading began, and the
        // height the page needs.
        juce::StringArray paintedHeadings;
        juce::Array<int> paintedHeadingTops;
        int neededHeight = 0;

        // Lays the page out as a paint does (without drawing anywhere) and
        // takes the height it needs at once.
        void fitHeightNow();

    private:
        juce::ToggleButton& usageDataToggle;
        Link& termsLink;
        marovane::SystemClipboard clipboard;

        void copyId();

        JUCE_DECLARE_NON_COPYABLE (HelpContentComponent)
    };

    //==============================================================================
    juce::TextButton closeButton { "Close" };
    juce::ToggleButton usageDataToggle { "Help improve Marovane" };
    Link termsLink;
    LinkDrawableButton websiteButton { "Website" }, documentationButton { "Documentation" }, emailButton { "Email" },
        discordButton { "Discord" };
    EditorTooltipLookAndFeel tooltipLookAndFeel;
    IconTooltipWindow tooltipWindow;
    juce::Viewport contentViewport;
    HelpContentComponent content;

    std::array<LinkDrawableButton*, 4> linkButtons() { return { &websiteButton, &documentationButton, &emailButton, &discordButton }; }

private:
    void makeLinkButton (LinkDrawableButton& button, const char* svg, const juce::String& tooltip, const juce::String& address);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
};
