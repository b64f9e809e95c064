// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tulvex
{
/** The request files waiting in a folder, first names first, read without
    holding the message thread however many there are.

    A pass reads the folder's entries and keeps the first `capacity` names,
    in code-point order, that end in ".json" (in any case) and are not
    folders. It reads a slice of entries at a time and may go on over several
    calls; only the name of each entry is read (no status of each file), so a
    folder of thousands of entries is read in about a millisecond. The names
    of the last finished pass are handed out meanwhile, so the requests known
    keep being answered while a long folder is read again, and each finished
    pass replaces what was left of the previous one: a request that arrived
    since with an earlier name comes first from then on.

    A name handed out was in the folder when its pass read it; it may have
    gone since. On POSIX the folder is opened without following a link, and a
    pass whose folder was replaced under it (another folder at the path) is
    begun again.
*/
class RequestListing
{
public:
    explicit RequestListing (std::size_t capacity);
    ~RequestListing();

    /** Goes on with the pass under way, or begins one, until the folder has
        been read to its end or `enough` returns true. `enough` is asked after
        each slice of entries, so every call reads at least one slice. */
    void read (const juce::File& folder, const std::function<bool()>& enough);

    /** Takes the next name of the last finished pass; false when none is left. */
    bool next (juce::String& name);

    /** True when the names handed out come from a pass that began and ended
        in the latest read(): they show the folder as it is in this tick. */
    bool isCurrent() const noexcept { return current; }

    /** Forgets the pass under way and the names left. */
    void clear();

    static constexpr int entriesPerSlice = 64;

private:
    struct Pass;

    void consider (std::string_view name);
    void finishPass (bool begunInThisCall);

    std::size_t capacity;
    std::unique_ptr<Pass> pass;
    std::vector<std::string> found; // the pass's names so far: a heap whose top is the last in order
    std::vector<std::string> names; // the last finished pass's names, in order
    std::size_t position = 0;
    bool current = false;

    JUCE_DECLARE_NON_COPYABLE (RequestListing)
};
} // namespace tulvex
