// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpComponent.h"

#include "EditorFonts.h"
#include "EditorPalette.h"
#include "kit/common/Platform.h"
#include "kit/telemetry/TelemetryClient.h"
#include "kit/updates/UpdateChecker.h"
#include "processor/ServiceAddresses.h"

#include <cstring>

namespace
{
const juce::Colour lightText (EditorPalette::lightText);
const juce::Colour accent (EditorPalette::accent);
const juce::Colour updateAccent (0xfff5bde6);
const juce::Colour boxFill (EditorPalette::baseFill);
const juce::Colour updateTitle (0xffffe6fa);
const juce::Colour bodyText = lightText.withAlpha (0.86f);

constexpr int headerHeight = 55;
constexpr int footerHeight = 38;
constexpr int initialPageHeight = 900;
constexpr int copiedResetMs = 1200;

// 24 x 24 outline icons drawn in white; the panel tints them.
const char* globeIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">
<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17"/><path d="M12 3.5c2.6 2.4 3.9 5.2 3.9 8.5s-1.3 6.1-3.9 8.5c-2.6-2.4-3.9-5.2-3.9-8.5s1.3-6.1 3.9-8.5z"/></svg>)";

const char* bookIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">
<path d="M12 6.5C10 5 7 4.5 3.5 5v13c3.5-0.5 6.5 0 8.5 1.5"/><path d="M12 6.5C14 5 17 4.5 20.5 5v13c-3.5-0.5-6.5 0-8.5 1.5z"/></svg>)";

const char* envelopeIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#ffffff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
<rect x="4" y="6" width="16" height="12" rx="2"/><path d="M5 8l7 5 7-5"/></svg>)";

const char* faceIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">
<path d="M7 6.5c3.2-1.2 6.8-1.2 10 0 1.8 2.6 2.8 5.6 3 9-1.6 1.3-3.3 2.2-5 2.7l-1-1.7c-1.3 0.3-2.7 0.3-4 0l-1 1.7c-1.7-0.5-3.4-1.4-5-2.7 0.2-3.4 1.2-6.4 3-9z"/>
<circle cx="9.3" cy="12.2" r="0.9"/><circle cx="14.7" cy="12.2" r="0.9"/></svg>)";

void styleLink (juce::HyperlinkButton& link, juce::Colour colour, juce::Justification justification)
{
    link.setColour (juce::HyperlinkButton::textColourId, colour);
    link.setFont (editorFont (14.0f, true), false, justification);
    link.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The page's text styles, with the running y they advance.
struct PageWriter
{
    juce::Graphics& g;
    int width;
    int y = 20;

    // Draws an 18-point bold title in a 24-pixel row, then moves down 32 pixels, leaving 8 pixels
    // before the next text.
    void heading (const juce::String& text, juce::Colour colour = accent)
    {
        g.setColour (colour);
        g.setFont (editorFont (18.0f, true));
        g.drawText (text, 20, y, width - 40, 24, juce::Justification::centredLeft, true);
        y += 32;
    }

    // Wraps the text by word into a box (width - 40) wide and lines * 20 tall, then advances by
    // the laid-out height rather than the box height. With lines = 3 the box is 60 pixels tall,
    // but a text that wraps to two lines moves y by only its own height.
    void paragraph (const juce::String& text, juce::Colour colour, int lines)
    {
        juce::AttributedString attributed;
        attributed.setJustification (juce::Justification::topLeft);
        attributed.setWordWrap (juce::AttributedString::byWord);
        attributed.append (text, editorFont (14.0f), colour);
        juce::TextLayout layout;
        layout.createLayout (attributed, (float) (width - 40), (float) (lines * 20));
        layout.draw (g, juce::Rectangle<float> (20.0f, (float) y, (float) (width - 40), (float) (lines * 20)));
        y += juce::roundToInt (layout.getHeight());
    }

    // A titled block: the heading, its paragraph in body text, then a 28-pixel gap. paint relies
    // on that gap to place the MCP setup link.
    void section (const juce::String& title, const juce::String& text, int lines)
    {
        heading (title);
        paragraph (text, bodyText, lines);
        y += 28;
    }

    // Two columns of 22-pixel rows at a 24-pixel pitch. After the loop, y is the last row's top
    // plus 52. For example, four rows starting at y = 100 sit at 100, 124, 148 and 172, and y ends
    // at 224. With an empty list, y still moves down 52.
    void rows (std::initializer_list<std::pair<const char*, const char*>> items)
    {
        g.setFont (editorFont (14.0f));
        g.setColour (bodyText);
        int last = y;
        for (const auto& [left, right] : items)
        {
            g.drawText (left, 20, y, 160, 22, juce::Justification::centredLeft, true);
            g.drawText (right, 180, y, width - 200, 22, juce::Justification::centredLeft, true);
            last = y;
            y += 24;
        }
        y = last + 52;
    }

    // A coloured 15-point bold name in a 20-pixel row, 22 pixels of advance, then a two-line
    // paragraph at 82% alpha. The caller passes `extra` as the spacing after the row, which is
    // larger for the last layer.
    void layerRow (const juce::String& name, juce::Colour colour, const juce::String& text, int extra)
    {
        g.setColour (colour);
        g.setFont (editorFont (15.0f, true));
        g.drawText (name, 20, y, width - 40, 20, juce::Justification::centredLeft, true);
        y += 22;
        paragraph (text, lightText.withAlpha (0.82f), 2);
        y += extra;
    }
};
} // namespace

//==============================================================================
HelpComponent::Link::Link (const juce::String& linkText, const juce::String& linkAddress)
    : juce::HyperlinkButton (linkText, juce::URL())
    , address (linkAddress)
{
}

// Routes every click through the kit's URL opener and ignores the button's own URL, which the
// constructor leaves empty. An empty address does nothing; the download link keeps one until
// setUpdateInfo accepts an https address.
void HelpComponent::Link::clicked()
{
    if (address.isNotEmpty())
        tulvex::Platform::openUrl (address);
}

HelpComponent::LinkDrawableButton::LinkDrawableButton (const juce::String& name)
    : juce::DrawableButton (name, juce::DrawableButton::ImageFitted)
{
}

// Returns the hand cursor whatever the button's state.
juce::MouseCursor HelpComponent::LinkDrawableButton::getMouseCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

// Returns the tip of the first registered button that is the hovered component or contains it. Any
// other component gets an empty string, so only the link icons ever show a tip.
juce::String HelpComponent::IconTooltipWindow::getTipFor (juce::Component& component)
{
    for (auto* button : registered)
        if (button == &component || button->isParentOf (&component))
            return button->getTooltip();
    return {};
}

HelpComponent::EditorTooltipLookAndFeel::EditorTooltipLookAndFeel()
{
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff2b3042));
    setColour (juce::TooltipWindow::textColourId, lightText);
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (EditorPalette::outlineGrey));
}

// The base look-and-feel is asked for a size only, inside a 10000-pixel square so its own
// placement cannot shrink the tip.
juce::Rectangle<int> HelpComponent::EditorTooltipLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                                                juce::Point<int> screenPos,
                                                                                juce::Rectangle<int> parentArea)
{
    // The framework's size for the text, placed centred below the pointer.
    const auto size = juce::LookAndFeel_V4::getTooltipBounds (tipText, {}, { 0, 0, 10000, 10000 });
    // Each side is clamped to the parent area before placing. The tip is centred on the pointer 24
    // pixels below it, then shifted inside the parent. For a 120 x 30 tip with the pointer at
    // (500, 100), the result is (440, 124, 120, 30) when that fits.
    const auto width = juce::jmin (size.getWidth(), parentArea.getWidth());
    const auto height = juce::jmin (size.getHeight(), parentArea.getHeight());
    return juce::Rectangle<int> (screenPos.x - width / 2, screenPos.y + 24, width, height).constrainedWithin (parentArea);
}

//==============================================================================
HelpComponent::HelpContentComponent::HelpContentComponent (juce::ToggleButton& toggle, Link& terms)
    : downloadLink ("Download update", {})
    , mcpSetupLink ("Set up Tulvex MCP", marovane::addresses::mcpSetupGuide())
    , noticesLink ("Third-party notices", marovane::addresses::noticesPage())
    , usageDataToggle (toggle)
    , termsLink (terms)
{
    // The toggle and terms link are members of HelpComponent, passed in by reference. They are
    // children of the page so that they scroll with it.
    addAndMakeVisible (usageDataToggle);
    addAndMakeVisible (termsLink);

    styleLink (downloadLink, updateAccent, juce::Justification::centredRight);
    // Added hidden: it becomes visible only when setUpdateInfo is given a version and an https
    // address.
    addChildComponent (downloadLink);

    styleLink (mcpSetupLink, accent, juce::Justification::centredLeft);
    addAndMakeVisible (mcpSetupLink);

    copyIdButton.setColour (juce::TextButton::buttonColourId, boxFill);
    copyIdButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorPalette::hoverFill));
    copyIdButton.setColour (juce::TextButton::textColourOffId, lightText);
    copyIdButton.setColour (juce::TextButton::textColourOnId, lightText);
    copyIdButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Disabled until setMcpInstanceId supplies a non-empty id, so a click on an empty id cannot
    // happen through the button.
    copyIdButton.onClick = [this] { copyId(); };
    copyIdButton.setEnabled (false);
    addAndMakeVisible (copyIdButton);

    styleLink (noticesLink, accent, juce::Justification::centredLeft);
    addAndMakeVisible (noticesLink);

    // 600 wide and a provisional 900 tall. HelpComponent::resized sets the real width, and the
    // first paint posts the height the text needs.
    setSize (600, initialPageHeight);
}

// Copies the id, shows "Copied", and after 1200 ms puts "Copy ID" back. The SafePointer lets the
// delayed reset do nothing if the page has been deleted in the meantime. An empty id returns
// before anything changes.
void HelpComponent::HelpContentComponent::copyId()
{
    if (mcpInstanceId.isEmpty())
        return;

    clipboard.copyText (mcpInstanceId);
    copyIdButton.setButtonText ("Copied");

    juce::Component::SafePointer<HelpContentComponent> page (this);
    juce::Timer::callAfterDelay (copiedResetMs, [page] {
        if (page != nullptr)
            page->copyIdButton.setButtonText ("Copy ID");
    });
}

// Draws the whole page and places its children in one top-to-bottom pass. Each child's bounds
// depend on the y reached by the text above it, so any change to a text's line count moves
// everything below it.
void HelpComponent::HelpContentComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    PageWriter page { g, width };
    // Cleared on every paint, so the heading list and their tops describe only the latest layout.
    paintedHeadings.clear();
    paintedHeadingTops.clear();
    // Both wrappers record a title and its starting y before drawing. This keeps paintedHeadings
    // and paintedHeadingTops index-aligned.
    auto heading = [&] (const juce::String& title, juce::Colour colour = accent) {
        paintedHeadings.add (title);
        paintedHeadingTops.add (page.y);
        page.heading (title, colour);
    };
    auto section = [&] (const juce::String& title, const juce::String& text, int lines) {
        paintedHeadings.add (title);
        paintedHeadingTops.add (page.y);
        page.section (title, text, lines);
    };

    // The update box.
    if (latestVersion.isNotEmpty())
    {
        // A 57-pixel box inset half a pixel so its 1-pixel outline lands on whole pixels. The
        // title text stops 214 pixels from the right edge to leave room for the 150-pixel download
        // link, which ends 32 pixels from the edge. The page then moves 72 pixels down.
        const auto y = page.y;
        const juce::Rectangle<float> box (20.5f, (float) y + 0.5f, (float) width - 41.0f, 57.0f);
        g.setColour (boxFill);
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (updateAccent.withAlpha (0.88f));
        g.drawRoundedRectangle (box, 6.0f, 1.0f);

        g.setColour (updateTitle);
        g.setFont (editorFont (15.0f, true));
        g.drawFittedText ("Update available: v" + latestVersion, 32, y + 8, width - 214, 22, juce::Justification::centredLeft, 1);
        g.setColour (lightText);
        g.setFont (editorFont (13.0f));
        g.drawText ("A new Marovane release is available.", 32, y + 30, width - 214, 20, juce::Justification::centredLeft, true);

        downloadLink.setBounds (width - 182, y + 17, 150, 24);
        page.y += 72;
    }
    else
    {
        // With no update, the link gets empty bounds so it cannot be hit, even though
        // setUpdateInfo has already hidden it.
        downloadLink.setBounds ({});
    }

    section ("Chord Line", "Click empty space to add a chord. Click a block to edit; right-click to add, edit, or delete. Hold a block to audition.", 3);
    section ("Chord Editor", "Add/Edit Chord sets root, quality, bass note, Rest, and bar length.", 3);
    section ("Mood, Sections & Projects",
             "Mood Generator creates section sets. Section tabs switch variations; + captures the current setup. Projects saves local ideas.", 3);
    section ("Voicing & Piano Roll",
             "Voicing sets chord spread. Piano Roll follows selected output and supports the same click/right-click edits as the chord line.", 3);

    heading ("MIDI Routing");
    page.rows ({ { "MIDI ch 1", "Selected output" }, { "MIDI ch 2", "Bass lane" }, { "MIDI ch 3", "Body lane" }, { "MIDI ch 4", "Shimmer lane" } });

    section ("Sync Followers",
             "Leader publishes progression, key, scale, BPM, and sections. Followers can still change Sync and Output; shared edits snap back to the leader.", 3);
    section ("Tulvex MCP",
             "Tulvex MCP can edit this loaded arrangement and list, read, create, update, or delete saved pure-JSON Marovane Projects without an open plugin. If several Marovane instances are open, choose the shown ID for live edits. Sync and output settings stay local. The last live MCP edit can be undone.",
             7);
    // Placed in the 28-pixel gap that section() left after the MCP paragraph, so the link sits
    // right under that text. The extra 24 pixels then separate it from the id box.
    mcpSetupLink.setBounds (20, page.y - 28, 180, 24);
    page.y += 24;

    // The instance id box.
    {
        // A 50-pixel box holding a caption, the id fitted to one line, and the Copy ID button 108
        // pixels from the right. The page advances 78 pixels, leaving 28 below the box.
        const auto y = page.y;
        g.setColour (boxFill);
        g.fillRoundedRectangle (juce::Rectangle<float> (20.0f, (float) y, (float) width - 40.0f, 50.0f), 6.0f);
        g.setColour (juce::Colour (EditorPalette::outlineGrey));
        g.drawRoundedRectangle (juce::Rectangle<float> (20.5f, (float) y + 0.5f, (float) width - 41.0f, 49.0f), 6.0f, 1.0f);
        copyIdButton.setBounds (width - 108, y + 8, 76, 34);
        g.setColour (juce::Colour (EditorPalette::dimText));
        g.setFont (editorFont (12.0f, true));
        g.drawText ("Current instance ID", 32, y + 5, width - 140, 18, juce::Justification::centredLeft, true);
        g.setColour (lightText);
        g.setFont (editorFont (13.0f));
        g.drawFittedText (mcpInstanceId, 32, y + 23, width - 140, 22, juce::Justification::centredLeft, 1);
        page.y += 78;
    }

    heading ("Shortcuts");
    page.rows ({ { "Cmd/Ctrl + Z", "Undo" }, { "Cmd/Ctrl + Shift + Z", "Redo" } });

    heading ("Arrangement Layers");
    page.layerRow ("Shimmer", juce::Colour (EditorPalette::shimmerAccent), "High lane. Top adds one note; Color adds 7/9/11/13 tones.", 14);
    page.layerRow ("Body", juce::Colour (EditorPalette::bodyAccent), "Main chord lane. Root, 5th, and Shimmer fill the chord bed.", 14);
    page.layerRow ("Bass", juce::Colour (EditorPalette::bassAccent), "Low-end lane. +Oct and +5th add weight.", 28);

    section ("Legato & Export",
             "Each lane has Legato. Main export follows selected output; footer icons export fixed Bass, Body, or Shimmer files.", 3);
    section ("JSON & Ideas", "The {} panel imports/exports JSON. ChatGPT and Gemini can draft ideas to paste back in.", 3);

    heading ("Privacy");
    // The switch takes a 22-pixel row. Below it goes the consent text from the telemetry client,
    // allowed up to four lines, then the terms link 6 pixels under the paragraph. A 58-pixel step
    // clears the link.
    usageDataToggle.setBounds (20, page.y, width - 40, 22);
    page.y += 28;
    page.paragraph (tulvex::TelemetryClient::getConsentText(), bodyText, 4);
    termsLink.setBounds (20, page.y + 6, 150, 24);
    page.y += 58;

    heading ("Third-party Notices", juce::Colour (EditorPalette::bassAccent));
    page.paragraph ("Built with JUCE.", bodyText, 1);
    noticesLink.setBounds (20, page.y + 6, 150, 24);
    page.y += 58;

    // The page's height follows what it drew, after this paint.
    const auto needed = page.y + 20;
    // Stored for fitHeightNow. When the height differs, the resize is posted rather than made
    // inside paint, and is skipped if the page is gone by then. The resulting repaint computes the
    // same height and posts nothing more. For example, a page that ends at y = 1480 needs 1500, so
    // a 900-pixel page is resized once to 1500.
    neededHeight = needed;
    if (needed != getHeight())
    {
        juce::Component::SafePointer<HelpContentComponent> self (this);
        juce::MessageManager::callAsync ([self, needed] {
            if (self != nullptr)
                self->setSize (self->getWidth(), needed);
        });
    }
}

// Runs paint into a throwaway 1 x 1 image so the layout and neededHeight are computed without
// drawing on screen, then applies the height at once. Any resize that paint posted later sets the
// same height.
void HelpComponent::HelpContentComponent::fitHeightNow()
{
    juce::Image scratch (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (scratch);
    paint (g);
    setSize (getWidth(), neededHeight);
}

//==============================================================================
HelpComponent::HelpComponent()
    : termsLink ("Terms & Privacy", marovane::addresses::termsPage())
    , tooltipWindow (this, 700)
    , content (usageDataToggle, termsLink)
{
    // Close only forwards to onClose when one is set; the owner decides what closing means.
    closeButton.setColour (juce::TextButton::buttonColourId, boxFill);
    closeButton.setColour (juce::TextButton::textColourOffId, lightText);
    closeButton.setColour (juce::TextButton::textColourOnId, lightText);
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    // Starts off, and is set without notification, so neither this nor setUsageDataEnabled fires
    // onUsageDataChanged. Only a user click reports the new state.
    usageDataToggle.setToggleState (false, juce::dontSendNotification);
    usageDataToggle.setColour (juce::ToggleButton::textColourId, lightText);
    usageDataToggle.setColour (juce::ToggleButton::tickColourId, accent);
    usageDataToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    usageDataToggle.onClick = [this] {
        if (onUsageDataChanged)
            onUsageDataChanged (usageDataToggle.getToggleState());
    };

    // Styled here because the page only adds this link as a child.
    styleLink (termsLink, accent, juce::Justification::centredLeft);

    // The tip look-and-feel is detached in the destructor so the tooltip window holds no reference
    // to it afterwards.
    tooltipWindow.setLookAndFeel (&tooltipLookAndFeel);
    tooltipWindow.setOpaque (false);

    // Vertical scroll bar only. The viewport does not own the page, which is a member of this
    // component.
    contentViewport.setScrollBarsShown (true, false);
    contentViewport.setViewedComponent (&content, false);
    addAndMakeVisible (contentViewport);

    makeLinkButton (websiteButton, globeIcon, "Open Tulvex website", marovane::addresses::homePage());
    makeLinkButton (documentationButton, bookIcon, "Open Marovane user guide", marovane::addresses::userGuide());
    // Support has no address, so the generic click handler set by makeLinkButton would do nothing.
    // It is replaced below by the contact callback, which must be assigned after makeLinkButton,
    // since makeLinkButton sets onClick itself.
    makeLinkButton (emailButton, envelopeIcon, "Contact TULVEX support", {});
    makeLinkButton (discordButton, faceIcon, "Join Tulvex on Discord", marovane::addresses::communityInvite());
    emailButton.onClick = [this] {
        if (onContactSupport)
            onContactSupport();
    };
}

HelpComponent::~HelpComponent()
{
    tooltipWindow.setLookAndFeel (nullptr);
}

// Adds an icon button with its tip and a 2-pixel inset, and registers it with the tooltip window
// so its tip can show. If the SVG fails to parse, the button keeps no images but still opens its
// address.
void HelpComponent::makeLinkButton (LinkDrawableButton& button, const char* svg, const juce::String& tooltip,
                                    const juce::String& address)
{
    addAndMakeVisible (button);
    button.setTooltip (tooltip);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setEdgeIndent (2);

    if (auto drawable = juce::Drawable::createFromImageData (svg, std::strlen (svg)))
    {
        // The white strokes become lightText for the normal image. The copy swaps that colour for
        // a brighter one for the hover and pressed images. DrawableButton keeps its own copies, so
        // these locals may go out of scope.
        drawable->replaceColour (juce::Colours::white, lightText);
        auto over = drawable->createCopy();
        over->replaceColour (lightText, juce::Colour (0xfff4f7ff));
        button.setImages (drawable.get(), over.get(), over.get());
    }

    button.address = address;
    tooltipWindow.registerButton (button);
    // Captures the button by reference, which works because the button is a member that lives as
    // long as this component. Clicks with an empty address do nothing.
    button.onClick = [&button] {
        if (button.address.isNotEmpty())
            tulvex::Platform::openUrl (button.address);
    };
}

// The Copy ID button is enabled only for a non-empty id. The repaint redraws the id box with the
// new text.
void HelpComponent::setMcpInstanceId (const juce::String& id)
{
    content.mcpInstanceId = id;
    content.copyIdButton.setEnabled (id.isNotEmpty());
    content.repaint();
}

void HelpComponent::setUsageDataEnabled (bool enabled)
{
    usageDataToggle.setToggleState (enabled, juce::dontSendNotification);
}

void HelpComponent::setUpdateInfo (const juce::String& version, const juce::String& downloadUrl)
{
    content.latestVersion = version;
    const auto offered = version.isNotEmpty() && tulvex::UpdateChecker::isHttpsAddress (downloadUrl);
    content.downloadLink.setAddress (offered ? downloadUrl : juce::String());
    content.downloadLink.setVisible (offered);
    content.repaint();
}

juce::String HelpComponent::versionText()
{
    // The version comes from the plug-in build's JucePlugin_VersionString macro.
    return juce::String ("v") + JucePlugin_VersionString;
}

void HelpComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    // Inset half a pixel so the frame outline drawn last falls on whole pixels.
    const juce::Rectangle<float> frame (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);

    g.setColour (juce::Colour (EditorPalette::panel));
    g.fillRoundedRectangle (frame, 6.0f);

    juce::Path header;
    // The header band is rounded only at its top corners and clipped to the panel height, so a
    // very short panel is not overdrawn.
    header.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) juce::jmin (height, headerHeight), 6.0f, 6.0f, true, true,
                                false, false);
    g.setColour (juce::Colour (EditorPalette::windowBackground));
    g.fillPath (header);

    g.setColour (lightText);
    g.setFont (editorFont (24.0f, true));
    g.drawText ("Help, Privacy & Tips", 25, 0, width - 50, headerHeight, juce::Justification::centredLeft, true);

    // The footer band is 38 pixels or the whole height if smaller, with a 1-pixel divider along
    // its top edge.
    const auto footer = juce::jmin (height, footerHeight);
    g.setColour (boxFill.withAlpha (0.72f));
    g.fillRect (2, height - footer, width - 4, footer);
    g.setColour (juce::Colour (EditorPalette::outlineGrey).withAlpha (0.38f));
    g.fillRect (3, height - footer, juce::jmax (0, width - 6), 1);

    g.setColour (juce::Colour (EditorPalette::dimText).withAlpha (0.88f));
    g.setFont (editorFont (12.0f, true));
    // Right-aligned in a box 25 pixels inside the footer's right edge.
    const auto versionRight = width - 2 - 25;
    const auto versionWidth = juce::jmin (80, juce::jmax (0, versionRight - 25));
    g.drawText (versionText(), versionRight - versionWidth, height - footer, versionWidth, footer, juce::Justification::centredRight, true);

    g.setColour (juce::Colour (EditorPalette::outlineGrey));
    g.drawRoundedRectangle (frame, 6.0f, 2.0f);
}

void HelpComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Header buttons are placed from the right. Close is 70 pixels wide and ends 25 pixels from
    // the edge; the icons are 28 pixels wide at a 36-pixel pitch. Documentation ends 12 pixels
    // before Close.
    closeButton.setBounds (width - 95, 14, 70, 27);
    documentationButton.setBounds (width - 135, 14, 28, 27);
    emailButton.setBounds (width - 171, 14, 28, 27);
    discordButton.setBounds (width - 207, 14, 28, 27);
    websiteButton.setBounds (width - 243, 14, 28, 27);

    // The viewport starts 10 pixels below the 55-pixel header and stops 10 pixels above the
    // 38-pixel footer: 65 + (height - 113) = height - 48. For example, a 700-pixel panel gets a
    // 587-pixel viewport.
    contentViewport.setBounds (10, 65, width - 20, height - 113);
    // The page takes the viewport's width and returns to the provisional 900 height. Its next
    // paint posts the height it actually needs.
    content.setSize (contentViewport.getWidth(), initialPageHeight);
}
