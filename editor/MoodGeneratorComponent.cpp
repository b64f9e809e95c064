// SPDX-License-Identifier: GPL-3.0-or-later
#include "MoodGeneratorComponent.h"

#include "EditorFonts.h"
#include "EditorPalette.h"
#include "processor/exchange/PortableJson.h"

namespace
{
// The palette values are wrapped once as juce::Colour at namespace scope, so paint and the option
// look-and-feel share the same objects. The header band, separators and selector background build
// colours straight from the palette instead.
const juce::Colour baseFill (EditorPalette::baseFill);
const juce::Colour hoverFill (EditorPalette::hoverFill);
const juce::Colour selectedFill (EditorPalette::selectedFill);
const juce::Colour outlineGrey (EditorPalette::outlineGrey);
const juce::Colour lightText (EditorPalette::lightText);
const juce::Colour dimText (EditorPalette::dimText);
const juce::Colour dimmerText (EditorPalette::dimmerText);
const juce::Colour accent (EditorPalette::accent);
// The tempo and key columns use literal ARGB values of their own; the bars column borrows the bass
// accent.
const juce::Colour tempoColour (0xffffdab8);
const juce::Colour barsColour (EditorPalette::bassAccent);
const juce::Colour keyColour (0xffa6e3a1);

// The mood table as the panel shows it. Its texts are the panel's own: the
// scales are spelled out in full here, where the selectors use short names.
struct MoodRow
{
    // Compared as text with the mood selector's item text, so it must spell each mood exactly as
    // the generator's mood names do, or the row never highlights and clicking it selects nothing.
    const char* mood;
    const char* scale;
    const char* tempo;
    // Comma-separated; paint splits and trims it into one chip per key, and a click on a chip
    // picks the key selector item whose text equals the chip.
    const char* keys;
};

struct MoodGroup
{
    const char* title;
    std::vector<MoodRow> rows;
};

// A function-local static, built on the first paint and reused by every later one: sixteen rows in
// three groups (six, five and five). The bars column is not stored here; paint asks the generator
// for each mood's default.
const std::vector<MoodGroup>& moodGroups()
{
    static const std::vector<MoodGroup> groups {
        { "Full Scales (7-note)",
          { { "Space", "Lydian", "60-80", "C, F, G, D#" },
            { "Forest", "Dorian", "70-95", "D, A, E, G" },
            { "Water", "Mixolydian", "75-100", "A#, D#, G#, C" },
            { "Desert", "Phrygian", "50-70", "E, B, F#, A" },
            { "Night", "Minor", "55-75", "A, D, E, G" },
            { "Aurora", "Major", "85-110", "D, A, E, F#" } } },
        { "Pentatonic & Exotic",
          { { "Tribal", "Pentatonic Minor", "90-120", "A, E, D, G" },
            { "Meadow", "Pentatonic Major", "75-100", "G, C, D, F" },
            { "Fog", "Hirajoshi", "45-65", "F#, B, D#, A#" },
            { "Smoke", "Blues", "60-85", "E, A, G, A#" },
            { "Sands", "Egyptian", "55-80", "D, E, A, B" } } },
        { "Cinematic",
          { { "Velvet", "Melodic Minor", "118-128", "C, F, D#, G#" },
            { "Noir", "Lydian Dominant", "50-70", "D, A#, D#, G" },
            { "Rust", "Locrian", "55-80", "B, F#, C#, F" },
            { "Glass", "Whole Tone", "55-75", "C, D, F#, G#" },
            { "Ember", "Hungarian Minor", "65-90", "C, A, D, F#" } } },
    };
    return groups;
}

// Item ids are index + 1, so id 4 is "16", the same count barsTaken falls back to.
const char* const barItems[] = { "4", "8", "12", "16", "24", "32", "48", "64" };

// barsTaken traces: 0 or -3 gives 16, 200 gives 128, 24 gives 24.
constexpr int minBars = 1, maxBars = 128, fallbackBars = 16;
// generate stops at five distinct sections or after twenty makeSection calls, whichever comes
// first.
constexpr int maxAttempts = 20, sectionsWanted = 5;

// The bar count a generation takes for a number: 16 below 1, at most 128.
int barsTaken (int bars) { return bars < minBars ? fallbackBars : juce::jmin (bars, maxBars); }

// Table columns: x and width.
constexpr int moodX = 25, moodW = 80, scaleX = 105, scaleW = 125, tempoX = 230, tempoW = 70, barsX = 300, barsW = 35,
              keysX = 335, keysHeaderW = 140, rowHeight = 20;

void styleSelector (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (EditorPalette::windowBackground));
    box.setColour (juce::ComboBox::outlineColourId, outlineGrey);
    box.setColour (juce::ComboBox::textColourId, lightText);
    box.setColour (juce::ComboBox::arrowColourId, accent);
}

void styleLabel (juce::Label& label, float height)
{
    label.setFont (editorFont (height));
    label.setColour (juce::Label::textColourId, dimText);
}

// A one-pixel horizontal line at y, inset 25 px from both edges to match the table's left margin.
void drawSeparator (juce::Graphics& g, int y, int width)
{
    g.setColour (juce::Colour (EditorPalette::outline));
    g.drawLine (25.0f, (float) y, (float) (width - 25), (float) y, 1.0f);
}
} // namespace

//==============================================================================
MoodGeneratorComponent::MoodGeneratorComponent()
{
    // Both header buttons get the same base fill and hand cursor; only their text and text colour
    // differ.
    for (auto* button : { &closeButton, &generateButton })
    {
        addAndMakeVisible (*button);
        button->setColour (juce::TextButton::buttonColourId, baseFill);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    closeButton.setButtonText ("Close");
    closeButton.setColour (juce::TextButton::textColourOffId, lightText);
    // The panel does not close itself; closing is left to whatever the owner puts in onClose, and
    // an unset callback makes the button do nothing.
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    generateButton.setButtonText ("Generate 5");
    generateButton.setColour (juce::TextButton::textColourOffId, accent);
    generateButton.onClick = [this] { generate(); };

    // Mood and key labels use 16 px text; the bars label, which sits beside the smaller bars
    // selector, uses 14 px.
    for (auto [label, text, height] : { std::tuple { &moodLabel, "Mood:", 16.0f },
                                        std::tuple { &keyLabel, "Key:", 16.0f },
                                        std::tuple { &barsLabel, "Bars:", 14.0f } })
    {
        addAndMakeVisible (*label);
        label->setText (text, juce::dontSendNotification);
        styleLabel (*label, height);
    }

    // A "---" entry becomes a separator but still uses up its index, so mood ids are the position
    // in the names list plus one and skip the numbers at separators. getMoodId and setMoodId work
    // in those ids.
    const auto moodNames = marovane::MoodGenerator::getMoodNames();
    for (int i = 0; i < moodNames.size(); ++i)
    {
        if (moodNames[i] == "---")
            moodCombo.addSeparator();
        else
            moodCombo.addItem (moodNames[i], i + 1);
    }
    // Set without notification so building the panel never reports a settings change; moodChanged
    // at the end of the constructor fills in the description and bars for this first mood.
    moodCombo.setSelectedId (1, juce::dontSendNotification);
    moodCombo.onChange = [this] {
        moodChanged();
        settingsChanged();
    };

    // Key ids are the index into noteNames plus one, so id 1 is the first note name.
    const auto& notes = marovane::noteNames();
    for (int i = 0; i < notes.size(); ++i)
        keyCombo.addItem (notes[i], i + 1);
    keyCombo.setSelectedId (1, juce::dontSendNotification);
    keyCombo.onChange = [this] {
        repaint();
        settingsChanged();
    };

    for (int i = 0; i < (int) std::size (barItems); ++i)
        barsCombo.addItem (barItems[i], i + 1);
    barsCombo.setSelectedId (4, juce::dontSendNotification);
    // Editable, so a count outside the eight items can be typed; onChange then runs for typed text
    // as well as for picked items.
    barsCombo.setEditableText (true);
    // For "200", getBars gives 128; "128" is not an item, so showBars puts it in as text without
    // notification, and this handler does not run again.
    barsCombo.onChange = [this] {
        // Typed text is taken as a bar count ("200" as 128, "abc" as 16):
        // the box shows the count taken, not what was typed.
        if (const auto bars = getBars(); barsCombo.getText() != juce::String (bars))
            showBars (bars);
        repaint();
        settingsChanged();
    };

    for (auto* box : { &moodCombo, &keyCombo, &barsCombo })
    {
        addAndMakeVisible (*box);
        styleSelector (*box);
        box->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    addAndMakeVisible (descriptionLabel);
    styleLabel (descriptionLabel, 13.0f);
    descriptionLabel.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1 keeps the description at full width instead of squeezing it horizontally to
    // fit.
    descriptionLabel.setMinimumHorizontalScale (1.0f);

    struct Option
    {
        juce::TextButton* button;
        const char* text;
        juce::uint32 accentColour;
        bool on;
    };
    // Only Slash Chords starts on. The accent of each option is stored on its button and read back
    // by the look-and-feel.
    const Option options[] = { { &fifthOfFifthButton, "Fifth of Fifth", 0xffffdab8, false },
                               { &tritoneSubButton, "Tritone Sub", EditorPalette::shimmerAccent, false },
                               { &chromaticMediantButton, "Chromatic Mediant", EditorPalette::accent, false },
                               { &slashChordsButton, "Slash Chords", EditorPalette::bassAccent, true } };
    for (const auto& option : options)
    {
        auto& button = *option.button;
        const juce::Colour optionAccent (option.accentColour);
        addAndMakeVisible (button);
        button.setButtonText (option.text);
        button.setClickingTogglesState (true);
        button.setToggleState (option.on, juce::dontSendNotification);
        // The destructor detaches the look-and-feel from these four buttons before the panel's
        // members are destroyed.
        button.setLookAndFeel (&optionLookAndFeel);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.setColour (optionAccentColourId, optionAccent);
        // The off and on fills set here equal the fills drawButtonBackground computes itself,
        // which ignores the colour it is passed. The two text colours are the ones drawButtonText
        // reads.
        button.setColour (juce::TextButton::buttonColourId, baseFill.interpolatedWith (optionAccent, 0.06f));
        button.setColour (juce::TextButton::buttonOnColourId, baseFill.interpolatedWith (outlineGrey, 0.28f));
        button.setColour (juce::TextButton::textColourOffId, dimText.interpolatedWith (optionAccent, 0.4f));
        button.setColour (juce::TextButton::textColourOnId, optionAccent.interpolatedWith (lightText, 0.52f));
        // clickingTogglesState has already flipped the toggle by the time onClick runs, so the
        // owner reads the new state.
        button.onClick = [this] { settingsChanged(); };
        // Lets the panel hear the button's enter and exit to show its explanation; mouseMove and
        // mouseDown check eventComponent so these forwarded events do not touch the table.
        button.addMouseListener (this, false);
    }

    // Runs once with mood item 1. It sets the description and bars but does not call
    // settingsChanged.
    moodChanged();
}

MoodGeneratorComponent::~MoodGeneratorComponent()
{
    for (auto* button : { &fifthOfFifthButton, &tritoneSubButton, &chromaticMediantButton, &slashChordsButton })
    {
        button->setLookAndFeel (nullptr);
        button->removeMouseListener (this);
    }
}

void MoodGeneratorComponent::settingsChanged()
{
    if (onSettingsChanged)
        onSettingsChanged();
}

//==============================================================================
// Settings
int MoodGeneratorComponent::getMoodId() const { return moodCombo.getSelectedId(); }
int MoodGeneratorComponent::getKeyId() const { return keyCombo.getSelectedId(); }

// The leading integer of the selector's text, clamped through barsTaken; the result is always
// between 1 and 128.
int MoodGeneratorComponent::getBars() const
{
    return barsTaken (PortableJson::leadingInteger (barsCombo.getText()));
}

// Toggle states only; toggling through the setters below does not fire onClick, so they report
// nothing.
bool MoodGeneratorComponent::getFifthOfFifth() const { return fifthOfFifthButton.getToggleState(); }
bool MoodGeneratorComponent::getTritoneSub() const { return tritoneSubButton.getToggleState(); }
bool MoodGeneratorComponent::getChromaticMediant() const { return chromaticMediantButton.getToggleState(); }
bool MoodGeneratorComponent::getSlashChords() const { return slashChordsButton.getToggleState(); }

// moodChanged then refreshes the description and bar count and repaints, without reporting a
// settings change.
void MoodGeneratorComponent::setMoodId (int id)
{
    moodCombo.setSelectedId (id, juce::dontSendNotification);
    moodChanged();
}

// The repaint is needed because the table brightens the selected key's chip in the selected mood's
// row.
void MoodGeneratorComponent::setKeyId (int id)
{
    keyCombo.setSelectedId (id, juce::dontSendNotification);
    repaint();
}

// A count beyond the panel's range (from a state written elsewhere) shows as
// the count a generation takes, as typed text does.
void MoodGeneratorComponent::setBars (int bars) { showBars (barsTaken (bars)); }

void MoodGeneratorComponent::setFifthOfFifth (bool on) { fifthOfFifthButton.setToggleState (on, juce::dontSendNotification); }
void MoodGeneratorComponent::setTritoneSub (bool on) { tritoneSubButton.setToggleState (on, juce::dontSendNotification); }
void MoodGeneratorComponent::setChromaticMediant (bool on) { chromaticMediantButton.setToggleState (on, juce::dontSendNotification); }
void MoodGeneratorComponent::setSlashChords (bool on) { slashChordsButton.setToggleState (on, juce::dontSendNotification); }

// The item that shows this number, or the number as typed text.
void MoodGeneratorComponent::showBars (int bars)
{
    // An item is picked when its text matches, e.g. 16 selects index 3 (id 4); any other count,
    // such as 20 or 128, is set as the selector's text.
    const juce::String text (bars);
    for (int i = 0; i < barsCombo.getNumItems(); ++i)
    {
        if (barsCombo.getItemText (i) == text)
        {
            barsCombo.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }
    barsCombo.setText (text, juce::dontSendNotification);
}

void MoodGeneratorComponent::moodChanged()
{
    // The generator is queried by the mood's display text, not by its id.
    const auto mood = moodCombo.getText();
    // Kept so that leaving a hovered row or an option button can put the selected mood's
    // description back.
    currentDescription = generator.getDescription (mood);
    descriptionLabel.setText (currentDescription, juce::dontSendNotification);
    // Each mood change replaces any typed or restored bar count with the mood's own default.
    showBars (generator.getDefaultBars (mood));
    repaint();
}

//==============================================================================
void MoodGeneratorComponent::generate()
{
    const auto mood = moodCombo.getText();
    const auto key = keyCombo.getText();
    const auto bars = getBars();
    // The four flags in the order of the option getters: fifth of fifth, tritone sub, chromatic
    // mediant, slash chords.
    const marovane::MoodOptions options { getFifthOfFifth(), getTritoneSub(), getChromaticMediant(), getSlashChords() };

    SectionList sections;
    juce::StringArray seen;
    for (int attempt = 0; attempt < maxAttempts && (int) sections.size() < sectionsWanted; ++attempt)
    {
        auto section = generator.makeSection (mood, key, bars, options);
        // The trimmed progression text is the duplicate test, so two sections differing only in
        // surrounding spaces count as the same, and an empty progression is never kept.
        const auto progression = section.progression.trim();
        if (progression.isEmpty() || seen.contains (progression))
            continue;
        seen.add (progression);
        sections.push_back (std::move (section));
    }
    // If all twenty attempts were empty or repeats, one further section is taken as it comes, so
    // the callback never receives an empty list.
    if (sections.empty())
        sections.push_back (generator.makeSection (mood, key, bars, options));

    // Sections are handed over before onClose, so the owner has them before the panel goes away.
    if (onSectionsGenerated)
        onSectionsGenerated (sections);
    if (onClose)
        onClose();
}

//==============================================================================
void MoodGeneratorComponent::resized()
{
    // Fixed layout. Generate and Close stay anchored to the right edge; Slash Chords sits on the
    // mood row and the other three options on a row below the description.
    const auto w = getWidth();
    closeButton.setBounds (w - 95, 14, 70, 28);
    generateButton.setBounds (w - 195, 14, 90, 28);
    moodLabel.setBounds (25, 68, 50, 30);
    moodCombo.setBounds (80, 68, 110, 30);
    keyLabel.setBounds (210, 68, 35, 30);
    keyCombo.setBounds (250, 68, 60, 30);
    slashChordsButton.setBounds (322, 69, 130, 28);
    // The description ends 122 px from the right edge, leaving room for the bars label and
    // selector beside it.
    descriptionLabel.setBounds (25, 106, w - 147, 44);
    barsLabel.setBounds (w - 122, 107, 35, 20);
    barsCombo.setBounds (w - 85, 106, 58, 22);
    fifthOfFifthButton.setBounds (25, 152, 127, 28);
    tritoneSubButton.setBounds (160, 152, 123, 28);
    chromaticMediantButton.setBounds (291, 152, 164, 28);
}

void MoodGeneratorComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (EditorPalette::panel));
    g.fillRoundedRectangle (bounds, 6.0f);

    // The header band, round only at the top.
    g.setColour (juce::Colour (EditorPalette::windowBackground));
    // The bottom corners of this rounded band are covered by the square fill below it, which runs
    // from y 6 to 55.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, 55.0f, 6.0f);
    g.fillRect (0, 6, w, 49);

    g.setColour (lightText);
    g.setFont (editorFont (24.0f, true));
    g.drawText ("Mood Generator", juce::Rectangle<int> (25, 0, w - 50, 55), juce::Justification::centredLeft, true);

    // Drawn after the header band so the outline stays visible over the band's top corners.
    g.setColour (outlineGrey);
    g.drawRoundedRectangle (bounds.reduced (1.0f), 6.0f, 2.0f);

    g.setColour (dimmerText);
    g.setFont (editorFont (11.0f));
    g.drawText ("Each mood uses a unique scale with matched voicing. Generates 5 section ideas.",
                juce::Rectangle<int> (25, 190, w - 50, 14), juce::Justification::centredLeft, true);

    // A running y cursor. For the first group the title is drawn at 214, the headers at 231, and
    // the first row at 244. The six rows end at 364; the next separator is at 368 and the next
    // title at 376.
    int y = 206;
    drawSeparator (g, y, w);

    // Mouse handlers test against these lists, so hit testing always follows the last painted
    // layout and finds nothing before the first paint.
    moodRowAreas.clear();
    keyChipAreas.clear();

    const auto selectedMood = moodCombo.getText();
    const auto selectedKey = keyCombo.getText();
    const auto& groups = moodGroups();

    for (size_t group = 0; group < groups.size(); ++group)
    {
        if (group > 0)
        {
            y += 4;
            drawSeparator (g, y, w);
        }

        y += 8;
        g.setColour (accent);
        g.setFont (editorFont (14.0f, true));
        g.drawText (groups[group].title, juce::Rectangle<int> (25, y, w - 50, 18), juce::Justification::centredLeft, true);

        y += 17;
        g.setColour (dimmerText);
        g.setFont (editorFont (10.0f));
        // The same x and width constants place the cells below, keeping each header over its
        // column.
        const std::tuple<const char*, int, int> headers[] = { { "MOOD", moodX, moodW }, { "SCALE", scaleX, scaleW }, { "BPM", tempoX, tempoW }, { "BARS", barsX, barsW }, { "MOOD KEYS", keysX, keysHeaderW } };
        for (const auto& [text, x, width] : headers)
            g.drawText (text, juce::Rectangle<int> (x, y, width, 12), juce::Justification::centredLeft, true);

        y += 13;
        const auto rowFont = editorFont (13.0f);
        g.setFont (rowFont);

        for (const auto& row : groups[group].rows)
        {
            const juce::String mood (row.mood);
            // Selection is matched by text, so a row lights up only when the selector shows
            // exactly this mood name.
            const auto selected = mood == selectedMood;
            const auto hovered = mood == hoverMood;

            // The area is four pixels wider than the text columns on each side and recorded for
            // every row, lit or not; a selected row that is also hovered keeps the selected fill.
            const juce::Rectangle<int> rowArea (21, y - 1, w - 42, rowHeight);
            if (selected)
                g.setColour (selectedFill.withAlpha (0.54f));
            else if (hovered)
                g.setColour (hoverFill.withAlpha (0.42f));
            if (selected || hovered)
                g.fillRect (rowArea);
            moodRowAreas.push_back ({ rowArea, mood });

            // Alphas for name, scale and the value columns: full for the selected row, slightly
            // less when hovered, dimmer otherwise.
            const auto [nameAlpha, scaleAlpha, valueAlpha] = selected  ? std::tuple { 1.0f, 0.85f, 1.0f }
                                                             : hovered ? std::tuple { 0.95f, 0.8f, 0.95f }
                                                                       : std::tuple { 0.85f, 0.65f, 0.8f };

            // Captures y by reference, so every cell lands on the current row.
            const auto cell = [&] (const juce::String& text, juce::Colour colour, int x, int width) {
                g.setColour (colour);
                g.drawText (text, juce::Rectangle<int> (x, y, width, 16), juce::Justification::centredLeft, true);
            };
            cell (mood, accent.withAlpha (nameAlpha), moodX, moodW);
            cell (row.scale, lightText.withAlpha (scaleAlpha), scaleX, scaleW);
            cell (row.tempo, tempoColour.withAlpha (valueAlpha), tempoX, tempoW);
            // Taken from the generator, which is where moodChanged gets the bar count too, so the
            // column always shows what choosing the mood would select.
            cell (juce::String (generator.getDefaultBars (mood)), barsColour.withAlpha (valueAlpha), barsX, barsW);

            // The keys, each a chip of its own; the hovered one brightest,
            // the selected row's chosen key brighter than the rest.
            auto keys = juce::StringArray::fromTokens (row.keys, ",", {});
            // Drops the space after each comma, so the chip texts compare equal to the key
            // selector's note names.
            keys.trim();
            auto x = (float) keysX;
            const juce::String comma (", ");
            // Commas are drawn separately from the chips, so each chip's width and hit area cover
            // only its key.
            const auto commaWidth = rowFont.getStringWidthFloat (comma);
            for (int i = 0; i < keys.size(); ++i)
            {
                const auto& key = keys[i];
                const auto width = rowFont.getStringWidthFloat (key);
                // The chip's hit area is its text width plus 2 px on each side and a full row
                // tall. Chips are tested before rows, so a click on a chip wins over its row.
                keyChipAreas.push_back ({ { juce::roundToInt (x - 2.0f), y - 1, juce::roundToInt (width + 4.0f), rowHeight }, mood, key });

                // hoverKey is only set while over a chip, so the brightest colour marks just the
                // chip under the pointer. The selected key is brightened only in the selected row.
                if (hovered && key == hoverKey)
                    g.setColour (lightText);
                else if (selected && key == selectedKey)
                    g.setColour (lightText.withAlpha (0.92f));
                else
                    g.setColour (keyColour.withAlpha (valueAlpha));
                // One pixel wider than measured, with no ellipsis, so a key is never cut to "...".
                g.drawText (key, juce::Rectangle<float> (x, (float) y, width + 1.0f, 16.0f), juce::Justification::centredLeft, false);
                x += width;

                // No comma follows the last key.
                if (i < keys.size() - 1)
                {
                    g.setColour (keyColour.withAlpha (valueAlpha));
                    g.drawText (comma, juce::Rectangle<float> (x, (float) y, commaWidth + 1.0f, 16.0f),
                                juce::Justification::centredLeft, false);
                    x += commaWidth;
                }
            }

            y += rowHeight;
        }
    }
}

//==============================================================================
// Mouse: the table's hover and clicks come from the panel's own events, the
// option explanations from the option buttons' events.
bool MoodGeneratorComponent::isOptionButton (const juce::Component* c) const
{
    return c == &fifthOfFifthButton || c == &tritoneSubButton || c == &chromaticMediantButton || c == &slashChordsButton;
}

// Only called for buttons that pass isOptionButton, so the final fallback serves the Slash Chords
// button. Its text depends on the mood currently selected.
juce::String MoodGeneratorComponent::optionExplanation (const juce::Component* c) const
{
    if (c == &fifthOfFifthButton)
        return "Fifth of Fifth: Creates an exciting 'lift' - the classic jazz/pop surprise. Guaranteed when enabled.";
    if (c == &tritoneSubButton)
        return "Tritone Sub: Smooth jazz tension through shared tendency tones. Guaranteed when enabled.";
    if (c == &chromaticMediantButton)
        return "Chromatic Mediant: Cinematic color shift, jumping by thirds. Guaranteed when enabled.";
    return marovane::MoodGenerator::getSlashChordText (moodCombo.getText());
}

void MoodGeneratorComponent::setHover (const juce::String& mood, const juce::String& key)
{
    // An unchanged target returns early, so moving within one chip or row does not repaint on
    // every move.
    if (mood == hoverMood && key == hoverKey)
        return;

    hoverMood = mood;
    hoverKey = key;
    // An empty mood means the pointer is off the table: the selected mood's description comes back
    // and the cursor returns to normal.
    const auto overTable = mood.isNotEmpty();
    descriptionLabel.setText (overTable ? generator.getDescription (mood) : currentDescription, juce::dontSendNotification);
    setMouseCursor (overTable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void MoodGeneratorComponent::mouseMove (const juce::MouseEvent& e)
{
    // Moves forwarded from the option buttons are ignored; their coordinates are not in the
    // panel's space.
    if (e.eventComponent != this)
        return;

    const auto point = e.getPosition();
    for (const auto& chip : keyChipAreas)
    {
        if (chip.area.contains (point))
        {
            setHover (chip.mood, chip.key);
            return;
        }
    }
    for (const auto& row : moodRowAreas)
    {
        if (row.area.contains (point))
        {
            setHover (row.mood, {});
            return;
        }
    }
    // Over neither a chip nor a row, including the gaps between groups.
    setHover ({}, {});
}

void MoodGeneratorComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    const auto point = e.getPosition();
    for (const auto& chip : keyChipAreas)
    {
        if (! chip.area.contains (point))
            continue;

        // Mood and key change together and are reported once.
        for (int i = 0; i < moodCombo.getNumItems(); ++i)
            if (moodCombo.getItemText (i) == chip.mood)
                moodCombo.setSelectedItemIndex (i, juce::dontSendNotification);
        // Selected without notification so the two onChange handlers do not each report a change;
        // moodChanged then resets the bar count and description for the chip's mood.
        for (int i = 0; i < keyCombo.getNumItems(); ++i)
            if (keyCombo.getItemText (i) == chip.key)
                keyCombo.setSelectedItemIndex (i, juce::dontSendNotification);
        moodChanged();
        settingsChanged();
        return;
    }

    for (const auto& row : moodRowAreas)
    {
        if (! row.area.contains (point))
            continue;

        // As if chosen in the selector: the selector reports a real change only.
        for (int i = 0; i < moodCombo.getNumItems(); ++i)
            if (moodCombo.getItemText (i) == row.mood)
                moodCombo.setSelectedItemIndex (i, juce::sendNotificationSync);
        return;
    }
}

void MoodGeneratorComponent::mouseEnter (const juce::MouseEvent& e)
{
    // The panel's own enter needs nothing; hover starts with the first mouseMove.
    if (isOptionButton (e.eventComponent))
        descriptionLabel.setText (optionExplanation (e.eventComponent), juce::dontSendNotification);
}

void MoodGeneratorComponent::mouseExit (const juce::MouseEvent& e)
{
    if (isOptionButton (e.eventComponent))
    {
        descriptionLabel.setText (currentDescription, juce::dontSendNotification);
        return;
    }

    // Leaving the panel clears any table hover directly. The test is on hoverMood alone, because
    // hoverKey is never set without it.
    if (e.eventComponent == this && hoverMood.isNotEmpty())
    {
        hoverMood.clear();
        hoverKey.clear();
        descriptionLabel.setText (currentDescription, juce::dontSendNotification);
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
    }
}

//==============================================================================
void MoodGeneratorComponent::HarmonicOptionButtonLookAndFeel::drawButtonBackground (
    juce::Graphics& g, juce::Button& button, const juce::Colour&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = button.getToggleState();
    const auto optionAccent = button.findColour (optionAccentColourId);
    // Inset half a pixel so the outline stroke stays inside the button's bounds.
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);

    // On takes precedence over hover, and hover over the plain fill. The on and plain fills match
    // the colours the constructor stored on the buttons.
    auto fill = on                              ? baseFill.interpolatedWith (outlineGrey, 0.28f)
                : shouldDrawButtonAsHighlighted ? hoverFill.interpolatedWith (optionAccent, 0.1f)
                                                : baseFill.interpolatedWith (optionAccent, 0.06f);
    // A pressed button that is on only brightens slightly; one that is off gets a fixed colour.
    if (shouldDrawButtonAsDown)
        fill = on ? fill.brighter (0.08f) : juce::Colour (0xff3b435a);
    g.setColour (fill.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.48f));
    g.fillRoundedRectangle (r, 6.0f);

    if (on)
    {
        g.setColour (optionAccent.withAlpha (0.74f));
        g.drawRoundedRectangle (r, 6.0f, 1.1f);
    }
    else
    {
        g.setColour (outlineGrey.withAlpha (0.7f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    // An 8 px dot at x 10, vertically centred: filled with the accent while on, an outline ring
    // while off.
    const juce::Rectangle<float> dot (10.0f, r.getCentreY() - 4.0f, 8.0f, 8.0f);
    if (on)
    {
        g.setColour (optionAccent);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (dimText.withAlpha (0.6f));
        g.drawEllipse (dot, 1.0f);
    }
}

void MoodGeneratorComponent::HarmonicOptionButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                                                              bool, bool)
{
    const auto height = button.getHeight();
    // 58% of the button height, capped at 14 px; a 28 px button gives 16.24, so 14.
    g.setFont (editorFont (juce::jmin (0.58f * (float) height, 14.0f), true));
    const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.45f));

    // Eight pixels of margin on each side, then up to 14 more on the left to clear the dot. For a
    // width of 130: available is 114, and the text starts at x 22 with a width of 100. For a width
    // of 20, the indent shrinks to 4 and the text width to 0.
    const auto available = juce::jmax (0, button.getWidth() - 16);
    const auto indent = juce::jmin (14, available);
    g.drawFittedText (button.getButtonText(), 8 + indent, 0, available - indent, height, juce::Justification::centred, 1);
}
