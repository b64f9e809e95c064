// SPDX-License-Identifier: GPL-3.0-or-later
//
// Feeds any text to the JSON overlay's reading of chord presets (one preset
// or a palette, as pasted from a chat assistant), turns every preset into
// its section and compiles it, as APPLY does. Besides "no crash, no undefined
// behaviour" it checks what the overlay and the section row rely on: a
// refusal has its message, a read preset has a progression and octaves in
// range, and its section compiles to MIDI notes; and what the project library
// and an MCP tool rely on: the project the sections make is one the plug-in
// takes back, as it is (names trimmed), from its library or from a tool that
// sets back what it read, and set back over itself it changes nothing else.

#include "FuzzCheck.h"
#include "editor/json/ChordPresetReading.h"
#include "engine/compile/CompiledSnapshot.h"
#include "kit/json/JsonWriter.h"
#include "kit/text/Utf8.h"
#include "processor/exchange/PortableProject.h"
#include "processor/exchange/PortableSections.h"

#include <cstdint>
#include <cstdlib>

using namespace marovane;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Pasted text reaches the overlay as a string: broken bytes repaired.
    const auto repaired = tulvex::utf8::replaceInvalid (reinterpret_cast<const char*> (data), size);
    const auto text = juce::String::fromUTF8 (repaired.data(), (int) repaired.size());

    const auto reading = ChordPresetReading::readPresets (text);
    if (reading.kind == ChordPresetReading::Reading::Kind::refused)
    {
        FUZZ_REQUIRE (reading.error.isNotEmpty() && reading.presets.empty());
        return 0;
    }
    FUZZ_REQUIRE (reading.kind == ChordPresetReading::Reading::Kind::palette || reading.presets.size() == 1);
    FUZZ_REQUIRE (ChordPresetReading::isRecognised (text) == ! reading.presets.empty());

    // A long palette compiles its first few: each compile is the same code.
    std::size_t compiled = 0;
    PersistentState held;
    for (const auto& preset : reading.presets)
    {
        FUZZ_REQUIRE (preset.progression.isNotEmpty());
        for (const auto octave : { preset.bassOctave, preset.bodyOctave, preset.shimmerOctave })
            FUZZ_REQUIRE (octave >= -4 && octave <= 4);

        const auto section = ChordPresetReading::sectionFromPreset (preset);
        FUZZ_REQUIRE (section.progression.length() <= maxProgressionLength);
        if (held.sections.size() < 32)
            held.sections.push_back (section);
        if (compiled++ >= 4)
            continue;

        const auto result = compileSection (section, "1", 1, nullptr);
        FUZZ_REQUIRE (! result.aborted);
        if (result.snapshot != nullptr)
            for (const auto& chord : result.snapshot->chords)
                for (const auto note : chord.allNotes())
                    FUZZ_REQUIRE (note >= 0 && note <= 127);
    }

    if (held.sections.empty())
        return 0;
    held.selectedSectionViewIndex = 0;
    const auto exported = exportPortableProject (held);
    FUZZ_REQUIRE (validateOwnPortableProject (exported).wasOk());
    FUZZ_REQUIRE (validatePortableProjectForImport (exported, "1", valuesHeldIn (held.sections)).wasOk());

    // Loaded back, every section is the same; the import only trims the
    // name and the scale text.
    PersistentState loaded;
    FUZZ_REQUIRE (importPortableProject (exported, loaded, PortableImport::fromDefaults).wasOk());
    FUZZ_REQUIRE (loaded.sections.size() == held.sections.size());
    for (size_t i = 0; i < held.sections.size(); ++i)
    {
        auto expected = writePortableSection (held.sections[i]);
        auto* object = expected.getDynamicObject();
        object->setProperty ("name", object->getProperty ("name").toString().trim());
        if (const auto scale = object->getProperty ("scale").toString().trim(); scale.isNotEmpty())
            object->setProperty ("scale", scale);
        else
            object->removeProperty ("scale");
        FUZZ_REQUIRE (tulvex::JsonWriter::oneLine (writePortableSection (loaded.sections[i])) == tulvex::JsonWriter::oneLine (expected));
    }

    // Set back over the sections it was read from, as a tool sets back what
    // it read, it changes nothing but what the reading itself trims.
    auto over = held;
    FUZZ_REQUIRE (importPortableProject (exported, over, PortableImport::overHeldSections).wasOk());
    for (size_t i = 0; i < held.sections.size(); ++i)
    {
        const auto& now = over.sections[i];
        auto expected = held.sections[i];
        expected.name = now.name;
        expected.rootKey = now.rootKey;
        expected.scale = now.scale;
        FUZZ_REQUIRE (SectionMode::isSameContent (now, expected));
        FUZZ_REQUIRE (tulvex::JsonWriter::oneLine (writePortableSection (now)) == tulvex::JsonWriter::oneLine (writePortableSection (loaded.sections[i])));
    }
    return 0;
}
