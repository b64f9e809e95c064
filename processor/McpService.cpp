// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/McpService.h"
#include "processor/MarovaneProcessor.h"

namespace marovane::McpService
{
tulvex::McpPluginBridge::Callbacks callbacksFor (MarovaneProcessor& processor)
{
    auto* owner = &processor;

    tulvex::McpPluginBridge::Callbacks callbacks;
    callbacks.exportJson = [owner] { return owner->exportPortableProject(); };
    callbacks.validateJson = [owner] (const juce::var& project) { return owner->validatePortableProjectForImport (project); };
    callbacks.applyJson = [owner] (const juce::var& project) { return owner->importPortableProject (project); };
    // Every change of the state moves its change count, whoever makes it
    // (the window, the host, sync, the bridge itself): the project is
    // exported again only then.
    callbacks.exportVersion = [owner] { return owner->getStateChangeCount(); };
    // A tool reads and changes the project the host plays: a section the
    // host chose through "Section" is taken in as the selection first, as
    // the window's poll and a save take it in (the window may be closed).
    // Only for a request: the bridge's own ticks leave it alone, so that
    // what a bounce plays depends on no timer.
    callbacks.beforeRequest = [owner] { owner->syncSelectionFromSectionParameter(); };
    callbacks.describe = [owner] {
        return describe (owner->getStateCopy(), InstanceSync::toMode (owner->getSyncMode()));
    };
    return callbacks;
}

tulvex::McpPluginBridge::Description describe (const PersistentState& state, InstanceSync::Mode syncMode)
{
    tulvex::McpPluginBridge::Description description;
    description.product = "Marovane";
    description.pluginVersion = MarovaneProcessor::productVersion;

    const auto count = (int) state.sections.size();
    description.sectionCount = count;
    if (juce::isPositiveAndBelow (state.selectedSectionViewIndex, count))
        description.activeSectionName = state.sections[(size_t) state.selectedSectionViewIndex].name;

    const auto follower = syncMode == InstanceSync::Mode::Follower;
    description.writable = ! follower;
    description.readOnlyReason = follower ? followerReadOnlyReason : "";
    return description;
}
} // namespace marovane::McpService
