# SPDX-License-Identifier: GPL-3.0-or-later
"""What the musician types and drafts stays theirs: the progression field
never changes under the caret while they type (pauses, a transport start, a
chord replaced in the middle, an outside tool's change of the same section),
typed text that an outside tool's change overtook is kept aside rather than
written over the tool's chords or merged with them, text typed on a chord
draft ends the draft, and a chord draft stays a draft when the host moves
"Section"."""

import copy
import subprocess

import harness
from harness import scenario
from scenarios_chords import FOUR_CHORDS, chord, chord_texts, diatonic, open_chord
from scenarios_elsewhere import HOST_CHOSEN, SIX, open_on_the_bridge, progressions, read_project


def open_text(s):
    s.right_click(chord(s, 0))
    s.choose(s.wait_menu_item("Edit progression"))
    ui = s.wait_shown("progressionEditor")
    s.check(ui["progressionEditor"].focused, "the text field has the keyboard focus")
    return ui


def field(s):
    return s.ui().text_of("progressionEditor")


def stored(s, progression, what):
    return s.wait_state(lambda st: st.progression == progression, what, show=lambda st: st.progression)


@scenario("typing-pauses", "Chords typed with pauses, across a transport start and in the middle of the text are stored "
          "as typed; the field keeps every character until Return", state=FOUR_CHORDS)
def typing_pauses(s):
    s.open()
    open_text(s)

    # A pause after "Am:" (and "R:"): the apply in the pause stores what it
    # can read, and the field keeps the colon the next key completes.
    for start, rest, whole in (("Am:", "2 G", "Am:2 G"), ("R:", "2 G", "R:2 G")):
        before = s.state().progression
        s.key("ctrl+a")
        s.type(start)
        s.wait_text("progressionEditor", start)
        s.wait_state(lambda st: st.progression != before, "the apply in the pause after %r" % start,
                     show=lambda st: st.progression)
        s.expect_equal(field(s), start, "the field keeps %r through the apply in the pause" % start)
        s.type(rest)
        stored(s, whole, "%r stored after the pause" % whole)
        s.expect_equal(field(s), whole, "the field reads %r" % whole)

    # A chord taken out in the middle: the double space stays until "Am" fills it.
    s.key("ctrl+a")
    s.type("Dm G C E7")
    stored(s, "Dm G C E7", "the four chords stored")
    s.key("Home", "Right", "Right", "Right", "Right", "BackSpace")
    stored(s, "Dm C E7", "the text without G stored in the pause")
    s.expect_equal(field(s), "Dm  C E7", "the field keeps both spaces around the caret")
    s.type("Am")
    stored(s, "Dm Am C E7", "Am stored where G was")
    s.shot("Am typed where G was, after a pause")

    # The host starts the transport between two keys: the trailing space stays.
    s.key("ctrl+a")
    s.type("Am ")
    s.wait_text("progressionEditor", "Am ")
    stored(s, "Am", "Am stored in the pause")
    s.session.command("transport play")
    s.wait_ui(lambda ui: ui["sectionRow"].get("playingIndex") == 0, "the window to see the host play")
    s.expect_equal(field(s), "Am ", "the transport start leaves the typed text as it is")
    s.type("G F")
    stored(s, "Am G F", "the chords typed on stored")
    s.session.command("transport stop")
    s.wait_ui(lambda ui: ui["sectionRow"].get("playingIndex") == -1, "the window to see the host stop")

    # Return shows the text as stored.
    s.type("   C")
    stored(s, "Am G F C", "the fourth chord stored")
    s.expect_equal(field(s), "Am G F   C", "the field keeps the spaces while the caret is in it")
    s.key("Return")
    s.wait_text("progressionEditor", "Am G F C")
    s.check(True, "Return shows the stored, normal form")
    s.wait_ui(lambda ui: chord_texts(ui) == ["Am", "G", "F", "C"], "the roll to show the typed chords", show=chord_texts)
    s.shot("typed across pauses and a transport start, after Return")

    st = s.state()
    s.expect_equal(progressions(st), ["Am G F C", "Am7 Fmaj7 C G"], "only section A took the typed chords")
    s.reloaded(st, "the typed chords")


@scenario("typed-and-drafted-elsewhere", "Text typed for the Bridge while a tool sets the Bridge's chords is kept "
          "aside; a chord draft on the Bridge stays open when the host moves \"Section\", and only Apply & Close "
          "stores it", state=HOST_CHOSEN)
def typed_and_drafted_elsewhere(s):
    tool = open_on_the_bridge(s)
    open_text(s)
    s.key("ctrl+a")

    # The tool sets the Bridge's chords while the musician is still typing.
    def tools_change():
        set_chords(s, tool, 2, "E7 Am")
        ui = s.wait_ui(lambda ui: "changed elsewhere" in (ui.text_of("hintLabel") or ""),
                       "the hint line to say where the typed chords went", show=lambda ui: ui.text_of("hintLabel"))
        s.expect_equal(ui.text_of("hintLabel"),
                       "Section Bridge was changed elsewhere: your chords were kept in new section B.",
                       "the hint line names the Bridge and the new section")

    typed = "Am G F C Dm G Em Am F G C Dm Am"
    type_while(s, typed, tools_change)
    s.key("Return")
    st = s.wait_state(lambda st: len(st.sections) == 5 and st.sections[4].get("progression") == typed,
                      "the whole typed text in the new section", show=progressions)
    s.expect_equal(progressions(st), ["C G", "F G", "E7 Am", "Dm E", typed], "the tool's chords stay in the Bridge")
    s.expect_equal((st.section_names[4], st.selected), ("B", 2), "the new section B, the Bridge still selected")
    s.shot("typed text kept aside in B; the Bridge holds the tool's chords")
    s.reloaded(st, "the typed text kept aside")
    s.click(s.ui()["progressionCloseButton"])
    s.wait_hidden("progressionPanel")

    # A draft on the Bridge while the host moves "Section" to A.
    ui = open_chord(s, 0)
    s.click(diatonic(ui, "Dm"))
    s.wait_ui(lambda ui: chord_texts(ui) == ["Dm", "Am"], "the draft Dm Am on the roll", show=chord_texts)
    s.session.command("set Section=0")
    st = s.wait_state(lambda st: st.selected == 0, "the host's section A selected")
    ui = s.wait_ui(lambda ui: "chord edit" in (ui.text_of("hintLabel") or ""), "the hint line to name the draft's section",
                   show=lambda ui: ui.text_of("hintLabel"))
    s.expect_equal(ui.text_of("hintLabel"), "Your chord edit stays open for section Bridge.",
                   "the hint line says the draft is still the Bridge's")
    s.check(ui.has("chordEditPopover.applyButton") and chord_texts(ui) == ["Dm", "Am"], "the draft stays open")
    s.expect_equal(progressions(s.state()), ["C G", "F G", "E7 Am", "Dm E", typed], "no section took the draft")
    s.shot("the draft stays open for the Bridge after the host chose A")

    s.click(ui["chordEditPopover.applyButton"])
    s.wait_hidden("chordEditPopover")
    st = s.wait_state(lambda st: progressions(st)[2] == "Dm Am", "Apply & Close to store the draft in the Bridge",
                      show=progressions)
    s.expect_equal((progressions(st), st.selected, st.progression),
                   (["C G", "F G", "Dm Am", "Dm E", typed], 0, "C G"), "only the Bridge took it; A stays selected")
    s.reloaded(st, "the draft applied")
    s.key("ctrl+z")
    st = s.wait_state(lambda st: progressions(st)[2] == "E7 Am", "Ctrl+Z to take the draft back", show=progressions)
    s.expect_equal(progressions(st), ["C G", "F G", "E7 Am", "Dm E", typed], "Ctrl+Z brings back the Bridge's chords")
    s.reloaded(st, "the draft taken back")


def set_chords(s, tool, place, chords):
    """The tool reads the project and sets the chords of the section at place."""
    got = read_project(s, tool)
    project = copy.deepcopy(got["project"])
    project["sections"][place]["progression"] = chords
    answer = tool.change("set_json", got["revision"], project=project)
    s.expect_equal((answer.get("ok"), answer.get("errorCode") or None), (True, None), "the tool's change is taken")


def type_while(s, typed, change):
    """Types `typed` with each key well within the typing delay of the one
    before, and makes `change` once the first keys are in the field, so that
    the musician never saw it there."""
    typing = subprocess.Popen(["xdotool", "type", "--delay", "110", "--", typed])
    try:
        s.wait_ui(lambda ui: (ui.text_of("progressionEditor") or "").startswith(typed[:4]), "the first typed keys",
                  show=lambda ui: ui.text_of("progressionEditor"))
        change()
    finally:
        typing.wait(timeout=60)
    s.wait_text("progressionEditor", typed)


def caret_after_dm(s):
    s.key("Home", "Right", "Right", "Right")


# What the musician does in the Bridge's text ("Dm G C E7") before the tool
# sets the Bridge to "E7 Am", what the field holds then, what the apply in the
# typing pause has stored (None: nothing typed, nothing stored), the keys after
# the tool's change, and the text the field then holds, which must be kept whole.
AFTER_THE_PAUSE = (
    ("a pause after a whole chord", lambda s: (s.key("ctrl+a"), s.type("Am ")), "Am ", "Am", "G F", "Am G F"),
    ("a pause inside a chord", lambda s: (s.key("ctrl+a"), s.type("A")), "A", "A", "m G", "Am G"),
    ("a chord taken out in the middle", lambda s: (caret_after_dm(s), s.key("shift+Right", "BackSpace")),
     "Dm  C E7", "Dm C E7", "Am", "Dm Am C E7"),
    ("a chord selected, nothing typed yet", lambda s: (caret_after_dm(s), s.key("shift+Right")),
     "Dm G C E7", None, "Am", "Dm Am C E7"),
)


@scenario("typed-after-a-tool", "Text typed for the Bridge after a pause, and an MCP tool's change of the Bridge in "
          "that pause or within the typing delay: the field keeps what was typed, the tool's chords stay in the Bridge, "
          "the typed text is kept whole in a new section, with a word; nothing is merged", state=SIX)
def typed_after_a_tool(s):
    tool = harness.McpTool(s.home)
    bridge = 3

    def begin(what):
        s.session.command("close")
        s.load(SIX)
        s.open()
        s.click(s.ui().target("sectionTab", index=bridge))
        s.wait_state(lambda st: st.selected == bridge, "the Bridge selected (%s)" % what)
        open_text(s)
        s.wait_text("progressionEditor", "Dm G C E7")

    def kept_whole(what, typed):
        s.key("Return")
        st = s.wait_state(lambda st: len(st.sections) == 7 and st.sections[6].get("progression") == typed,
                          "%s: %r whole in a new section" % (what, typed), show=progressions)
        s.expect_equal(progressions(st), ["Am7 F", "Am F C G", "F G Em7 Am", "E7 Am", "Am:2 E:2", "F E Am", typed],
                       "%s: the tool's chords stay in the Bridge, the typed text is in the new section" % what)
        s.expect_equal(st.selected, bridge, "%s: the Bridge is still selected" % what)
        s.expect_equal(s.ui().text_of("hintLabel"), "Section Bridge was changed elsewhere: your chords were kept in "
                       "new section %s." % st.section_names[6], "%s: the hint line says where the text went" % what)
        s.reloaded(st, what)

    for what, before_tool, shown, paused, after_tool, typed in AFTER_THE_PAUSE:
        begin(what)
        before_tool(s)
        s.wait_text("progressionEditor", shown)
        if paused is not None:
            stored(s, paused, "%s: the apply in the pause" % what)
        set_chords(s, tool, bridge, "E7 Am")
        s.wait_ui(lambda ui: chord_texts(ui) == ["E7", "Am"], "%s: the window to show the tool's chords" % what,
                  show=chord_texts)
        s.expect_equal(field(s), shown, "%s: the tool's change leaves the field as the musician left it" % what)
        s.shot("%s: the field as typed over the tool's change" % what)
        s.type(after_tool)
        s.wait_text("progressionEditor", typed)
        kept_whole(what, typed)

    # The tool's change within the typing delay, while the keys go on: the
    # same, whether the change lands within the delay or after a pause a busy
    # machine made.
    what = "the change within the typing delay"
    begin(what)
    s.key("ctrl+a")
    typed = "Am G F C Dm G Em Am"
    type_while(s, typed, lambda: set_chords(s, tool, bridge, "E7 Am"))
    kept_whole(what, typed)


@scenario("typed-over-a-draft", "Text typed on a chord draft ends the draft and is stored, also when it is the "
          "section's own chords again; closing the window writes nothing over it", state=FOUR_CHORDS)
def typed_over_a_draft(s):
    s.open()
    open_text(s)
    s.key("ctrl+a")
    s.type("C Xq G")
    s.key("Return")
    stored(s, "C Xq G", "a text with a token the chord controls cannot show")
    s.click(s.ui()["progressionCloseButton"])
    s.wait_hidden("progressionPanel")

    # A chord edit makes the draft "Am Xq G"; a click on "Xq" opens the text on it.
    ui = open_chord(s, 0)
    s.click(diatonic(ui, "Am"))
    s.wait_ui(lambda ui: chord_texts(ui) == ["Am", "Xq", "G"], "the draft Am Xq G on the roll", show=chord_texts)
    s.click(chord(s, 1))
    s.wait_shown("progressionEditor")
    s.wait_text("progressionEditor", "Am Xq G")

    # The section's own chords typed back: once the typing delay has run out
    # the draft is over, and the roll shows what was typed.
    s.key("ctrl+a")
    s.type("C Xq G")
    s.wait_text("progressionEditor", "C Xq G")
    s.wait_ui(lambda ui: not ui.has("chordEditPopover") and chord_texts(ui) == ["C", "Xq", "G"],
              "the typing delay to end the draft", show=lambda ui: (chord_texts(ui), ui.has("chordEditPopover")))
    s.key("Return")
    s.click(s.ui()["progressionCloseButton"])
    s.wait_hidden("progressionPanel")
    s.shot("the typed text ended the draft")
    st = stored(s, "C Xq G", "the typed text stored")

    # Closing the window has no draft left to write.
    s.session.command("close")
    st = s.state()
    s.expect_equal(progressions(st), ["C Xq G", "Am7 Fmaj7 C G"], "closing the window keeps what was typed")
    s.reloaded(st, "the typed text after the window closed")
    s.open()
    s.expect_equal(chord_texts(s.ui()), ["C", "Xq", "G"], "the window opens on what was typed")
