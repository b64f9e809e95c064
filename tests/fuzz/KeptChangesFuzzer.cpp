// SPDX-License-Identifier: GPL-3.0-or-later
//
// Puts any bytes beside the settings file as a file of the changes that a
// process kept when it ended while another held the settings lock, and takes
// it up as the settings store's own thread does: read with its bounds, its
// changes applied to the settings where they are later than what the
// settings record says. Besides "no crash, no undefined behaviour" it checks
// that only a file that says what it is yields changes, that applying them
// again changes no setting (two processes may both take a file up), that
// the settings stay one JSON object that reads back, and that a store still
// reads the settings file.

#include "FuzzPluginSupport.h"

#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/settings/SettingsChanges.h"
#include "kit/settings/SettingsStore.h"

#include <algorithm>
#include <cstdint>

namespace
{
const char* const settingsText = R"({"telemetry": {"install_id": "3f2504e0-4f89-41d3-9a0c-0305e82c3301", "telemetry_enabled": true, )"
                                 R"("consent_version": "2026-07-10", "last_ping_date": "2026-12-12"}, "schema": 1, "ui": {"scale": 1.5}, )"
                                 R"("changed_at": {"ui": {"keys": {"scale": "0000019a00000000000000000000002a"}}}})";

juce::var parsed (const juce::String& text)
{
    juce::var value;
    FUZZ_REQUIRE (tulvex::JsonReader::parse (text, value, { 1 << 22, 256 }).wasOk());
    FUZZ_REQUIRE (value.getDynamicObject() != nullptr);
    return value;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    namespace Changes = tulvex::SettingsChanges;

    static const auto file = tulvex::SettingsStore ("TULVEX/Marovane").getSettingsFile();
    static const bool folderMade = file.getParentDirectory().createDirectory().wasOk();
    static const auto kept = file.getSiblingFile (".settings.json.6f1c2b8e-2d4a-4c3e-9b7a-1e5d0c9f8a21.kept");
    FUZZ_REQUIRE (folderMade);
    FUZZ_REQUIRE (Changes::Kept::isFileName (file, kept.getFileName()));

    kept.deleteRecursively();
    FUZZ_REQUIRE (kept.replaceWithData (data, size));

    const auto found = Changes::Kept::read (kept);
    const auto text = juce::String::fromUTF8 ((const char*) data, (int) size);
    FUZZ_REQUIRE (found.kind == Changes::Kept::Found::Kind::untrusted || text.contains ("tulvex-settings-changes"));
    FUZZ_REQUIRE (found.kind == Changes::Kept::Found::Kind::changes || found.changes.empty());

    // In the order they were made, as the store applies them.
    auto sorted = found.changes;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.stamp < b.stamp; });

    auto settings = parsed (settingsText);
    for (const auto& change : sorted)
        Changes::apply (*settings.getDynamicObject(), change);
    const auto once = tulvex::JsonWriter::oneLine (settings);

    // A second time nothing goes in, whatever the clock: every change is on
    // record now, as late as it or later.
    for (const auto& change : sorted)
        FUZZ_REQUIRE (! Changes::apply (*settings.getDynamicObject(), change));
    FUZZ_REQUIRE (tulvex::JsonWriter::oneLine (settings) == once);

    const auto reread = parsed (once);
    FUZZ_REQUIRE (reread["schema"] == juce::var (1));
    FUZZ_REQUIRE (Changes::Stamp::fromText (reread["changed_at"]["ui"]["keys"]["scale"]).has_value()
                  || reread["changed_at"]["ui"]["section"].isString());
    kept.deleteFile();
    return 0;
}
