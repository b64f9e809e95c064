// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace tulvex
{

/** A folder inside a temporary folder that belongs to the current user alone,
    for files a plug-in hands to other applications of the same user (MIDI
    clips that are dragged, copied or saved).

    On POSIX the system temporary folder is shared by every user, so a file
    written straight into it could be read, replaced or pre-empted by someone
    else. There the folder is the product's name in lower case, "-" and the
    user id ("marovane-<uid>") inside the given one, mode 0700, and it is used
    only when it is a real folder (not a link) owned by this user; a name
    already taken by someone else leads to a fresh folder with a random
    suffix, made once per process. On Windows the temporary folder is the
    user's own already, and the folder is its child named after the product.

    Returns an empty File when no such folder can be had. Any thread.
*/
juce::File privateTemporaryFolder (const juce::File& temporaryFolder, const juce::String& productName);

} // namespace tulvex
