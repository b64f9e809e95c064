// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Work that the first window of a process needs and that can be done before
    the window is asked for, on background threads of its own: the background
    artwork (decoded and stretched over the design) and, where the framework
    reads fonts with FreeType (Linux), the window's two typefaces with the
    glyphs of its texts loaded.

    Both are made in short steps (decoding the picture, a band of the drawing;
    making the typefaces, one glyph), each under a lock of its own, so a window
    that needs them before they are finished takes them over after the step
    under way: it neither waits for the rest of the work nor does again what
    was done.

    - The artwork is finished by whoever needs it first; a window that finds
      it unfinished draws the bands still missing.
    - The framework's typefaces are shared by every text of the module and
      load glyphs on first use without a lock, so the warm-up never touches
      them. It makes typefaces of its own (through the framework's typeface
      cache, which serialises opening font files and the font scan) and loads
      their glyphs while no one else can see them. They are offered when done,
      or, when a window starts building first, to that window with the glyphs
      loaded so far; the warm-up then stops. The module's default
      look-and-feel hands them to the typeface cache when a text first asks
      for the default sans-serif face; a face asked for before that is made as
      usual, and the offer is then never taken.

    The work starts on the message thread when a hold is asked to start: its
    processor is in use (prepared, given a state or asked for its window, or
    standing for a second; one built only to be described, as in a plug-in
    scan, and let go sooner starts nothing). Nothing is started or posted from
    a constructor. The start makes the framework's desktop before anything
    else (making it runs child processes, see Hold::start) and sets the
    default look-and-feel, so the typeface thread finds both made. What was
    prepared, finished or not, lasts until the framework shuts down. */
class EditorWarmup
{
public:
    /** A hold on the warm-up, kept by every processor the module builds.
        Made and let go on any thread, starting and posting nothing; when the
        last goes, work started stops after the step under way (the decoding
        or a band of the artwork, one glyph, or making the typefaces with the
        framework's font scan). */
    class Hold
    {
    public:
        Hold();
        ~Hold();

        /** Starts the work unless it has started (message thread, or with
            it locked). Makes the framework's desktop first, if nothing has:
            on Linux that runs the framework's desktop checks as child
            processes (gsettings), whose pipe JUCE 7 closes twice, so a
            descriptor opened by another thread in that instant can be
            closed under it. Call this before threads of the plug-in open
            files or sockets. */
        void start();

        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        struct Work;
        juce::SharedResourcePointer<Work> work;
    };

    /** The background artwork stretched over the design size (600 x 860): the
        one drawn before (by the warm-up or an earlier window), else finished
        now from where the warm-up is. Any thread. */
    static juce::Image backgroundArtwork();

    /** A window starts building (message thread, before it measures any text):
        the typefaces being prepared are offered as far as they are, and the
        warm-up prepares no more. */
    static void windowOpening();

    /** The typeface offered for the default sans-serif face, plain or bold;
        null until the warm-up has offered it. Any thread. */
    static juce::Typeface::Ptr preparedTypeface (bool bold);

    /** How many glyphs the warm-up has loaded into its typefaces so far,
        offered or not (for checks of its progress). Any thread. */
    static int glyphsPrepared();
};
