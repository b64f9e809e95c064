// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/PersistentState.h"
#include "kit/mcp/McpPluginBridge.h"
#include "processor/sync/InstanceSyncMode.h"

class MarovaneProcessor;

// What the processor hands the kit's MCP bridge: its project as portable
// JSON, the portable validator, the portable import over the project held
// (each section keeps what the JSON does not carry; the instance's live sync
// role stays), a
// description of the instance, read-only while it follows a sync leader, and
// the state's change count, so that an unchanged project is not exported again.
namespace marovane::McpService
{
// The reason a follower gives for refusing changes; the bridge turns it into
// the error code of its refusals.
inline constexpr const char* followerReadOnlyReason = "INSTANCE_READ_ONLY_SYNC_FOLLOWER";

// Each callback holds only a pointer to the processor, which outlives the
// bridge. The bridge calls them on the message thread.
tulvex::McpPluginBridge::Callbacks callbacksFor (MarovaneProcessor& processor);

// The instance as the outside tool sees it, from a copy of the state and the
// live sync role.
tulvex::McpPluginBridge::Description describe (const PersistentState& state, InstanceSync::Mode syncMode);
} // namespace marovane::McpService
