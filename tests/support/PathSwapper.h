// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// What another process may do to a file that the plug-in reads: while a
// PathSwapper exists, a thread of its own keeps putting a regular file (with
// the given bytes) and a FIFO in place of the path, each in one move, as
// fast as it can. A reader that checks the path and then opens it meets the
// FIFO at the open now and then, and a blocking open of a FIFO waits for a
// writer forever.
//
// readsNeverStall runs a read over and over on a thread of its own for a
// while and tells whether every read came back; a read that hangs in the
// FIFO is set free by opening the FIFO for writing, so a failing test ends.
class PathSwapper
{
public:
    PathSwapper (const juce::File& pathToSwap, const juce::MemoryBlock& regularBytes)
        : path (pathToSwap)
        , fifo (path.getSiblingFile (".swap-fifo"))
        , regular (path.getSiblingFile (".swap-regular"))
        , staging (path.getSiblingFile (".swap-staging"))
    {
        // Both stay reachable under their own names: the FIFO so that a read
        // stuck in it can be set free after the path has moved on.
        regular.replaceWithData (regularBytes.getData(), regularBytes.getSize());
        ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
        swapper = std::thread ([this] { swap(); });
    }

    ~PathSwapper()
    {
        stop();
        for (const auto& f : { fifo, regular, staging })
            f.deleteFile();
    }

    void stop()
    {
        running = false;
        if (swapper.joinable())
            swapper.join();
    }

    int swaps() const { return count.load(); }

    // Opens the FIFO for writing without blocking and closes it again: a
    // read waiting in the FIFO's open returns (and then reads its end).
    void setReadersFree() const
    {
        const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close (fd);
    }

    // Whether read() came back every time while it ran over and over for
    // durationMs (at least once after the swapping began): false when one
    // call did not come back within stallMs.
    bool readsNeverStall (const std::function<void()>& read, int durationMs = 3000, int stallMs = 3000)
    {
        std::atomic<int> reads { 0 };
        std::atomic<bool> done { false }, finished { false };

        std::thread reader ([&] {
            while (! done.load())
            {
                read();
                ++reads;
            }
            finished = true;
        });

        const auto start = juce::Time::getMillisecondCounter();
        auto lastProgress = start;
        auto lastCount = 0;
        auto stalled = false;

        while (juce::Time::getMillisecondCounter() - start < (juce::uint32) durationMs || swaps() == 0)
        {
            juce::Thread::sleep (10);
            const auto now = juce::Time::getMillisecondCounter();
            if (const auto n = reads.load(); n != lastCount)
            {
                lastCount = n;
                lastProgress = now;
            }
            else if (now - lastProgress > (juce::uint32) stallMs)
            {
                stalled = true;
                break;
            }
        }

        // The read under way when the time is up must come back too.
        done = true;
        while (! stalled && ! finished.load())
        {
            juce::Thread::sleep (10);
            stalled = juce::Time::getMillisecondCounter() - lastProgress > (juce::uint32) stallMs;
        }
        stop();

        // A read stuck in the FIFO is set free; the loop then ends.
        while (! finished.load())
        {
            setReadersFree();
            juce::Thread::sleep (5);
        }
        reader.join();

        readCount = reads.load();
        return ! stalled;
    }

    int reads() const { return readCount; }

private:
    void swap()
    {
        while (running.load())
        {
            for (const auto& source : { fifo, regular })
            {
                ::unlink (staging.getFullPathName().toRawUTF8());
                if (::link (source.getFullPathName().toRawUTF8(), staging.getFullPathName().toRawUTF8()) == 0)
                    ::rename (staging.getFullPathName().toRawUTF8(), path.getFullPathName().toRawUTF8());
            }
            ++count;
        }
    }

    const juce::File path, fifo, regular, staging;
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    int readCount = 0;
    std::thread swapper;
};
