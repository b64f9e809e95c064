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

    // The library's links to projects kept elsewhere (the library lists them
    // like its own projects, and a save writes them where they are kept).
    juce::Array<juce::File> linkedProjects (const juce::File& library, const std::function<bool()>& shouldStop)
    {
        juce::Array<juce::File> links;
        tulvex::Leftovers::forEachName (
            library,
            [&] (const juce::String& name) {
                const auto file = library.getChildFile (name);
                if (! name.startsWithChar ('.') && name.endsWithIgnoreCase (".json")
                    && tulvex::Leftovers::inspect (file).kind == tulvex::Leftovers::Entry::Kind::link)
                    links.add (file);
            },
            shouldStop);
        return links;
    }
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
    folders.clips = ProductFolders::midiClips();
    folders.projects = ProductFolders::projectLibrary();
    folders.mcpInstances = tulvex::McpPluginBridge::getRootFolder();
    return folders;
}

LeftoverCleanup::Removed LeftoverCleanup::sweep (const Folders& folders, juce::Time now,
                                                 const std::function<bool()>& shouldStop)
{
    Removed removed;
    for (const auto& folder : folders.staging)
        removed.stagingFiles += tulvex::Leftovers::removeStaleStagingFiles (folder, now, shouldStop);

    // Each instance writes its clips into a folder of its own in there.
    if (folders.clips != juce::File())
    {
        juce::Array<juce::File> clipFolders { folders.clips };
        tulvex::Leftovers::forEachName (
            folders.clips,
            [&] (const juce::String& name) {
                const auto child = folders.clips.getChildFile (name);
                const auto entry = tulvex::Leftovers::inspect (child);
                if (entry.kind == tulvex::Leftovers::Entry::Kind::folder && entry.ownedByUser)
                    clipFolders.add (child);
            },
            shouldStop);

        for (const auto& folder : clipFolders)
            removed.stagingFiles += tulvex::Leftovers::removeStaleStagingFiles (folder, now, shouldStop);
    }

    // A project linked in from elsewhere is written where it is kept.
    if (folders.projects != juce::File())
        for (const auto& link : linkedProjects (folders.projects, shouldStop))
            removed.stagingFiles += tulvex::Leftovers::removeStaleStagingFilesOf (link, now, shouldStop);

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
