// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemClipboard.h"

// JUCE's own X11 declarations (the display connection and its Xlib entry
// points), as JUCE's other modules use them. The X headers' macros stay in
// this file.
#if JUCE_LINUX || JUCE_BSD
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define MAROVANE_CLIPBOARD_X11 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

namespace marovane
{

void SystemClipboard::copyText (const juce::String& text) const
{
    juce::SystemClipboard::copyTextToClipboard (text);

#if MAROVANE_CLIPBOARD_X11
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    if (auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xFlush (display);
    }
#endif
}

} // namespace marovane
