// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Work that the first window of a process needs and that can be done before
    the window is asked for, on a background thread of its own: the background
    artwork (decoded and stretched over the design) and, where the framework
    reads fonts with FreeType (Linux), the window's two typefaces with the
    glyphs of its texts loaded.

    Nothing here makes a host thread wait for that thread, and a window built
    while it still works is built as without it:

    - The artwork goes into a slot that whoever draws it first fills; a window
      that finds it empty draws its own.
    - The framework's typefaces are shared by every text of the module and
      load glyphs on first use without a lock, so the warm-up never touches
      them. It makes typefaces of its own (through the framework's typeface
      cache, which serialises opening font files and the font scan), loads
      their glyphs while no one else can see them, and only then offers them.
      The module's default look-and-feel hands them to the typeface cache when
      a text first asks for the default sans-serif face; a face asked for
      before that is made as usual, and the offer is then never taken. Once a
      window has started building, typefaces not yet offered are dropped.

    The default look-and-feel is set and the thread started on the message
    thread, a tenth of a second after the first hold (a processor built only
    to be described, as in a plug-in scan, starts nothing), so the thread
    finds the framework's desktop made. What was prepared lasts until the
    framework shuts down. */
class EditorWarmup
{
public:
    /** A hold on the warm-up, kept by every processor the module builds: the
        first starts the work; when the last goes the work stops, after the
        step under way (a band of the artwork, one glyph, or the framework's
        font scan). Any thread. */
    class Hold
    {
    public:
        Hold();
        ~Hold();

        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        struct Work;
        juce::SharedResourcePointer<Work> work;
    };

    /** The background artwork stretched over the design size (600 x 860): the
        one drawn before (by the warm-up or an earlier window), else drawn now.
        Any thread. */
    static juce::Image backgroundArtwork();

    /** A window starts building (message thread, before it measures any text):
        typefaces not offered yet would come too late for it. */
    static void windowOpening();

    /** The typeface offered for the default sans-serif face, plain or bold;
        null until the warm-up has offered it. Any thread. */
    static juce::Typeface::Ptr preparedTypeface (bool bold);
};
