// SPDX-License-Identifier: GPL-3.0-or-later
//
// Reads any bytes as the leader-sync file; a record that reads is merged
// into a follower, which then publishes its own record as a leader would.
// Besides "no crash, no undefined behaviour" it checks that the merged state
// keeps its bounds, that the record the follower would write reads back with
// the same sections, and plays a few blocks offline.

#include "FuzzPluginSupport.h"
#include "processor/sync/InstanceSyncAdapter.h"
#include "tests/support/HostRestore.h"

#include <cstdint>

using namespace marovane;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static fuzz::PlayHead head;
    static auto follower = fuzz::makeOfflineProcessor (head);

    const auto record = InstanceSync::parseLeaderRecord (data, size);
    if (! record.valid)
        return 0;

    // Every input starts from a fresh state with a section of its own.
    marovane::PersistentState fresh;
    SectionMode::SectionData own;
    own.name = "Own";
    own.progression = "E A";
    fresh.sections = { own };
    restoreRecordAsHost (*follower, fresh);

    auto& adapter = *follower->getInstanceSync();
    adapter.applySharedSnapshot ({ record.activeSectionIndex, record.payload });
    fuzz::checkState (*follower);
    fuzz::playSomeBlocks (*follower, head);

    const auto published = adapter.buildSharedSnapshot();
    const auto text = InstanceSync::formatLeaderRecord ("fuzz", 1, 2, published);
    const auto again = InstanceSync::parseLeaderRecord (text.toRawUTF8(), text.getNumBytesAsUTF8());
    FUZZ_REQUIRE (again.valid);
    const auto* sections = again.payload["sections"].getArray();
    const auto state = follower->getStateCopy();
    FUZZ_REQUIRE (sections != nullptr && sections->size() == (int) state.sections.size());
    for (int i = 0; i < sections->size(); ++i)
        FUZZ_REQUIRE ((*sections)[i]["name"].toString() == state.sections[(size_t) i].name);

    fuzz::runPendingMessages();
    return 0;
}
