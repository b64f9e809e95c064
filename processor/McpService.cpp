// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/McpService.h"
#include "processor/MarovaneProcessor.h"

namespace marovane::McpService
{
tulvex::McpPluginBridge::Callbacks callbacksFor (MarovaneProcessor& processor)
{
    auto* owner = &processor;

    tulvex::McpPluginBridge::Callbacks callbacks;
    // The project as it stands: a section the host chose through "Section"
    // is the selection (the window that would take it in may be closed).
    callbacks.exportJson = [owner] {
        owner->syncSelectionFromSectionParameter();
        return owner->exportPortableProject();
    };
    callbacks.validateJson = [owner] (const juce::var& project) { return owner->validatePortableProjectForImport (project); };
    callbacks.applyJson = [owner] (const juce::var& project) { return owner->importPortableProject (project); };
    // Every change of the state moves its change count, whoever makes it
    // (the window, the host, sync, the bridge itself): the project is
    // exported again only then, or when the host has chosen a section that
    // the export takes in.
    callbacks.exportVersion = [owner] {
        return owner->getStateChangeCount() << 1 | (owner->isHostSectionChoiceWaiting() ? 1u : 0u);
    };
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
