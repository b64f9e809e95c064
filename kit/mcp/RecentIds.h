// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <deque>

namespace tulvex
{
/** The most recent distinct ids, oldest first, at most `capacity` of them.

    Outside requests add ids at their own pace, so the bridge keeps only the
    latest ones: remembering a new id beyond the capacity forgets the oldest.
    Empty ids are never kept and an id already kept is not added again (nor
    moved to the back). Searches are linear; the capacity is small.
*/
class RecentIds
{
public:
    explicit RecentIds (std::size_t capacityToUse)
        : capacity (capacityToUse)
    {}

    bool contains (const juce::String& id) const
    {
        return std::find (ids.begin(), ids.end(), id) != ids.end();
    }

    void remember (const juce::String& id)
    {
        if (id.isEmpty() || contains (id))
            return;

        ids.push_back (id);

        while (ids.size() > capacity)
            ids.pop_front();
    }

    std::size_t size() const noexcept { return ids.size(); }

private:
    std::size_t capacity;
    std::deque<juce::String> ids;
};
} // namespace tulvex
