// SPDX-License-Identifier: GPL-3.0-or-later
// Instance folders that outlived their host.
#include "kit/mcp/McpPluginBridge.h"

#include "kit/common/UuidText.h"
#include "kit/files/Leftovers.h"
#include "kit/json/JsonReader.h"

#include <optional>

namespace tulvex
{
namespace
{
    // A presence is a flat record of a few hundred bytes; a larger one is
    // not read here (the folder's age decides instead), so that many folders
    // never cost much.
    constexpr std::size_t presenceReadLimit = 65536;
    constexpr int presenceDepthLimit = 4;
    constexpr const char* presenceName = "presence.json";

    std::optional<juce::int64> leaseEnd (const juce::File& instanceFolder)
    {
        const auto presence = instanceFolder.getChildFile (presenceName);
        if (Leftovers::inspect (presence).kind != Leftovers::Entry::Kind::file)
            return std::nullopt;

        juce::var value;
        if (JsonReader::parseFile (presence, value, { presenceReadLimit, presenceDepthLimit }).failed())
            return std::nullopt;

        const auto lease = value["leaseUntilMs"];
        if (! (lease.isInt() || lease.isInt64()))
            return std::nullopt;
        return (juce::int64) lease;
    }
} // namespace

int McpPluginBridge::removeExpiredInstances (const juce::File& rootFolder, juce::Time now,
                                             const std::function<bool()>& shouldStop)
{
    // Through a link at any level the sweep would remove folders wherever it points.
    if (findLinkedLevel (rootFolder, rootFolder) != juce::File())
        return 0;

    int removed = 0;
    Leftovers::forEachName (
        rootFolder,
        [&] (const juce::String& name) {
            if (! UuidText::isDashedLowerCase (name))
                return;

            const auto folder = rootFolder.getChildFile (name);
            const auto entry = Leftovers::inspect (folder);
            if (entry.kind != Leftovers::Entry::Kind::folder || ! entry.ownedByUser)
                return;

            // A live bridge rewrites its presence every few seconds, which
            // also changes its folder.
            const auto lease = leaseEnd (folder);
            const auto expired = lease.has_value() ? *lease < now.toMilliseconds() - expiredInstanceKeptMs
                                                   : entry.modified.toMilliseconds() < now.toMilliseconds() - unreadableInstanceKeptMs;

            // The presence goes last: a removal cut short is taken up again.
            if (expired && Leftovers::removeFolder (folder, shouldStop, presenceName))
                ++removed;
        },
        shouldStop);
    return removed;
}
} // namespace tulvex
