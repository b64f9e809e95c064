// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InstanceSyncMode.h"

class MarovaneProcessor;

// The processor's side of leader/follower sync: it owns the coordinator of the
// shared file, builds the snapshot a leader publishes and merges one that a
// follower receives. All operations run on the message thread.
class InstanceSyncAdapter
{
public:
    explicit InstanceSyncAdapter (MarovaneProcessor& owner);
    ~InstanceSyncAdapter();

    InstanceSync::Mode getMode() const;
    bool isOtherLeaderActive() const;
    bool notifyLocalChange();
    bool setMode (InstanceSync::Mode mode);
    bool takeOverLeadership();
    void restoreModeAfterLoad();

private:
    MarovaneProcessor& owner;
    InstanceSync::Mode mode = InstanceSync::Off;
};
