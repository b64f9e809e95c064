// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/LockHoldingProgram.h"

#include <gtest/gtest.h>

// The lock-holding program (LockHoldingProgram.h) for tests: a program that
// did not end as released, or ended before it was, fails the test.
class LockHoldingProcess
{
public:
    explicit LockHoldingProcess (const juce::File& lockFile)
        : program (lockFile)
    {}

    ~LockHoldingProcess() { release(); }

    void release()
    {
        if (const auto problem = program.release(); problem.isNotEmpty())
            ADD_FAILURE() << problem;
    }

    bool isHolding() const { return program.isHolding(); }

private:
    LockHoldingProgram program;

    JUCE_DECLARE_NON_COPYABLE (LockHoldingProcess)
};
