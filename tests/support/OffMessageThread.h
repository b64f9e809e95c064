// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <thread>

// Runs a call on a thread of its own, as a client's worker makes it, and
// returns its result: a settings write on the message thread is handed over
// to the settings store's own thread instead of being written by the call.
template <typename Call>
auto offTheMessageThread (Call call)
{
    decltype (call()) result {};
    std::thread thread ([&] { result = call(); });
    thread.join();
    return result;
}
