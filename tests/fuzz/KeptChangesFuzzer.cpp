// SPDX-License-Identifier: GPL-3.0-or-later
//
// Puts any bytes beside the settings file as a file of the changes that a
// process kept when it ended while another held the settings lock, and reads
// and writes the settings through the settings store, as the next instance
// does. Besides "no crash, no undefined behaviour" it checks that the file of
// changes is taken care of by the first read (gone, unless it says it comes
// from a later version), that what a read shows is what the settings file
// holds, that a write works and reads back, and that the file written is one
// JSON object with the schema.

#include "FuzzPluginSupport.h"

#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/settings/SettingsStore.h"

#include <cstdint>

namespace
{
const char* const sections[] = { "telemetry", "updates", "ui", "endpoints", "schema" };

const char* const settingsText = R"({"telemetry": {"install_id": "3f2504e0-4f89-41d3-9a0c-0305e82c3301", "telemetry_enabled": true, )"
                                 R"("consent_version": "2026-07-10", "last_ping_date": "2026-12-12"}, "schema": 1, "ui": {"scale": 1.5}})";

juce::String sectionText (const tulvex::SettingsStore& store, const char* name)
{
    return tulvex::JsonWriter::oneLine (store.getSection (name));
}

juce::var readSettings (const juce::File& file)
{
    juce::var parsed;
    FUZZ_REQUIRE (tulvex::JsonReader::parse (file.loadFileAsString(), parsed, { 1 << 22, 256 }).wasOk());
    FUZZ_REQUIRE (parsed.getDynamicObject() != nullptr && (int) parsed["schema"] == 1);
    return parsed;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const tulvex::SettingsStore store ("TULVEX/Marovane");
    static const auto file = store.getSettingsFile();
    static const bool folderMade = file.getParentDirectory().createDirectory().wasOk();
    static const auto kept = file.getSiblingFile (".settings.json.6f1c2b8e-2d4a-4c3e-9b7a-1e5d0c9f8a21.kept");
    FUZZ_REQUIRE (folderMade);

    FUZZ_REQUIRE (file.replaceWithText (settingsText));
    kept.deleteRecursively();
    FUZZ_REQUIRE (kept.replaceWithData (data, size));

    // The first read applies the changes (or removes what is not a file of
    // changes); every later read and the file agree.
    juce::String shown[std::size (sections)];
    for (std::size_t i = 0; i < std::size (sections); ++i)
        shown[i] = sectionText (store, sections[i]);

    FUZZ_REQUIRE (! kept.exists() || juce::String::fromUTF8 ((const char*) data, (int) size).contains ("tulvex-settings-changes"));

    const auto stored = readSettings (file);
    for (std::size_t i = 0; i < std::size (sections); ++i)
    {
        FUZZ_REQUIRE (sectionText (store, sections[i]) == shown[i]);
        const auto section = stored[sections[i]];
        FUZZ_REQUIRE (shown[i] == tulvex::JsonWriter::oneLine (section.getDynamicObject() != nullptr ? section : juce::var()));
    }

    FUZZ_REQUIRE (store.setProperty ("ui", "scale", 1.25));
    FUZZ_REQUIRE (store.getDouble ("ui", "scale", 0.0) == 1.25);
    readSettings (file);
    return 0;
}
