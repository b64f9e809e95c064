// SPDX-License-Identifier: GPL-3.0-or-later
//
// Puts any bytes where the settings file lives (HOME is a folder of the
// process's own) and reads and changes it through the settings store, as the
// telemetry client, the update checker and the window do. Besides "no crash,
// no undefined behaviour" it checks that a change of one key keeps every
// other section as it read, that the key reads back, and that the file
// written is one JSON object with the schema.

#include "FuzzPluginSupport.h"

#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/settings/SettingsStore.h"

#include <cstdint>
#include <thread>

namespace
{
const char* const sections[] = { "telemetry", "updates", "ui", "schema", "" };

juce::String sectionText (const tulvex::SettingsStore& store, const char* name)
{
    return tulvex::JsonWriter::oneLine (store.getSection (name));
}

// Writes as a client's worker does: on the message thread (this one) a write
// is handed over to the store's own thread instead.
template <typename Call>
bool offTheMessageThread (Call call)
{
    bool result = false;
    std::thread worker ([&] { result = call(); });
    worker.join();
    return result;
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
    FUZZ_REQUIRE (folderMade);

    FUZZ_REQUIRE (file.replaceWithData (data, size));

    juce::String before[std::size (sections)];
    for (std::size_t i = 0; i < std::size (sections); ++i)
        before[i] = sectionText (store, sections[i]);
    store.getDouble ("ui", "scale", 1.0);
    store.getDouble ("telemetry", "last_sent_ms", 0.0);

    FUZZ_REQUIRE (offTheMessageThread ([&] { return store.setProperty ("ui", "scale", 1.25); }));
    FUZZ_REQUIRE (store.getDouble ("ui", "scale", 0.0) == 1.25);
    for (std::size_t i = 0; i < std::size (sections); ++i)
        if (juce::String (sections[i]) != "ui" && juce::String (sections[i]) != "schema")
            FUZZ_REQUIRE (sectionText (store, sections[i]) == before[i]);

    juce::var written;
    FUZZ_REQUIRE (tulvex::JsonReader::parse (file.loadFileAsString(), written, { 1 << 22, 256 }).wasOk());
    FUZZ_REQUIRE (written.getDynamicObject() != nullptr && (int) written["schema"] == 1);

    // A section changed through its reader-writer keeps what the change does
    // not touch.
    const auto telemetry = store.getSection ("telemetry");
    FUZZ_REQUIRE (offTheMessageThread ([&] {
        return store.updateSection ("telemetry", [] (const juce::var& current) {
            juce::DynamicObject::Ptr copy (new juce::DynamicObject());
            if (auto* object = current.getDynamicObject())
                copy = object->clone();
            copy->setProperty ("telemetry_enabled", false);
            return juce::var (copy.get());
        });
    }));
    if (auto* object = telemetry.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (property.name.toString() != "telemetry_enabled")
                FUZZ_REQUIRE (tulvex::JsonWriter::oneLine (store.getSection ("telemetry")[property.name])
                              == tulvex::JsonWriter::oneLine (property.value));
    return 0;
}
