// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace marovane
{

// A host that is killed (or crashes) unloads nothing: the staging file of a
// write it was in the middle of stays beside the settings, the leader-sync
// file, a library project or a MIDI clip, and its MCP instance folder stays
// with an expired presence. Nothing else would ever remove them, so the first
// instance of the plug-in in a process sweeps this user's own leftovers that
// are clearly dead: staging files that no writer holds (see
// tulvex::Leftovers), and instance folders whose lease ran out over an hour
// ago. Only the plug-in's own folders are looked into, and no link is
// followed, but for the library's projects that are links to files kept
// elsewhere: beside those, only the staging files of that very file go.
//
// The sweep runs on a thread of its own, so a folder of a hundred thousand
// entries never delays the host's loading, and stops between two entries when
// the last instance goes first. It is started by the first instance that is
// in use, not by one built only for a plug-in scan. A sweep that finished is
// not repeated in the same process. Instances share one LeftoverCleanup
// through a juce::SharedResourcePointer.
class LeftoverCleanup
{
public:
    struct Folders
    {
        juce::Array<juce::File> staging; // folders whose stale staging files go
        juce::File clips;                // the user's MIDI clip folder: its own and its instances' folders' go
        juce::File projects;             // the project library: its links' files' go
        juce::File mcpInstances;         // the MCP bridge's instance folders
    };

    struct Removed
    {
        int stagingFiles = 0;
        int instanceFolders = 0;
    };

    // The settings and leader-sync folder, the project library, the MIDI
    // clips and the MCP bridge's instances.
    static Folders ownFolders();

    // One sweep, on the calling thread; shouldStop is asked between entries.
    static Removed sweep (const Folders& folders, juce::Time now, const std::function<bool()>& shouldStop = {});

    // Starts nothing.
    LeftoverCleanup();
    // Ends a sweep still running at its next entry and waits for that.
    ~LeftoverCleanup();

    // Starts the sweep of ownFolders() unless one finished in this process or
    // this object has started one. Message thread, where every instance
    // starts what its use needs.
    void start();

private:
    class Sweeper;
    std::unique_ptr<Sweeper> sweeper;

    JUCE_DECLARE_NON_COPYABLE (LeftoverCleanup)
};

} // namespace marovane
