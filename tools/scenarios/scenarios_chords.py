# SPDX-License-Identifier: GPL-3.0-or-later
"""The piano roll's chords: click to edit, hold to hear, the context menus,
the chord edit popover with its draft and undo, the add column, the guard
before abandoning an edit, and the progression typed as text."""

import harness
from harness import scenario
from scenarios_controls import first_chord_notes

FOUR_CHORDS = "tests/editor/shots/four-chords.xml"   # Cmaj9 Am7 D7{V/V} G13 in C major
WIDE_RANGE = "tests/editor/shots/wide-range.xml"     # more rows than the roll's view holds
STORED = "Cmaj9 Am7 D7{V/V} G13"


def chord(s, index):
    return s.ui().target("chord", index=index)


def chord_texts(ui):
    return [t.text for t in ui.targets("chord")]


def open_chord(s, index):
    s.click(chord(s, index))
    return s.wait_ui(lambda ui: ui.has("chordEditPopover.rootBox") and ui["pianoRoll"].get("selectedIndex") == index,
                     "the popover on chord %d" % index)


def diatonic(ui, symbol):
    """The one-click button of a chord of the key ("ii Dm" for Dm)."""
    for node in ui.nodes:
        if node.id.startswith("chordEditPopover.diatonicButton") and node.text.endswith(" " + symbol):
            return node
    raise harness.ScenarioFailure("no diatonic button %r" % text)


@scenario("piano-roll", "The piano roll: click to edit, hold to hear, the chord menu, presses ignored while the host plays",
          state=FOUR_CHORDS)
def piano_roll(s):
    s.open()
    s.expect_equal(chord_texts(s.ui()), ["Cmaj9", "Am7", "D7{V/V}", "G13"], "the roll shows the four chords")

    # A click opens the chord in the popover; Cancel leaves everything as it was.
    ui = open_chord(s, 1)
    s.expect_equal((ui.text_of("chordEditPopover.rootBox"), ui.text_of("chordEditPopover.qualityBox")), ("A", "m7"),
                   "the popover shows root A and quality m7")
    s.check(not ui.has("sectionRow") and not ui.has("outputPillAll"), "the sections and outputs make room for the popover")
    s.shot("a click opens the chord")
    s.click(ui["chordEditPopover.cancelButton"])
    s.wait_hidden("chordEditPopover")
    s.wait_shown("sectionRow")
    s.expect_equal(s.state().progression, STORED, "Cancel stores nothing")

    # Held a quarter of a second, a chord sounds until it is let go, and opens nothing.
    s.midi()
    s.press(chord(s, 0))
    events = []
    s.wait_for(lambda: events.extend(s.midi()) or any(e[2] == "on" for e in events), "the held chord to sound")
    s.wait_for(lambda: events.extend(s.midi()) or len({(e[3], e[4]) for e in events if e[2] == "on"}) >= 4,
               "the whole chord to sound")
    sounding = {(e[3], e[4]) for e in events if e[2] == "on"}
    s.shot("holding a chord to hear it")
    s.release()
    offs = set()
    s.wait_for(lambda: offs.update((e[3], e[4]) for e in s.midi() if e[2] == "off") or offs >= sounding,
               "every held note to stop")
    s.check(True, "letting go stops every note")
    ui = s.ui()
    s.check(not ui.has("chordEditPopover"), "a hold opens no popover")
    played = first_chord_notes(s)
    s.expect_equal(sounding, {(c, n) for c, notes in played.items() for n in notes},
                   "the held Cmaj9 sounds the notes the plug-in plays for it, on the same channels")

    # The chord menu without a draft: edit the chord, or the whole progression.
    s.right_click(chord(s, 2))
    item = s.wait_menu_item("Edit chord")
    s.expect_equal([m.get("title") for m in s.ui().menu_items()], ["Edit chord", "Edit progression"],
                   "the chord menu offers Edit chord and Edit progression")
    s.shot("the chord menu")
    s.choose(item)
    ui = s.wait_ui(lambda ui: ui.has("chordEditPopover.rootBox"), "Edit chord to open the popover")
    s.expect_equal((ui.text_of("chordEditPopover.rootBox"), ui.text_of("chordEditPopover.qualityBox")), ("D", "7"),
                   "Edit chord opens D7")
    s.click(ui["chordEditPopover.cancelButton"])
    s.wait_hidden("chordEditPopover")

    # While the host plays, the chords are not editable by the mouse.
    s.session.command("transport play")
    s.wait_ui(lambda ui: ui["sectionRow"].get("playingIndex") == 0, "the row to mark the playing section")
    s.click(chord(s, 2))
    s.right_click(chord(s, 1))
    ui = s.ui()
    s.check(not ui.has("chordEditPopover") and not ui.menu_open(), "clicks on the chords do nothing while the host plays")
    s.shot("playing: the play position crosses the roll")
    s.session.command("transport stop")
    s.wait_ui(lambda ui: ui["sectionRow"].get("playingIndex") == -1, "the row to forget the playing section")
    s.expect_equal(s.state().progression, STORED, "nothing was stored")


@scenario("roll-scrolled", "A scrolled piano roll keeps its grid and play line below the \"Piano Roll\" line and the chord names",
          state=WIDE_RANGE)
def roll_scrolled(s):
    s.open()
    ui = s.ui()
    view = ui["pianoRollViewport"].bounds
    s.check(ui["pianoRoll"].bounds[3] > view[3], "the roll is taller than its view")
    s.move(ui["pianoRollViewport"])
    for _ in range(6):
        harness.xdotool("click", "5")  # the mouse wheel, down
    s.wait_ui(lambda u: u["pianoRoll"].bounds[1] < view[1] - 40, "the roll to scroll",
              show=lambda u: u["pianoRoll"].bounds)
    s.session.command("transport play")
    s.wait_ui(lambda u: u["sectionRow"].get("playingIndex") == 0, "the row to mark the playing section")
    s.shot("scrolled and playing: grid and play line stay below the chord names")
    s.session.command("transport stop")
    s.wait_ui(lambda u: u["sectionRow"].get("playingIndex") == -1, "the row to forget the playing section")


@scenario("chord-edit", "The chord edit popover: a draft with its own undo, Apply & Close, the add column, the draft's "
          "menu, the abandon guard, Rest and Return", state=FOUR_CHORDS)
def chord_edit(s):
    s.open()
    ui = open_chord(s, 0)
    s.shot("the popover on Cmaj9")

    # A diatonic button and a new length: seen on the roll, not yet stored.
    s.click(diatonic(ui, "Dm"))
    s.wait_ui(lambda ui: chord_texts(ui)[0] == "Dm", "the roll to preview Dm", show=chord_texts)
    ui = s.ui()
    s.click(ui["chordEditPopover.barsField"])
    s.key("ctrl+a")
    s.type("2")
    ui = s.wait_text("pianoRollLabel", "Piano Roll | 5 bars")
    s.expect_equal(s.state().progression, STORED, "the draft is not stored while it is edited")
    s.shot("Dm for two bars, previewed")

    # Ctrl+Z and Ctrl+Shift+Z step through the draft's own history.
    s.key("ctrl+z")
    s.wait_text("pianoRollLabel", "Piano Roll | 4 bars")
    s.key("ctrl+shift+z")
    s.wait_text("pianoRollLabel", "Piano Roll | 5 bars")
    s.check(True, "Ctrl+Z and Ctrl+Shift+Z undo and redo inside the draft")

    # Apply & Close stores it as one step of the window's undo.
    s.click(s.ui()["chordEditPopover.applyButton"])
    s.wait_state(lambda st: st.progression == "Dm:2 Am7 D7{V/V} G13", "the draft stored",
                 show=lambda st: st.progression)
    s.wait_hidden("chordEditPopover")
    s.expect_equal(s.state().sections[0]["progression"], "Dm:2 Am7 D7{V/V} G13", "and written into section A")
    s.key("ctrl+z")
    s.wait_state(lambda st: st.progression == STORED, "Ctrl+Z to bring the old chords back")
    s.key("ctrl+shift+z")
    s.wait_state(lambda st: st.progression == "Dm:2 Am7 D7{V/V} G13", "Ctrl+Shift+Z to store the draft again")
    s.check(True, "Ctrl+Z and Ctrl+Shift+Z undo and redo the stored edit")

    # The add column appends the key's tonic.
    ui = open_chord(s, 3)
    add = ui.target("addColumn")
    s.click(add)
    ui = s.wait_ui(lambda ui: len(chord_texts(ui)) == 5, "a fifth chord in the draft", show=chord_texts)
    s.expect_equal(chord_texts(ui)[4], "C", "the new chord is the tonic of C major")
    s.shot("a chord added from the add column")
    s.click(ui["chordEditPopover.applyButton"])
    s.wait_state(lambda st: st.progression == "Dm:2 Am7 D7{V/V} G13 C", "five chords stored",
                 show=lambda st: st.progression)

    # The draft's chord menu: delete a chord, then Cancel drops the whole draft.
    open_chord(s, 0)
    s.right_click(chord(s, 1))
    item = s.wait_menu_item("Delete chord")
    s.expect_equal([m.get("title") for m in s.ui().menu_items()],
                   ["Add chord before", "Add chord after", "Edit chord", "Delete chord", "Remove all chords"],
                   "the draft's chord menu")
    s.choose(item)
    s.wait_ui(lambda ui: chord_texts(ui) == ["Dm", "D7{V/V}", "G13", "C"], "Am7 gone from the draft", show=chord_texts)
    s.click(s.ui()["chordEditPopover.cancelButton"])
    s.wait_ui(lambda ui: chord_texts(ui) == ["Dm", "Am7", "D7{V/V}", "G13", "C"], "Cancel to show the stored chords",
              show=chord_texts)
    s.expect_equal(s.state().progression, "Dm:2 Am7 D7{V/V} G13 C", "Cancel stores nothing")

    # Another panel asks before it abandons an edit.
    open_chord(s, 1)
    s.click(s.ui()["moodButton"])
    ui = s.wait_shown("confirmationDialog.confirmButton")
    s.expect_equal(ui.text_of("confirmationDialog.confirmButton"), "Abandon", "the question offers Abandon")
    s.shot("the abandon question")
    s.click(ui["confirmationDialog.cancelButton"])
    ui = s.wait_hidden("confirmationDialog")
    s.check(ui.has("chordEditPopover.rootBox"), "declining keeps the edit open")
    s.click(ui["moodButton"])
    s.click(s.wait_shown("confirmationDialog.confirmButton")["confirmationDialog.confirmButton"])
    ui = s.wait_shown("moodPanel")
    s.check(not ui.has("chordEditPopover"), "Abandon closes the edit and opens the mood generator")
    s.click(ui["moodPanel.closeButton"])
    s.wait_hidden("moodPanel")

    # Rest, and Return applies.
    ui = open_chord(s, 2)
    s.click(ui["chordEditPopover.restToggle"])
    s.wait_ui(lambda ui: chord_texts(ui)[2] == "Rest", "the roll to preview a rest")
    s.key("Return")
    s.wait_state(lambda st: st.progression == "Dm:2 Am7 R G13 C", "Return to store the rest",
                 show=lambda st: st.progression)
    s.wait_hidden("chordEditPopover")
    s.shot("a rest stored with Return")


@scenario("progression-text", "The progression as text: stored half a second after typing, normalised on Return, undone",
          state=FOUR_CHORDS)
def progression_text(s):
    s.open()
    s.right_click(chord(s, 0))
    s.choose(s.wait_menu_item("Edit progression"))
    ui = s.wait_shown("progressionEditor")
    s.expect_equal(ui.text_of("progressionEditor"), STORED, "the panel shows the progression")
    s.check(ui["progressionEditor"].focused, "the text field has the keyboard focus")
    s.key("ctrl+a")
    s.type("Am   F  C G:2  ")
    st = s.wait_state(lambda st: st.progression == "Am F C G:2", "the typed progression stored, normalised",
                      show=lambda st: st.progression)
    s.expect_equal(s.ui().text_of("progressionEditor"), "Am   F  C G:2  ", "the field keeps the text as typed")
    s.key("Return")
    s.wait_text("progressionEditor", "Am F C G:2")
    s.check(True, "Return rewrites the field in normal form")
    s.wait_ui(lambda ui: chord_texts(ui) == ["Am", "F", "C", "G"], "the roll to show the typed chords", show=chord_texts)
    s.shot("typed chords, stored and shown")
    s.click(s.ui()["progressionCloseButton"])
    s.wait_hidden("progressionPanel")
    s.key("ctrl+z")
    s.wait_state(lambda st: st.progression == STORED, "Ctrl+Z to bring the old chords back")
    s.wait_ui(lambda ui: chord_texts(ui) == ["Cmaj9", "Am7", "D7{V/V}", "G13"], "the roll to show them")
    s.check(True, "Ctrl+Z restores the progression before the typing")
