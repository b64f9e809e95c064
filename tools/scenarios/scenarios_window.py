# SPDX-License-Identifier: GPL-3.0-or-later
"""The window itself: its sizes, the resize corner, hover hints."""

import json
import os

from harness import scenario


def stored_scale(s):
    path = os.path.join(s.home, ".config", "TULVEX", "Marovane", "settings.json")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f).get("ui", {}).get("scale")


def fits(bounds, size):
    # JUCE 7.0.5's VST3 wrapper checks a host's size against the aspect ratio
    # in single precision and rounds up: 600 wide may come back 861 high.
    width, height = bounds[2], bounds[3]
    return size[0] <= width <= size[0] + 1 and size[1] <= height <= size[1] + 1


def wait_editor_size(s, size, what):
    s.wait_ui(lambda ui: fits(ui["editor"].bounds, size), what, show=lambda ui: ui["editor"].bounds)
    s.wait_for(lambda: fits(s.session.window(), size), "the host window to follow the editor")
    s.check(True, what)


@scenario("window-sizes", "The window at three sizes, the resize corner and the stored scale")
def window_sizes(s):
    s.open()
    wait_editor_size(s, (600, 860), "a window without a stored scale opens at the design size")
    s.shot("design size 600 x 860")

    # Drag the corner half the design size further out: scale 1.5.
    corner = s.ui()["scaleResetCorner"]
    x, y = corner.center
    s.drag((x, y), (x + 300, y + 430))
    wait_editor_size(s, (900, 1290), "the window grown to 900 x 1290")
    s.wait_for(lambda: stored_scale(s) is not None and abs(stored_scale(s) - 1.5) < 0.005, "the scale 1.5 in the settings",
               show=lambda: stored_scale(s))
    s.check(True, "the corner dragged out to 900 x 1290 stores the scale 1.5")
    ui = s.ui()
    mood = ui["moodButton"].bounds
    s.check(abs(mood[2] - 213) <= 1 and abs(mood[3] - 45) <= 1,
            "the header buttons scale with the window (142 x 30 at 1.5: %d x %d)" % (mood[2], mood[3]))
    s.shot("scale 1.5, 900 x 1290")

    # Far up and left: the window stops at its smallest size, keeping its shape.
    corner = s.ui()["scaleResetCorner"]
    x, y = corner.center
    s.drag((x, y), (40, 60), steps=16)
    wait_editor_size(s, (300, 430), "the window at its smallest, 300 x 430")
    s.wait_for(lambda: stored_scale(s) == 0.5, "the scale 0.5 in the settings")
    s.check(True, "dragging past the smallest size stops at 300 x 430 (scale 0.5)")
    s.shot("scale 0.5, 300 x 430")

    # A double click on the corner goes back to the design size.
    s.double_click(s.ui()["scaleResetCorner"])
    wait_editor_size(s, (600, 860), "the window back at 600 x 860")
    s.wait_for(lambda: stored_scale(s) == 1.0, "the scale 1 in the settings")
    s.check(True, "a double click on the corner restores 600 x 860 and stores the scale 1")

    # A size chosen once is the size the window opens at next time.
    corner = s.ui()["scaleResetCorner"]
    x, y = corner.center
    s.drag((x, y), (x + 150, y + 215))
    wait_editor_size(s, (750, 1075), "the window at 750 x 1075")
    s.session.command("close")
    s.open()
    wait_editor_size(s, (750, 1075), "the window reopens at the stored scale 1.25")
    s.shot("reopened at the stored scale 1.25")
