// SPDX-License-Identifier: GPL-3.0-or-later
// Scaling, layout and painting of the plug-in window.
#include "MarovaneEditor.h"

#include "EditorFonts.h"
#include "EditorPalette.h"
#include "EditorText.h"
#include "EditorWarmup.h"
#include "kit/settings/SettingsStore.h"
#include "processor/MarovaneProcessor.h"

namespace
{
const juce::Rectangle<int> noBounds;

// Half-pixel inset of a rectangle, sizes not below 0.
juce::Rectangle<float> insetHalfPixel (juce::Rectangle<int> area)
{
    // Shifting by half a pixel puts a 1-pixel stroke on pixel centres, and the size shrinks by one
    // to match. For example, area (0, 0, 10, 4) becomes (0.5, 0.5, 9, 3). An area 0 wide gives
    // width 0, not -1.
    const auto r = area.toFloat();
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}

void drawPanelShape (juce::Graphics& g, juce::Rectangle<int> area, float fillAlpha)
{
    // Areas that updateLayout left empty, such as the sections panel while editing, draw nothing
    // here.
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    const auto r = insetHalfPixel (area);
    g.setColour (juce::Colour (EditorPalette::baseFill).withAlpha (fillAlpha));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (juce::Colour (EditorPalette::outline));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

// Passing noBounds with visible false both hides a component and collapses it to an empty
// rectangle.
void place (juce::Component& component, juce::Rectangle<int> bounds, bool visible = true)
{
    component.setVisible (visible);
    component.setBounds (bounds);
}

// Chord lengths are in ticks, and the sum is divided by ticksPerBar. Chords of one bar and half a
// bar give 1.5, and an empty list gives 0.
double chordBars (const ParsedChordList& chords)
{
    double ticks = 0.0;
    for (const auto& chord : chords)
        ticks += chord.length;
    return ticks / marovane::ticksPerBar;
}
} // namespace

//==============================================================================
// Scaling
void MarovaneEditor::resized()
{
    // Only the width sets the scale. A window twice designWidth wide gives 2.0, and the height
    // plays no part.
    const auto scale = (double) getWidth() / (double) designWidth;

    // The wrapper's own size never changes after the first layout; a resize of
    // the window only changes its transform.
    contentWrapper.setBounds (0, 0, designWidth, designHeight);
    contentWrapper.setTransform (juce::AffineTransform::scale ((float) scale));

    if (scaleResetCorner != nullptr)
    {
        // The corner is an 18 by 18 square at the editor's bottom-right, in editor pixels rather
        // than design ones. toFront(false) raises it above the wrapper without taking focus.
        scaleResetCorner->setBounds (getWidth() - 18, getHeight() - 18, 18, 18);
        scaleResetCorner->toFront (false);
    }

    // Every resize writes the current scale to the settings store.
    storeScale (scale);

    if (welcomeDialog != nullptr && welcomeDialog->isVisible())
        welcomeDialog->toFront (true);
}

void MarovaneEditor::storeScale (double scale)
{
    // The scale goes under the "ui" group, property "scale", of the "TULVEX/Marovane" settings
    // store.
    const tulvex::SettingsStore settings ("TULVEX/Marovane");
    settings.setProperty ("ui", "scale", scale);
}

//==============================================================================
// Layout
void MarovaneEditor::updateLayout()
{
    // Every painted area is cleared first, so only the layout of the current mode sets them again.
    // paintContent and paintEditHighlight skip any area left empty.
    editHighlightArea = arrangementPanelArea = sectionsPanelArea = outputsPanelArea = bottomBarArea = hintArea = headerRuleArea = {};

    layoutHeaderAndMusicRow();
    headerRuleArea = { 10, 55, 580, 1 };

    // Editing mode means exactly that the chord edit popover is visible.
    const auto editing = chordEditPopover.isVisible();
    setModeVisibility (editing);
    // The piano roll's add column is shown only while editing and only when this editor is not a
    // sync follower.
    pianoRoll.setAddColumnVisible (editing && ! isSyncFollower());

    if (editing)
        layoutEditingMode();
    else
        layoutNormalMode();

    bottomBarArea = { 10, 824, 580, 26 };
    hintArea = { 22, 826, 556, 22 };
    // The hint label sits inside the bottom bar panel and is raised so the panel does not cover
    // it.
    hintLabel.setBounds (hintArea);
    hintLabel.toFront (false);

    // Overlays are laid out last so that their toFront calls stack them above the controls just
    // placed.
    layoutOverlays();
    // The wrapper paints the panel areas, so it is repainted whenever they change.
    contentWrapper.repaint();
}

void MarovaneEditor::layoutHeaderAndMusicRow()
{
    place (makerLabel, { 10, 10, 160, 14 });
    place (productLabel, { 10, 24, 160, 34 });
    helpButton.setBounds (546, 12, 44, 30);
    jsonButton.setBounds (494, 12, 44, 30);
    projectsButton.setBounds (388, 12, 98, 30);
    moodButton.setBounds (238, 12, 142, 30);

    place (keyLabel, { 10, 64, 30, 24 });
    place (keyBox, { 40, 64, 72, 24 });
    place (scaleLabel, { 120, 64, 42, 24 });
    place (scaleBox, { 162, 64, 132, 24 });

    // The tempo caption and value are shown only when formatBpmRange yields text for the suggested
    // tempo.
    const auto hasTempo = formatBpmRange (processor.getCurrentSuggestedBpm(), {}).isNotEmpty();
    if (hasTempo)
    {
        place (bpmCaption, { 306, 64, 34, 24 });
        place (bpmLabel, { 340, 64, 56, 24 });
        place (syncLabel, { 402, 64, 38, 24 });
        // With a tempo, the sync buttons are 48 wide from x 446, so button 1 starts at 494.
        // Without one they are 80 wide from x 350.
        for (size_t i = 0; i < syncButtons.size(); ++i)
            place (syncButtons[i], { 446 + 48 * (int) i, 64, 48, 24 });
    }
    else
    {
        place (bpmCaption, noBounds, false);
        place (bpmLabel, noBounds, false);
        place (syncLabel, { 306, 64, 38, 24 });
        for (size_t i = 0; i < syncButtons.size(); ++i)
            place (syncButtons[i], { 350 + 80 * (int) i, 64, 80, 24 });
    }
}

void MarovaneEditor::setModeVisibility (bool editing)
{
    // Tab 0 is bass, 1 is body and 2 is shimmer, going by which controls each value reveals. The
    // octave boxes are hidden in both modes.
    const auto tab = selectedRoleTab;
    const auto normal = ! editing;

    for (auto* roleTab : { &roleTabBass, &roleTabBody, &roleTabShimmer })
        roleTab->setVisible (normal);
    for (auto* box : { &bassOctaveBox, &bodyOctaveBox, &shimmerOctaveBox })
        box->setVisible (false);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &bassAddOctaveToggle, &bassAddFifthToggle, &bassOctaveLabel, &bassOctaveKnob })
        c->setVisible (normal && tab == 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &bodyAddRootToggle, &bodyAddFifthToggle, &bodyWithShimmerToggle,
                                                                        &bodyOctaveLabel, &bodyOctaveKnob, &bodyVoicingKnob })
        c->setVisible (normal && tab == 1);
    for (auto& button : shimmerModeButtons)
        button.setVisible (normal && tab == 2);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &shimmerOctaveLabel, &shimmerOctaveKnob, &shimmerVoicingKnob })
        c->setVisible (normal && tab == 2);

    // In editing mode the voicing labels caption the voicing boxes. In normal mode they caption
    // the knobs of their own tab.
    bodyVoicingLabel.setVisible (editing || tab == 1);
    shimmerVoicingLabel.setVisible (editing || tab == 2);
    bodyVoicingBox.setVisible (editing);
    shimmerVoicingBox.setVisible (editing);
    // The legato toggle is also hidden while a chord draft is active.
    legatoToggle.setVisible (normal && ! chordDraft.active);

    juce::Component* normalOnly[] = { &outputsLabel, &outputHintLabel, progressionClipButton.get(), &sectionsLabel,
                                      &sectionHoverLabel, &activeSectionLabel, &sectionRow };
    for (auto* c : normalOnly)
        c->setVisible (normal);
    for (auto& pill : outputPills)
        pill.setVisible (normal);
    for (auto& button : layerClipButtons)
        button->setVisible (normal);
}

// The caption is 50 wide and min(72, 20) = 20 high. It overlaps the top-left corner of the 116 by
// 72 knob, which is placed at the same x and y.
void MarovaneEditor::placeKnobGroup (juce::Label& caption, const juce::String& text, ArrangementKnob& knob, int x, int y)
{
    constexpr int groupWidth = 116, groupHeight = 72;
    caption.setText (text, juce::dontSendNotification);
    caption.setFont (editorFont (11.5f));
    caption.setJustificationType (juce::Justification::centredRight);
    caption.setBounds (x, y, 50, juce::jmin (groupHeight, 20));
    knob.setBounds (x, y, groupWidth, groupHeight);
}

void MarovaneEditor::layoutNormalMode()
{
    sectionsPanelArea = { 10, 104, 350, 88 };
    outputsPanelArea = { 368, 104, 222, 88 };

    // Sections panel: title row, then the tabs, then the active section's name.
    {
        // Insetting 10 on each side and 7 top and bottom turns the 350 by 88 panel into a 330 by
        // 74 area at (20, 111).
        auto content = sectionsPanelArea.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (7).withTrimmedBottom (7);
        auto titleRow = content.removeFromTop (16);
        sectionsLabel.setText ("Sections", juce::dontSendNotification);
        sectionsLabel.setJustificationType (juce::Justification::centredLeft);
        sectionsLabel.setBounds (titleRow.removeFromLeft (juce::jmin (72, titleRow.getWidth())));
        updateSectionLabels();
        sectionHoverLabel.setBounds (titleRow);
        content.removeFromTop (5);
        sectionRow.setBounds (content.removeFromTop (27));
        content.removeFromTop (3);
        activeSectionLabel.setBounds (content);
    }

    // Outputs panel: title row, the four pills, the four clip buttons.
    {
        auto content = outputsPanelArea.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (7).withTrimmedBottom (7);
        auto titleRow = content.removeFromTop (16);
        outputsLabel.setBounds (titleRow.removeFromLeft (70));
        outputHintLabel.setBounds (titleRow);

        content.removeFromTop (4);
        auto pillRow = content.removeFromTop (24);
        // The pill row is capped at 320 wide and centred. Here the content is only 202 wide, so
        // each quarter is 50.
        const auto rowWidth = juce::jmin (pillRow.getWidth(), 320);
        pillRow = pillRow.withSizeKeepingCentre (rowWidth, 24);
        const auto quarter = rowWidth / 4;
        for (size_t i = 0; i < outputPills.size(); ++i)
            outputPills[i].setBounds (i + 1 < outputPills.size() ? pillRow.removeFromLeft (quarter) : pillRow);

        content.removeFromTop (6);
        const auto clipRow = content.removeFromTop (24);
        constexpr int buttonSize = 24, buttonGap = 8;
        // The group is 4*24 + 3*8 = 120 wide. With a clip row at x 378 that is 202 wide, the first
        // button lands at 378 + 41 = 419. The centring assumes four buttons in all.
        constexpr int groupWidth = 4 * buttonSize + 3 * buttonGap;
        auto x = clipRow.getX() + (clipRow.getWidth() - groupWidth) / 2;
        progressionClipButton->setBounds (x, clipRow.getY(), buttonSize, buttonSize);
        for (auto& button : layerClipButtons)
        {
            x += buttonSize + buttonGap;
            button->setBounds (x, clipRow.getY(), buttonSize, buttonSize);
        }
    }

    // Arrangement panel: the role tabs, the selected role's knobs and toggles.
    arrangementPanelArea = { 10, 198, 580, 88 };
    // The role tabs stack with shimmer at the top, then body, then bass.
    roleTabShimmer.setBounds (18, 206, 74, 24);
    roleTabBody.setBounds (18, 230, 74, 24);
    roleTabBass.setBounds (18, 254, 74, 24);

    constexpr int groupY = 206, octaveX = 100, voicingX = 224;
    // The default branch covers tab 1 and any other value with the body layout.
    switch (selectedRoleTab)
    {
        case 0:
            placeKnobGroup (bassOctaveLabel, "Octave", bassOctaveKnob, octaveX, groupY);
            bassAddOctaveToggle.setBounds (224, 215, 176, 24);
            bassAddFifthToggle.setBounds (406, 215, 176, 24);
            break;
        case 2:
            placeKnobGroup (shimmerOctaveLabel, "Octave", shimmerOctaveKnob, octaveX, groupY);
            placeKnobGroup (shimmerVoicingLabel, "Voicing", shimmerVoicingKnob, voicingX, groupY);
            shimmerModeButtons[0].setBounds (348, 215, 58, 24);
            shimmerModeButtons[1].setBounds (406, 215, 58, 24);
            shimmerModeButtons[2].setBounds (464, 215, 58, 24);
            shimmerModeButtons[3].setBounds (522, 215, 60, 24);
            break;
        default:
            placeKnobGroup (bodyOctaveLabel, "Octave", bodyOctaveKnob, octaveX, groupY);
            placeKnobGroup (bodyVoicingLabel, "Voicing", bodyVoicingKnob, voicingX, groupY);
            bodyAddRootToggle.setBounds (348, 215, 74, 24);
            bodyAddFifthToggle.setBounds (428, 215, 74, 24);
            bodyWithShimmerToggle.setBounds (508, 215, 74, 24);
            break;
    }
    legatoToggle.setBounds (512, 246, 70, 22);

    // Both modes end the piano roll region at y 850: normal mode runs 286 + 564, and editing mode
    // runs 285 + 565.
    layoutPianoRollRegion (286, 564, false);
}

void MarovaneEditor::layoutEditingMode()
{
    // Only the first output pill is collapsed here. setModeVisibility already hides all of these
    // controls.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &sectionsLabel, &sectionHoverLabel, &activeSectionLabel, &sectionRow,
                                                                        &outputsLabel, &outputHintLabel, &legatoToggle, &outputPills[0] })
        c->setBounds (noBounds);

    bodyVoicingLabel.setText ("Body:", juce::dontSendNotification);
    bodyVoicingLabel.setFont (editorFont (12.0f));
    bodyVoicingLabel.setJustificationType (juce::Justification::centredLeft);
    bodyVoicingLabel.setBounds (10, 104, 40, 24);
    bodyVoicingBox.setBounds (50, 104, 245, 24);
    shimmerVoicingLabel.setText ("Shimmer:", juce::dontSendNotification);
    shimmerVoicingLabel.setFont (editorFont (12.0f));
    shimmerVoicingLabel.setJustificationType (juce::Justification::centredLeft);
    shimmerVoicingLabel.setBounds (305, 104, 62, 24);
    shimmerVoicingBox.setBounds (367, 104, 223, 24);

    // The popover ends at y 285, which is where the editing-mode piano roll region starts.
    chordEditPopover.setBounds (10, 134, 580, 151);

    layoutPianoRollRegion (285, 565, true);
}

void MarovaneEditor::layoutPianoRollRegion (int top, int height, bool editing)
{
    pianoRollLabel.setText ("Piano Roll | " + formatBarCount (chordBars (pianoRoll.getChords())), juce::dontSendNotification);

    // The viewport starts 8 below the region's top and is 40 shorter than the region. In normal
    // mode it spans y 294 to 818, just above the bottom bar at 824.
    pianoRollViewport.setBounds (10, top + 8, 580, height - 40);
    const auto viewport = pianoRollViewport.getBounds();
    const auto innerWidth = juce::jmax (viewport.getWidth() - 20, 0);
    // For a 580-wide viewport, the inner width is 560. The label gets min(280, 220) = 220, and the
    // chord info label gets the remaining 340.
    const auto labelWidth = juce::jmin (innerWidth / 2, 220);
    const auto labelHeight = juce::jmin (24, juce::jmax (viewport.getHeight() - 8, 0));
    pianoRollLabel.setBounds (viewport.getX() + 10, viewport.getY() + 8, labelWidth, labelHeight);
    chordInfoLabel.setBounds (viewport.getX() + 10 + labelWidth, viewport.getY() + 8, innerWidth - labelWidth, labelHeight);
    pianoRollLabel.toFront (false);
    chordInfoLabel.toFront (false);

    // The roll is told how tall its viewport is.
    pianoRoll.setVisibleHeight (viewport.getHeight());

    if (editing)
    {
        const auto popover = chordEditPopover.getBounds();
        // The highlight frames the union of popover and viewport, or whichever is not empty, grown
        // by 4 on every side. The popover (10, 134, 580, 151) and viewport (10, 293, 580, 525)
        // give a frame of (6, 130, 588, 692).
        auto area = popover.isEmpty() ? viewport : viewport.isEmpty() ? popover
                                                                      : popover.getUnion (viewport);
        editHighlightArea = { area.getX() - 4, area.getY() - 4, juce::jmax (area.getWidth() + 8, 0), juce::jmax (area.getHeight() + 8, 0) };
    }
}

void MarovaneEditor::layoutOverlays()
{
    const auto supportOpen = supportDialog != nullptr && supportDialog->isVisible();
    const auto welcomeOpen = welcomeDialog != nullptr && welcomeDialog->isVisible();
    // "covered" counts the full-window overlays but not the progression panel. "dim" counts the
    // progression panel but not the JSON overlay or project library. Only "covered" decides
    // whether the progression panel and popover are raised.
    const auto covered = helpPanel.isVisible() || supportOpen || moodPanel.isVisible() || jsonOverlay->isVisible()
                         || projectLibrary.isVisible();
    const auto dim = helpPanel.isVisible() || supportOpen || moodPanel.isVisible() || progressionPanel.isVisible();
    const auto dialogOpen = confirmationDialog.isVisible() || sectionRenameDialog.isVisible();
    const juce::Rectangle<int> whole (0, 0, designWidth, designHeight);

    // The scrim is raised first, so each later toFront stacks a panel or dialog above it.
    if (dim || dialogOpen)
    {
        modalScrim.setDimmed (true);
        modalScrim.setVisible (true);
        modalScrim.setBounds (whole);
        modalScrim.toFront (true);
    }
    else
    {
        modalScrim.setVisible (false);
    }

    if (helpPanel.isVisible())
    {
        helpPanel.setBounds (40, 40, 520, 780);
        helpPanel.toFront (true);
    }
    if (supportOpen)
    {
        supportDialog->setBounds (whole);
        supportDialog->toFront (true);
    }
    if (moodPanel.isVisible())
    {
        const auto height = moodPanel.getPreferredHeight();
        // The mood panel is centred vertically but kept at least 5 from the top. A preferred
        // height 200 less than designHeight leaves 100 above it.
        moodPanel.setBounds (60, juce::jmax (5, (designHeight - height) / 2), 480, height);
        moodPanel.toFront (true);
    }
    if (jsonOverlay->isVisible())
    {
        jsonOverlay->setBounds (whole);
        jsonOverlay->toFront (true);
    }
    if (projectLibrary.isVisible())
    {
        projectLibrary.setBounds (whole);
        projectLibrary.toFront (true);
    }
    if (progressionPanel.isVisible())
    {
        progressionPanel.setBounds (30, 102, 540, 112);
        const auto panelWidth = progressionPanel.getWidth();
        // The children are placed relative to the panel width. At 540, the editor is 420 wide and
        // the close button starts at 445.
        progressionEditor.setBounds (25, 68, panelWidth - 120, 28);
        progressionCloseButton.setBounds (panelWidth - 95, 14, 70, 28);
        if (! covered)
            progressionPanel.toFront (true);
    }
    // The popover is raised only when no full overlay and no dialog is open, so it never rises
    // above them.
    if (chordEditPopover.isVisible() && ! covered && ! dialogOpen)
        chordEditPopover.toFront (true);
    if (confirmationDialog.isVisible())
    {
        confirmationDialog.setBounds (50, 345, 500, 170);
        confirmationDialog.toFront (true);
    }
    if (sectionRenameDialog.isVisible())
    {
        sectionRenameDialog.setBounds (90, 345, 420, 170);
        sectionRenameDialog.toFront (true);
    }
    // The welcome dialog is raised near the end and the support dialog after it. When both are
    // open, the support dialog is topmost.
    if (welcomeOpen)
    {
        welcomeDialog->setBounds (whole);
        welcomeDialog->toFront (true);
    }
    if (supportOpen)
        supportDialog->toFront (true);
}

//==============================================================================
// Painting
void MarovaneEditor::paint (juce::Graphics& g)
{
    // The editor fills itself with plain background, and the wrapper paints the scaled content.
    g.fillAll (juce::Colour (EditorPalette::windowBackground));
}

void MarovaneEditor::paintContent (juce::Graphics& g)
{
    // The artwork is stretched over the design once a process (usually before
    // the first window, by the warm-up); painting then copies it.
    if (! backgroundImage.isValid())
        backgroundImage = EditorWarmup::backgroundArtwork();
    // The image is drawn in design coordinates, and the wrapper's transform scales it to the
    // window.
    g.drawImageAt (backgroundImage, 0, 0);

    if (headerRuleArea.getWidth() > 0 && headerRuleArea.getHeight() > 0)
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (headerRuleArea);
    }

    // The arrangement panel is filled more opaquely (0.56) than the other panels (0.44).
    drawPanelShape (g, sectionsPanelArea, 0.44f);
    drawPanelShape (g, outputsPanelArea, 0.44f);
    drawPanelShape (g, bottomBarArea, 0.44f);
    drawPanelShape (g, arrangementPanelArea, 0.56f);
}

void MarovaneEditor::paintEditHighlight (juce::Graphics& g)
{
    const auto supportOpen = supportDialog != nullptr && supportDialog->isVisible();
    // No highlight is drawn unless editing, or while help, support, a confirmation or a rename
    // dialog is open.
    if (! chordEditPopover.isVisible() || helpPanel.isVisible() || supportOpen || confirmationDialog.isVisible()
        || sectionRenameDialog.isVisible())
        return;
    if (editHighlightArea.getWidth() < 1 || editHighlightArea.getHeight() < 1)
        return;

    const auto r = insetHalfPixel (editHighlightArea);
    const juce::Colour highlight (EditorPalette::accent);
    g.setColour (highlight.withAlpha (0.06f));
    // A faint, wider stroke 1 pixel outside acts as a glow around the stronger inner line.
    g.drawRoundedRectangle (r.expanded (1.0f), 13.0f, 2.0f);
    g.setColour (highlight.withAlpha (0.32f));
    g.drawRoundedRectangle (r, 12.0f, 1.25f);
}

// The wrapper forwards painting, over-children painting and resizing to its owner, and does
// nothing while no owner is set.
void MarovaneEditor::ContentWrapper::paint (juce::Graphics& g)
{
    if (owner != nullptr)
        owner->paintContent (g);
}

void MarovaneEditor::ContentWrapper::paintOverChildren (juce::Graphics& g)
{
    // Painting over the children puts the highlight above the piano roll and popover.
    if (owner != nullptr)
        owner->paintEditHighlight (g);
}

void MarovaneEditor::ContentWrapper::resized()
{
    if (owner != nullptr)
        owner->updateLayout();
}

MarovaneEditor::PianoRollViewport::PianoRollViewport()
    : juce::Viewport (juce::String())
{
    // Not opaque, so the background artwork shows through around the roll.
    setOpaque (false);
}

void MarovaneEditor::PianoRollViewport::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    // A faint rounded border is drawn over the scrolled content.
    g.drawRoundedRectangle (insetHalfPixel (getLocalBounds()), 8.0f, 1.0f);
}

void MarovaneEditor::PianoRollViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    // The whole viewed component is repainted on every scroll.
    if (auto* viewed = getViewedComponent())
        viewed->repaint();
}

//==============================================================================
void MarovaneEditor::updatePianoRollViewport()
{
    const auto visibleHeight = pianoRollViewport.getHeight();
    const auto rollHeight = pianoRoll.getHeight();
    const auto y = pianoRollViewport.getViewPositionY();

    // Only a vertical scrollbar is ever shown, and only when the roll is taller than the viewport.
    const auto scrolls = visibleHeight < rollHeight;
    pianoRollViewport.setScrollBarsShown (scrolls, false, false, false);

    // The roll narrows by the scrollbar thickness so the bar does not cover it. Its height is at
    // least the visible height.
    const auto width = pianoRollViewport.getWidth() - (scrolls ? pianoRollViewport.getScrollBarThickness() : 0);
    const auto fullHeight = juce::jmax (rollHeight, visibleHeight);
    if (width > 0)
        pianoRoll.setSize (width, fullHeight);

    // The current scroll position is kept, clamped, only while it is more than 2 pixels above the
    // bottom. Otherwise the view sticks to the bottom. With 500 visible of an 800-high roll, y 100
    // stays, but y 299 snaps to 300. A roll that fits gives position 0.
    if (rollHeight > visibleHeight && y < rollHeight - visibleHeight - 2)
        pianoRollViewport.setViewPosition (0, juce::jlimit (0, fullHeight - visibleHeight, y));
    else
        pianoRollViewport.setViewPosition (0, fullHeight - visibleHeight);

    // The bar count in the label is refreshed because the chords may have changed the roll.
    pianoRollLabel.setText ("Piano Roll | " + formatBarCount (chordBars (pianoRoll.getChords())), juce::dontSendNotification);
}
