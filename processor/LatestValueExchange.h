// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace marovane
{

// Hands the latest of a series of values from one writer thread to one reader
// thread without a lock, a wait or an allocation on either side (a triple
// buffer). The reader sees each published value whole, never one that is
// being written; when several are published between two reads it gets only
// the newest.
template <typename Value>
class LatestValueExchange
{
public:
    // Writer thread only.
    void publish (const Value& value)
    {
        slots[writing] = value;
        writing = middle.exchange (writing | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    // Reader thread only: true, with the value, when something was published
    // since the last take.
    bool take (Value& value)
    {
        if ((middle.load (std::memory_order_acquire) & freshFlag) == 0)
            return false;
        reading = middle.exchange (reading, std::memory_order_acq_rel) & indexMask;
        value = slots[reading];
        return true;
    }

private:
    static constexpr int indexMask = 3, freshFlag = 4;

    Value slots[3] {};
    int writing = 0;               // the writer's slot
    int reading = 2;               // the reader's slot
    std::atomic<int> middle { 1 }; // the slot in between, with the fresh flag
};

} // namespace marovane
