// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceSyncAdapter.h"

// Sync is not wired yet: the adapter keeps its role in memory and publishes
// nothing. The processor does not create one until the coordinator exists.
InstanceSyncAdapter::InstanceSyncAdapter (MarovaneProcessor& o) : owner (o) {}
InstanceSyncAdapter::~InstanceSyncAdapter() = default;

InstanceSync::Mode InstanceSyncAdapter::getMode() const { return mode; }
bool InstanceSyncAdapter::isOtherLeaderActive() const { return false; }
bool InstanceSyncAdapter::notifyLocalChange() { return false; }
bool InstanceSyncAdapter::setMode (InstanceSync::Mode m) { mode = m; return true; }
bool InstanceSyncAdapter::takeOverLeadership() { mode = InstanceSync::Leader; return true; }
void InstanceSyncAdapter::restoreModeAfterLoad() {}
