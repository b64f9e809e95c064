// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/LeftoverCleanup.h"

#include "kit/files/Leftovers.h"
#include "kit/mcp/McpPluginBridge.h"
#include "processor/ProductFolders.h"
#include "processor/sync/InstanceSyncAdapter.h"

#include <atomic>

namespace marovane
{
namespace
{
    // Set once a sweep ran to its end in this process.
    std::atomic<bool> sweptInThisProcess { false };
} // namespace

class LeftoverCleanup::Sweeper : private juce::Thread
{
public:
    Sweeper()
        : juce::Thread ("Marovane leftovers")
    {
        startThread (juce::Thread::Priority::background);
    }

    ~Sweeper() override
    {
        // The sweep asks between two entries, each a call or two to the file
        // system, so the wait is short.
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

private:
    void run() override
    {
        sweep (ownFolders(), juce::Time::getCurrentTime(), [this] { return threadShouldExit(); });
        if (! threadShouldExit())
            sweptInThisProcess.store (true);
    }
};

LeftoverCleanup::Folders LeftoverCleanup::ownFolders()
{
    Folders folders;
    folders.staging.addIfNotAlreadyThere (ProductFolders::data());
    folders.staging.addIfNotAlreadyThere (InstanceSyncAdapter::makeCoordinatorConfig().sharedFile.getParentDirectory());
    folders.staging.addIfNotAlreadyThere (ProductFolders::projectLibrary());
    folders.mcpInstances = tulvex::McpPluginBridge::getRootFolder();
    return folders;
}

LeftoverCleanup::Removed LeftoverCleanup::sweep (const Folders& folders, juce::Time now,
                                                 const std::function<bool()>& shouldStop)
{
    Removed removed;
    const auto staleBefore = now - juce::RelativeTime::milliseconds (staleStagingMs);
    for (const auto& folder : folders.staging)
        removed.stagingFiles += tulvex::Leftovers::removeStaleStagingFiles (folder, staleBefore, shouldStop);

    if (folders.mcpInstances != juce::File())
        removed.instanceFolders = tulvex::McpPluginBridge::removeExpiredInstances (folders.mcpInstances, now, shouldStop);
    return removed;
}

LeftoverCleanup::LeftoverCleanup() = default;

LeftoverCleanup::~LeftoverCleanup() = default;

void LeftoverCleanup::start()
{
    if (sweeper == nullptr && ! sweptInThisProcess.load())
        sweeper = std::make_unique<Sweeper>();
}

} // namespace marovane
