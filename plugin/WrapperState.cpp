// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/WrapperState.h"

#include <cstdint>
#include <cstring>

namespace marovane::WrapperState
{

namespace
{
    // The marker is compared without its terminating zero, so markerSize is 15 and trailerOverhead
    // is 8 + 8 + 15 = 31 bytes.
    constexpr char marker[] = "JUCEPrivateData";
    constexpr std::size_t markerSize = sizeof (marker) - 1;
    constexpr std::size_t sizeFieldSize = 8;
    // The zero bytes before the private data, its size and the marker.
    constexpr std::size_t trailerOverhead = 8 + sizeFieldSize + markerSize;

    // bytes[7] is the most significant byte, so walking down from it leaves bytes[0] in the lowest
    // eight bits.
    std::uint64_t readLittleEndian64 (const unsigned char* bytes)
    {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | bytes[i];
        return value;
    }

    // Steps through bytes in the order juce::InputStream reads them; every
    // step fails instead of reading past the end.
    class Walker
    {
    public:
        Walker (const void* data, std::size_t size) : next (static_cast<const unsigned char*> (data)), left (size) {}

        // A tree is its non-empty type name, a property count, each property's non-empty name and
        // var, a child count and each child. Every child and var is one level deeper, and depth is
        // checked first so nesting stays bounded.
        bool tree (int depth)
        {
            bool emptyType = true;
            if (depth > maxPrivateDataDepth || ! string (emptyType) || emptyType)
                return false;

            std::int64_t numProperties = 0;
            if (! count (numProperties))
                return false;
            for (std::int64_t i = 0; i < numProperties; ++i)
            {
                bool emptyName = true;
                if (! string (emptyName) || emptyName || ! var (depth + 1))
                    return false;
            }

            std::int64_t numChildren = 0;
            if (! count (numChildren))
                return false;
            for (std::int64_t i = 0; i < numChildren; ++i)
                if (! tree (depth + 1))
                    return false;
            return true;
        }

    private:
        // juce::var's binary markers.
        enum Marker : unsigned char
        {
            intValue = 1,
            boolTrue = 2,
            boolFalse = 3,
            doubleValue = 4,
            stringValue = 5,
            int64Value = 6,
            arrayValue = 7,
            binaryValue = 8
        };

        bool var (int depth)
        {
            std::int64_t numBytes = 0;
            // numBytes counts the type byte and what follows it; zero means a var with no type
            // byte.
            if (depth > maxPrivateDataDepth || ! compressedInt (numBytes) || numBytes < 0)
                return false;
            if (numBytes == 0)
                return true; // a void var

            unsigned char type = 0;
            if (! byte (type))
                return false;
            switch (type)
            {
                case intValue: return skip (4);
                case int64Value:
                case doubleValue: return skip (8);
                case boolTrue:
                case boolFalse: return true;
                // An array is read element by element, each one level deeper, rather than skipped
                // by its numBytes.
                case arrayValue:
                {
                    std::int64_t numElements = 0;
                    if (! count (numElements))
                        return false;
                    for (std::int64_t i = 0; i < numElements; ++i)
                        if (! var (depth + 1))
                            return false;
                    return true;
                }
                // numBytes is at least 1 here, so subtracting the type byte cannot wrap.
                default: return skip ((std::size_t) numBytes - 1); // text, binary data or a type it skips
            }
        }

        // A number of things that follow, each at least one byte long.
        bool count (std::int64_t& value) { return compressedInt (value) && value >= 0 && (std::uint64_t) value <= left; }

        // juce::OutputStream::writeCompressedInt's form: a byte holding the
        // sign and the number of bytes (at most four), then the bytes.
        bool compressedInt (std::int64_t& value)
        {
            unsigned char head = 0;
            if (! byte (head))
                return false;
            const int numBytes = head & 0x7f;
            // Checking the available bytes before the loop lets it read next[i] directly, and the
            // skip after it then cannot fail.
            if (numBytes > 4 || numBytes > (int) left)
                return false;
            std::uint32_t magnitude = 0;
            for (int i = 0; i < numBytes; ++i)
                magnitude |= (std::uint32_t) next[i] << (8 * i);
            skip ((std::size_t) numBytes);
            // Four bytes go through int32, so a magnitude of 0xFFFFFFFF reads as -1, and head 0x82
            // with bytes 0x10 0x01 gives -272. The callers refuse negative counts and lengths.
            const auto number = (std::int64_t) (std::int32_t) magnitude;
            value = (head & 0x80) != 0 ? -number : number;
            return true;
        }

        // A string ends at its zero byte, which must be there.
        bool string (bool& empty)
        {
            // memchr looks only within the bytes left, and the skip includes the zero byte itself.
            const auto* zero = static_cast<const unsigned char*> (std::memchr (next, 0, left));
            if (zero == nullptr)
                return false;
            empty = zero == next;
            return skip ((std::size_t) (zero - next) + 1);
        }

        bool byte (unsigned char& value)
        {
            if (left == 0)
                return false;
            value = *next;
            return skip (1);
        }

        bool skip (std::size_t numBytes)
        {
            // Refusing an overrun here keeps next from ever passing the end, since every advance
            // of next goes through skip.
            if (numBytes > left)
                return false;
            next += numBytes;
            left -= numBytes;
            return true;
        }

        const unsigned char* next;
        std::size_t left;
    };
}

// Bytes left over after the root tree do not lead to refusal.
bool isReadableBinaryTree (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return false;
    Walker walker (data, size);
    return walker.tree (0);
}

Parts split (const void* state, std::size_t size)
{
    Parts parts;
    // The whole state counts as the chunk until a complete trailer is found.
    parts.chunkSize = size;
    const auto* bytes = static_cast<const unsigned char*> (state);
    if (bytes == nullptr || size < trailerOverhead || std::memcmp (bytes + size - markerSize, marker, markerSize) != 0)
        return parts;

    // Compared without arithmetic that could wrap: a stored size that
    // reaches before the start of the state leaves the trailer unread.
    const auto privateDataSize = readLittleEndian64 (bytes + size - markerSize - sizeFieldSize);
    // size is at least trailerOverhead here, so the subtraction cannot wrap. With size 100, a
    // stored size of 69 leaves an empty chunk and 70 is refused.
    if (privateDataSize > size - trailerOverhead)
        return parts;

    // The chunk also excludes the eight zero bytes: size 100 with 30 bytes of private data gives a
    // chunk of 39, and the data starts at 47, past the zeros at 39 to 46.
    parts.chunkSize = size - trailerOverhead - (std::size_t) privateDataSize;
    const auto* privateData = bytes + size - markerSize - sizeFieldSize - privateDataSize;
    // chunkSize is already cut before the trailer, so private data refused here is dropped rather
    // than handed to the processor.
    if (privateDataSize > 0 && privateDataSize <= maxPrivateDataSize && isReadableBinaryTree (privateData, (std::size_t) privateDataSize))
    {
        parts.privateData = reinterpret_cast<const char*> (privateData);
        parts.privateDataSize = (std::size_t) privateDataSize;
    }
    return parts;
}

} // namespace marovane::WrapperState
