// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardFileDrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <cstring>

namespace marovane
{

namespace
{
    constexpr int fileListOffset = 20; // the header's size: five 32-bit fields

#if JUCE_WINDOWS
    // Hands the block to the clipboard as CF_HDROP. The clipboard owns the memory
    // once SetClipboardData succeeds; until then it is ours to free.
    bool putFileDropOnClipboard (const juce::MemoryBlock& block)
    {
        auto memory = GlobalAlloc (GMEM_MOVEABLE | GMEM_ZEROINIT, block.getSize());
        if (memory == nullptr)
            return false;

        auto* target = GlobalLock (memory);
        if (target == nullptr)
        {
            GlobalFree (memory);
            return false;
        }
        std::memcpy (target, block.getData(), block.getSize());
        GlobalUnlock (memory);

        if (OpenClipboard (nullptr))
        {
            EmptyClipboard();
            const auto handedOver = SetClipboardData (CF_HDROP, memory) != nullptr;
            CloseClipboard();
            if (handedOver)
                return true;
        }

        GlobalFree (memory);
        return false;
    }
#endif
} // namespace

ClipboardFileDrop::ClipboardFileDrop()
    : ClipboardFileDrop (nullptr)
{
}

ClipboardFileDrop::ClipboardFileDrop (TextClipboard clipboard)
    : textClipboard (std::move (clipboard))
{
}

ClipboardCopy ClipboardFileDrop::copyFile (const juce::File& file) const
{
    if (! file.existsAsFile())
        return ClipboardCopy::nothing;

#if JUCE_WINDOWS
    if (putFileDropOnClipboard (fileDropBlock (file.getFullPathName())))
        return ClipboardCopy::fileDrop;
#endif

    if (textClipboard != nullptr)
        textClipboard (linkText (file));
    else
        systemClipboard.copyText (linkText (file));
    return ClipboardCopy::fileLink;
}

void ClipboardFileDrop::clear() const
{
#if JUCE_WINDOWS
    if (textClipboard == nullptr && OpenClipboard (nullptr))
    {
        EmptyClipboard();
        CloseClipboard();
        return;
    }
#endif

    if (textClipboard != nullptr)
        textClipboard ({});
    else
        systemClipboard.copyText ({});
}

juce::String ClipboardFileDrop::linkText (const juce::File& file)
{
    return "file://" + file.getFullPathName();
}

juce::MemoryBlock ClipboardFileDrop::fileDropBlock (const juce::String& fullPath)
{
    // Explicit little-endian writes, so the layout does not depend on the
    // machine that builds it.
    juce::MemoryOutputStream out;
    out.writeInt (fileListOffset);
    out.writeInt (0); // drop point x
    out.writeInt (0); // drop point y
    out.writeInt (0); // point is in the client area
    out.writeInt (1); // the paths are wide characters

    const auto utf16 = fullPath.toUTF16();
    const auto unitCount = juce::CharPointer_UTF16::getBytesRequiredFor (fullPath.getCharPointer()) / sizeof (juce::uint16);
    const auto* units = reinterpret_cast<const juce::uint16*> (utf16.getAddress());
    for (size_t i = 0; i < unitCount; ++i)
        out.writeShort ((short) units[i]);

    out.writeShort (0); // ends the path
    out.writeShort (0); // ends the list
    return out.getMemoryBlock();
}

} // namespace marovane
