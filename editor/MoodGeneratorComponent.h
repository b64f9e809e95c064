// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"
#include "mood/MoodGenerator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The mood generator panel: a mood, a key, a bar count and four harmonic
    options, the painted table of the sixteen moods in their three groups
    (clicking a row picks the mood, clicking one of its keys picks both), and
    "Generate 5", which hands the owner up to five section ideas with
    different progressions.

    The panel keeps nothing of its own: every change the user makes is
    reported through onSettingsChanged and the owner stores it; the setters
    the owner restores it with never call back. It owns its MoodGenerator,
    seeded once when the panel is built. Message thread only.
*/
class MoodGeneratorComponent : public juce::Component
{
public:
    MoodGeneratorComponent();
    ~MoodGeneratorComponent() override;

    std::function<void (const SectionList& sections)> onSectionsGenerated;
    std::function<void()> onClose;
    std::function<void()> onSettingsChanged;

    static constexpr int preferredHeight = 672;
    int getPreferredHeight() const noexcept { return preferredHeight; }

    // Settings. getBars reads the bar selector's text: no number or below 1
    // gives 16, above 128 gives 128; once typed text is taken, the selector
    // shows that count.
    int getMoodId() const;
    int getKeyId() const;
    int getBars() const;
    bool getFifthOfFifth() const;
    bool getTritoneSub() const;
    bool getChromaticMediant() const;
    bool getSlashChords() const;

    // Restoring settings; none of these calls back. setMoodId resets the bar
    // count to the mood's own, so setBars comes after it.
    void setMoodId (int id);
    void setKeyId (int id);
    void setBars (int bars);
    void setFifthOfFifth (bool on);
    void setTritoneSub (bool on);
    void setChromaticMediant (bool on);
    void setSlashChords (bool on);

    // "Generate 5": up to five sections with different progressions from at
    // most 20 attempts (one regardless when every attempt failed), handed
    // over through onSectionsGenerated, then onClose.
    void generate();

    // The description and the bar count follow the selected mood.
    void moodChanged();

    // The generator the panel draws from (tests seed it).
    marovane::MoodGenerator& getGenerator() noexcept { return generator; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The option buttons' look: a fill and outline in their accent and an
    // indicator dot, lit while the option is on.
    class HarmonicOptionButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

    // The colour id under which each option button carries its accent.
    static constexpr int optionAccentColourId = 0x2001201;

    // Hit areas of the mood table, rebuilt by every paint.
    struct MoodRowArea
    {
        juce::Rectangle<int> area;
        juce::String mood;
    };
    struct KeyChipArea
    {
        juce::Rectangle<int> area;
        juce::String mood, key;
    };

    marovane::MoodGenerator generator;

    juce::TextButton closeButton, generateButton;
    juce::Label moodLabel;
    juce::ComboBox moodCombo;
    juce::Label keyLabel;
    juce::ComboBox keyCombo;
    juce::Label barsLabel;
    juce::ComboBox barsCombo;

    juce::Label descriptionLabel;
    juce::String currentDescription;

    HarmonicOptionButtonLookAndFeel optionLookAndFeel;
    juce::TextButton fifthOfFifthButton, tritoneSubButton, chromaticMediantButton, slashChordsButton;

    std::vector<MoodRowArea> moodRowAreas;
    std::vector<KeyChipArea> keyChipAreas;
    juce::String hoverMood, hoverKey;

private:
    void settingsChanged();
    void showBars (int bars);
    bool isOptionButton (const juce::Component*) const;
    juce::String optionExplanation (const juce::Component*) const;
    void setHover (const juce::String& mood, const juce::String& key);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoodGeneratorComponent)
};
