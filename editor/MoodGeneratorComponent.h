// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The mood generator panel. Its selectors, table and generation come with the
// panel itself; for now it keeps the settings the editor restores into it and
// the callbacks the editor wires up.
class MoodGeneratorComponent : public juce::Component
{
public:
    MoodGeneratorComponent() = default;

    static constexpr int preferredHeight = 672;
    int getPreferredHeight() const noexcept { return preferredHeight; }

    void setMoodId (int id) { moodId = id; }
    void setKeyId (int id) { keyId = id; }
    void setBars (int bars) { barCount = bars; }
    void setFifthOfFifth (bool on) { fifthOfFifth = on; }
    void setTritoneSub (bool on) { tritoneSub = on; }
    void setChromaticMediant (bool on) { chromaticMediant = on; }
    void setSlashChords (bool on) { slashChords = on; }

    int getMoodId() const noexcept { return moodId; }
    int getKeyId() const noexcept { return keyId; }
    int getBars() const noexcept { return barCount; }
    bool getFifthOfFifth() const noexcept { return fifthOfFifth; }
    bool getTritoneSub() const noexcept { return tritoneSub; }
    bool getChromaticMediant() const noexcept { return chromaticMediant; }
    bool getSlashChords() const noexcept { return slashChords; }

    std::function<void (const SectionList& sections)> onSectionsGenerated;
    std::function<void()> onClose;
    std::function<void()> onSettingsChanged;

private:
    int moodId = 1, keyId = 1, barCount = 16;
    bool fifthOfFifth = false, tritoneSub = false, chromaticMediant = false, slashChords = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoodGeneratorComponent)
};
