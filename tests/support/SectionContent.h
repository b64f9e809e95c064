// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/SectionData.h"

#include <gtest/gtest.h>

// Two sections, or two lists of them, that hold the same whatever their
// identities: EXPECT_PRED_FORMAT2 (sameContent, a, b). A failure prints both
// (with the tests' printer of sections, where they have one).
template <typename Sections>
::testing::AssertionResult sameContent (const char* aText, const char* bText, const Sections& a, const Sections& b)
{
    if (marovane::SectionMode::isSameContent (a, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << aText << " and " << bText << " hold different content:\n  " << aText << " is "
                                         << ::testing::PrintToString (a) << "\n  " << bText << " is " << ::testing::PrintToString (b);
}
