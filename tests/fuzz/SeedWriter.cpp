// SPDX-License-Identifier: GPL-3.0-or-later
//
// marovane_fuzz_seeds <corpus folder>: writes the seed files of the fuzz
// targets whose inputs the project itself writes or answers: chord presets
// and palettes, settings files written by the settings store and the changes
// it keeps beside them, project library files, and MCP request sequences
// carrying exported projects. Each goes to <corpus folder>/<target>/seed-<what>,
// small and made by the project's own writers, so seeds follow the formats
// when they change.

#include "FuzzPluginSupport.h"

#include "editor/library/ProjectLibraryFiles.h"
#include "kit/files/ProcessLock.h"
#include "kit/json/JsonWriter.h"
#include "kit/settings/SettingsStore.h"
#include "processor/exchange/PortableProject.h"
#include "processor/exchange/PortableSections.h"
#include "tests/support/VarObject.h"

#include <iostream>
#include <thread>

using namespace marovane;

namespace
{
// Builds one section whose name, progression and body voicing vary. Both the body voicing and the
// plain voicing field get the given name, as SectionCompileFuzzer sets them. The shimmer voicing,
// scale, key, tempo text and shimmer top note are the same for every call.
SectionMode::SectionData section (const char* name, const char* progression, const char* voicing)
{
    SectionMode::SectionData s;
    s.name = name;
    s.progression = progression;
    s.bodyVoicing = s.voicing = voicing;
    s.shimmerVoicing = "Jazz";
    s.scale = "Minor";
    s.rootKey = "A";
    s.suggestedBpm = "92 BPM";
    s.arrangeShimmerTopNoteEnabled = true;
    return s;
}

// Keeps the first `sections` of the three fixed sections and selects the last one kept. For
// example, project (2) keeps A and B and selects index 1. Callers pass 1 to 3.
PersistentState project (int sections)
{
    PersistentState state;
    // The first progression mixes a slash chord with ":0.5" and ":T256" length suffixes, so the
    // seeds reach the length forms of the progression text as well as plain chords.
    state.sections = { section ("A", "Am7 F:0.5 G/B R Cmaj9:T256", "Pianist"),
                       section ("B", "Dm7 G7 Cmaj7", "Guitarist"),
                       section ("Chorus", "F#m7b5 B7 Em", "Bassist") };
    state.sections.resize ((size_t) sections);
    state.selectedSectionViewIndex = sections - 1;
    return state;
}

// Creates the folder first, because replaceWithText writes into it. Text is written without
// Unicode header bytes and with "\n" line endings.
void write (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithText (text, false, false, "\n");
}

void presets (const juce::File& folder)
{
    const auto state = project (3);
    // The single preset is written multi-line and the palette array on one line, so the corpus
    // starts with both layouts.
    write (folder, "seed-preset.json", tulvex::JsonWriter::multiLine (writePortableSection (state.sections[0])));
    juce::Array<juce::var> palette;
    for (const auto& s : state.sections)
        palette.add (writePortableSection (s));
    write (folder, "seed-palette.json", tulvex::JsonWriter::oneLine (palette));
    // Hand-written rather than made by writePortableSection: a numeric bpm, a scale naming its
    // key, and a nested "arrangement" object.
    write (folder, "seed-assistant.json",
           R"({ "name": "Night Drive", "progression": "Am F C G", "scale": "A Minor", "bpm": 92, )"
           R"("body_voicing": "Pianist", "arrangement": { "shimmer_mode": "Halo", "shimmer_octave": 2 } })");
}

void settings (const juce::File& folder)
{
    // Same store name as KeptChangesFuzzer, so the copied file is the settings file that target's
    // store reads.
    const tulvex::SettingsStore store ("TULVEX/Marovane");

    // Written as a client's worker writes them: on the message thread (this
    // one) a write is handed over to the store's own thread instead.
    std::thread writer ([&store] {
        // The write runs on a worker thread, as a client's worker does. Joining before the copy
        // means all four calls have returned.
        store.setSection ("telemetry", object ({ { "schema", 1 }, { "install_id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301" }, { "telemetry_enabled", true }, { "consent_version", 1 }, { "first_seen_at_utc", "2026-12-01T10:00:00.000Z" }, { "last_ping_date", "2026-12-12" } }));
        store.setSection ("updates", object ({ { "last_checked_utc", "2026-12-12T08:00:00.000Z" },
                                               { "latest_version", "1.1.0" },
                                               { "download_url", "https://tulvex.example/download" } }));
        store.setProperty ("ui", "scale", 1.25);
        store.setProperty ("ui", "welcome_version", 1);
    });
    writer.join();

    folder.createDirectory();
    store.getSettingsFile().copyFileTo (folder.getChildFile ("seed-settings.json"));
}

// The changes a process keeps beside the settings when it ends while another
// holds the settings lock: a key set, a key removed, a section replaced.
void keptChanges (const juce::File& folder)
{
    // Stands in for another process: it holds the settings lock while a store makes changes. If
    // the lock cannot be entered at once, no kept seed is written.
    const auto file = tulvex::SettingsStore ("TULVEX/Marovane").getSettingsFile();
    tulvex::ProcessLock other (tulvex::ProcessLock::besides (file), "seed");
    if (! other.enter (0))
        return;

    {
        // The store lives only inside this block. It ends while `other` still holds the lock,
        // which is the case in which it keeps its changes beside the settings file.
        const tulvex::SettingsStore store ("TULVEX/Marovane");
        store.setProperty ("ui", "scale", 2.0);
        // Works on a clone, so the current value is left untouched. The returned section sets one
        // key and drops another, giving the "key removed" kind of change.
        store.updateSection ("telemetry", [] (const juce::var& current) {
            auto section = current.clone();
            section.getDynamicObject()->setProperty ("telemetry_enabled", false);
            section.getDynamicObject()->removeProperty ("last_ping_date");
            return section;
        });
        store.setSection ("updates", object ({ { "latest_version", "1.2.0" }, { "update_available", true } }));
    }
    other.exit();

    folder.createDirectory();
    // Picks up the kept file that ending the store left beside the settings and moves it into the
    // corpus.
    for (const auto& kept : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".settings.json.*.kept"))
        kept.moveFileTo (folder.getChildFile ("seed-kept.json"));
}

// The ids match the ones LibraryFuzzer uses for its good file and for a project saved without one.
// The second file has an empty description.
void library (const juce::File& folder)
{
    folder.createDirectory();
    writeProjectFile (folder.getChildFile ("seed-project.json"),
                      makeProjectFile ("0f8fad5b-d9cb-469f-a165-70867728950e", "Night Drive", "verse and chorus",
                                       exportPortableProject (project (2))));
    writeProjectFile (folder.getChildFile ("seed-empty-description.json"),
                      makeProjectFile ("7c9e6679-7425-40de-944b-e07fc1f90ae7", "Take 10", "", exportPortableProject (project (1))));
}

// A request as a tool writes it, "@INSTANCE@" standing for the bridge's id.
juce::String request (const char* operation, const char* id, std::initializer_list<std::pair<const char*, juce::var>> more = {})
{
    // The request expires 600000 ms after it is created. createdAtMs equals McpRequestFuzzer's
    // startMs, whose clock moves at most 8 × 7 s + 60 s = 116 s per input, so a seed's requests
    // never expire inside one run.
    auto value = object ({ { "format", "tulvex-mcp-request" }, { "version", 1 }, { "requestId", id }, { "instanceId", "@INSTANCE@" }, { "operation", operation }, { "createdAtMs", (juce::int64) 1783684985000 }, { "expiresAtMs", (juce::int64) 1783685585000 } });
    // Extra fields are added to the envelope, or replace any of its fields with the same key.
    for (const auto& [key, v] : more)
        value.getDynamicObject()->setProperty (key, v);
    return tulvex::JsonWriter::oneLine (value);
}

void mcp (const juce::File& folder)
{
    const auto changed = exportPortableProject (project (3));
    const juce::String separator = "\n----\n";
    write (folder, "seed-get.json", request ("get_json", "get-1"));
    // The set expects revision 1 and the undo expects revision 2, the revision the set leads to.
    // Each step carries its own changeId.
    write (folder, "seed-set-undo.json",
           request ("get_json", "get-1") + separator
               + request ("set_json", "set-1", { { "project", changed }, { "expectedRevision", 1 }, { "changeId", "c1" } })
               + separator + request ("undo", "undo-1", { { "expectedRevision", 2 }, { "changeId", "c2" } })
               + separator + request ("validate_json", "val-1", { { "project", changed } }));
    write (folder, "seed-transaction.json",
           request ("prepare_set", "tx-1", { { "project", changed }, { "expectedRevision", 1 }, { "changeId", "c1" }, { "transactionId", "t1" } })
               + separator + request ("commit", "tx-2", { { "transactionId", "t1" } })
               + separator + request ("get_transaction_status", "tx-3", { { "transactionId", "t1" } })
               + separator + request ("finalize", "tx-4", { { "transactionId", "t1" } }));
    // No finalize follows the commit, so the transaction stays open until the fuzzer's last tick,
    // 60 s on, when housekeeping rolls it back.
    write (folder, "seed-expired-transaction.json",
           request ("prepare_set", "tx-1", { { "project", changed }, { "expectedRevision", 1 }, { "changeId", "c1" }, { "transactionId", "t1" } })
               + separator + request ("commit", "tx-2", { { "transactionId", "t1" } }));
    // FakeOwner answers any operation ending in "list_output_profiles" with an empty object. It
    // marks "create" operations as content changed when their payload is an object.
    write (folder, "seed-product-resource.json",
           request ("vorst_list_output_profiles", "res-1", { { "payload", object ({}) } }) + separator
               + request ("vorst_create_output_profile", "res-2", { { "payload", object ({ { "name", "Keys" } }) } }));
}
} // namespace

int main (int argc, char** argv)
{
    // A wrong argument count prints the usage and returns 2.
    if (argc != 2)
    {
        std::cerr << "usage: marovane_fuzz_seeds <corpus folder>\n";
        return 2;
    }
    fuzz::initialiseOnce();
    // A relative corpus path is resolved against the working directory.
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    presets (corpus.getChildFile ("preset"));
    // Runs before keptChanges, so the settings file already holds these sections when the kept
    // changes are made against it.
    settings (corpus.getChildFile ("settings"));
    keptChanges (corpus.getChildFile ("settings-kept"));
    library (corpus.getChildFile ("library"));
    mcp (corpus.getChildFile ("mcp"));
    return 0;
}
