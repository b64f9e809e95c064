# SPDX-License-Identifier: GPL-3.0-or-later
"""The controls above the piano roll: hover hints, the output pills with the
Shimmer availability, the MIDI clip buttons, the role tabs, toggles and knobs."""

import glob
import os
import time

import mido

import harness
from harness import scenario

FOUR_CHORDS = "tests/editor/shots/four-chords.xml"   # C major, all three layers, Shimmer "Halo"


def hover(s, component_id, label, text):
    s.move(s.ui()[component_id])
    s.wait_text(label, text)
    s.check(True, "hovering %s shows %r" % (component_id, text))


def leave(s):
    """The pointer onto the piano roll's title, where no hint is given."""
    s.move(s.ui()["pianoRollLabel"])


@scenario("hover-hints", "Hover hints on the bottom line, chord descriptions, and no tooltips", state=FOUR_CHORDS)
def hover_hints(s):
    s.open()
    header = [
        ("moodButton", "Open mood-based chord generator"),
        ("projectsButton", "Save, load, or delete local projects"),
        ("jsonButton", "Import/export chord preset as JSON"),
        ("helpButton", "Show Help"),
        ("bpmLabel", "Recommended range only; DAW tempo is unchanged"),
        ("syncOff", "Keep this Marovane instance independent"),
        ("syncLeader", "Publish progression, key, scale, BPM, and sections to followers"),
        ("syncFollower", "Follow the shared musical context from the active leader"),
        ("progressionClipButton", "Drag All MIDI clip | Right-click: copy or save"),
        ("bassClipButton", "Drag Bass MIDI clip | Right-click: copy or save"),
        ("shimmerClipButton", "Drag Shimmer MIDI clip | Right-click: copy or save"),
        ("roleTabBass", "Show Bass arrangement controls"),
        ("roleTabBody", "Show Body arrangement controls"),
        ("roleTabShimmer", "Show Shimmer arrangement controls"),
        # The Shimmer tab is open in this state.
        ("shimmerModeOff", "No separate Shimmer lane"),
        ("shimmerModeTop", "One high note from the voicing."),
        ("shimmerModeColor", "Written 7ths, 9ths, 11ths, 13ths, #11s, etc."),
        ("shimmerModeHalo", "Color notes plus an extra shimmer chord anchor."),
        ("shimmerOctaveKnob", "Drag to change octave; right-click for exact choices"),
        ("shimmerVoicingKnob", "Drag to change voicing; right-click for exact choices"),
        ("legatoToggle", "Tie common notes for the selected voice"),
    ]
    for component_id, text in header:
        hover(s, component_id, "hintLabel", text)
    s.shot("a hover hint on the bottom line")
    leave(s)
    s.wait_text("hintLabel", "")
    s.check(True, "leaving a control clears the hint line")

    # The output pills speak on the outputs panel's own line.
    for component_id, text in (("outputPillAll", "All voices active"), ("outputPillBass", "Bass output voice"),
                               ("outputPillBody", "Body output voice"), ("outputPillShimmer", "Shimmer output voice")):
        hover(s, component_id, "outputHintLabel", text)
    leave(s)
    s.wait_text("outputHintLabel", "")

    # The other tabs' controls.
    s.click(s.ui()["roleTabBass"])
    hover(s, "bassAddOctaveToggle", "hintLabel", "Bass: Add a lower octave for extra weight")
    hover(s, "bassAddFifthToggle", "hintLabel", "Bass: Add the fifth for power-chord or cinematic weight")
    s.click(s.ui()["roleTabBody"])
    hover(s, "bodyAddRootToggle", "hintLabel", "Body: Include the root in the chord layer")
    hover(s, "bodyAddFifthToggle", "hintLabel", "Body: Include the fifth in the chord layer")
    hover(s, "bodyWithShimmerToggle", "hintLabel", "Body includes written Shimmer color tones")

    # A chord under the pointer is described above the roll.
    s.move(s.ui().target("chord", index=1))
    ui = s.wait_ui(lambda ui: ui.text_of("chordInfoLabel") == "Am7 | vi", "the chord line to describe Am7",
                   show=lambda ui: ui.text_of("chordInfoLabel"))
    s.expect_equal(ui.text_of("hintLabel"), "Click to edit; hold to preview", "the hint for a chord")
    s.shot("hovering a chord")
    leave(s)
    ui = s.wait_ui(lambda ui: ui.text_of("chordInfoLabel") == "", "the chord line to clear")
    s.expect_equal(ui.text_of("hintLabel"), "", "leaving the chords clears their hint")

    # Section tabs describe themselves on the panel's title line.
    s.move(s.ui().target("sectionTab", index=1))
    s.wait_text("sectionHoverLabel", "B - Verse")
    s.move(s.ui().target("addTab"))
    s.wait_text("sectionHoverLabel", "Add empty section")
    s.check(True, "the section tabs and the add tab describe themselves")

    # No control has a tooltip: resting on one opens no tooltip window.
    s.move(s.ui()["moodButton"])
    time.sleep(1.5)   # a tooltip would have appeared by now (JUCE waits about 0.7 s)
    ui = s.ui()
    s.expect_equal(len(ui.windows), 1, "resting on a button opens no tooltip window")


def pills(ui):
    return [ui[n].toggled for n in ("outputPillAll", "outputPillBass", "outputPillBody", "outputPillShimmer")]


def first_chord_notes(s):
    """The notes the plug-in starts on each channel at the top of the song."""
    s.session.command("transport seek=0")
    s.midi()
    s.session.command("transport play")
    events = []
    try:
        deadline = time.monotonic() + 5
        while not any(e[2] == "on" for e in events):
            if time.monotonic() > deadline:
                raise harness.ScenarioFailure("the plug-in played nothing")
            time.sleep(0.05)
            events += s.midi()
    finally:
        s.session.command("transport stop")
    # The window takes clicks on the chords again once it has seen the stop.
    s.wait_ui(lambda ui: not ui.has("sectionRow") or ui["sectionRow"].get("playingIndex") == -1,
              "the window to see the transport stop")
    first_block = min(e[0] for e in events if e[2] == "on")
    notes = {}
    for block, _, kind, channel, note, _ in events:
        if kind == "on" and block == first_block:
            notes.setdefault(channel, set()).add(note)
    return notes


@scenario("outputs", "Output pills set the channel-1 mix (heard in the MIDI); without Shimmer notes a Shimmer mix sounds and shows as All and the host's choice stays",
          state=FOUR_CHORDS)
def outputs(s):
    s.open()
    s.expect_equal(pills(s.ui()), [True, False, False, False], "All is lit")
    steps = [
        ("outputPillBass", 1, [False, True, False, False]),
        ("outputPillBody", 4, [False, True, True, False]),      # Bass + Body
        ("outputPillShimmer", 0, [True, False, False, False]),  # all three layers are All
        ("outputPillShimmer", 3, [False, False, False, True]),
        ("outputPillBass", 5, [False, True, False, True]),      # Bass + Shimmer
        ("outputPillAll", 0, [True, False, False, False]),
    ]
    for pill, mode, lit in steps:
        s.click(s.ui()[pill])
        s.wait_state(lambda st: st.int("outputLayerMode") == mode, "output mode %d after %s" % (mode, pill),
                     show=lambda st: st["outputLayerMode"])
        ui = s.wait_ui(lambda ui: pills(ui) == lit, "the pills to show mode %d" % mode, show=pills)
        s.check(True, "%s gives output mode %d, lit %s" % (pill, mode, lit))

    # What channel 1 carries follows the pills: Bass alone plays the bass notes.
    s.click(s.ui()["outputPillBass"])
    s.wait_state(lambda st: st.int("outputLayerMode") == 1, "output mode Bass")
    s.shot("channel 1 carries the Bass")
    notes = first_chord_notes(s)
    s.check(notes.get(2), "channel 2 plays the bass")
    s.expect_equal(notes.get(1), notes.get(2), "with Bass lit, channel 1 plays exactly the bass notes")
    s.click(s.ui()["outputPillAll"])
    s.wait_state(lambda st: st.int("outputLayerMode") == 0, "output mode All")
    notes = first_chord_notes(s)
    s.expect_equal(notes.get(1), notes.get(2, set()) | notes.get(3, set()) | notes.get(4, set()),
                   "with All lit, channel 1 plays every layer")

    # Shimmer set to Off leaves no Shimmer notes: the pill goes pale and
    # refuses; the stored Shimmer mix stays and sounds as All, as the pills show.
    s.click(s.ui()["outputPillShimmer"])
    s.wait_state(lambda st: st.int("outputLayerMode") == 3, "output mode Shimmer")
    s.click(s.ui()["shimmerModeOff"])
    ui = s.wait_ui(lambda ui: not ui["outputPillShimmer"].enabled, "the Shimmer pill to be disabled")
    s.check(abs(ui["outputPillShimmer"].alpha - 0.45) < 0.01, "the Shimmer pill is drawn faint")
    s.check(not ui["shimmerClipButton"].enabled, "the Shimmer clip button is disabled")
    ui = s.wait_ui(lambda ui: pills(ui) == [True, False, False, False], "the pills to show All", show=pills)
    st = s.state()
    s.expect_equal(st.int("outputLayerMode"), 3, "the stored mode stays Shimmer")
    s.check(not st.flag("arrangeShimmerTopNoteEnabled") and not st.flag("arrangeShimmerColorNotesEnabled"),
            "Shimmer Off clears both Shimmer flags")
    notes = first_chord_notes(s)
    s.check(notes.get(2) and notes.get(3) and not notes.get(4), "bass and body play, no Shimmer notes")
    s.expect_equal(notes.get(1), notes.get(2) | notes.get(3), "channel 1 plays every layer, as All")
    s.move(ui["outputPillShimmer"])
    s.wait_text("outputHintLabel", "Shimmer unavailable")
    s.move(ui["shimmerClipButton"])
    s.wait_text("hintLabel", "Shimmer MIDI clip is unavailable for this progression")
    s.check(True, "the hints say Shimmer is unavailable")
    s.shot("no Shimmer notes: the Shimmer pill and clip are unavailable")
    s.click(ui["outputPillShimmer"])
    s.expect_equal(s.state().int("outputLayerMode"), 3, "clicking the disabled Shimmer pill changes nothing")

    # The host automates "Output Layer" to Bass + Shimmer while the window is
    # open: the window shows All and leaves the parameter as the host set it.
    s.session.command("set Output Layer=Bass + Shimmer")
    s.wait_state(lambda st: st.int("outputLayerMode") == 5, "the host's Bass + Shimmer")
    time.sleep(2.5)  # some 75 poll ticks of the window
    st = s.state()
    s.expect_equal((st.int("outputLayerMode"), st.parameters.get("outputLayerMode")), (5, "5.0"),
                   "after 2.5 s the stored mode and the host parameter are still Bass + Shimmer")
    s.expect_equal(pills(s.ui()), [True, False, False, False], "the pills show All, as channel 1 sounds")
    notes = first_chord_notes(s)
    s.expect_equal(notes.get(1), notes.get(2) | notes.get(3), "channel 1 plays every layer")
    s.shot("the host's Bass + Shimmer without Shimmer notes shows as All")

    # Shimmer back on: the host's mix sounds as set.
    s.click(s.ui()["shimmerModeTop"])
    ui = s.wait_ui(lambda ui: pills(ui) == [False, True, False, True], "the pills to show Bass + Shimmer", show=pills)
    notes = first_chord_notes(s)
    s.check(notes.get(4), "Shimmer notes play again")
    s.expect_equal(notes.get(1), notes.get(2) | notes.get(4), "channel 1 plays Bass + Shimmer")
    s.shot("Shimmer back on: Bass + Shimmer as the host set it")


def read_midi(path):
    """(tick, 'on'|'off', channel, note) of a Standard MIDI File, as a
    standard reader (mido) sees it."""
    try:
        midi = mido.MidiFile(path)
    except (OSError, ValueError, EOFError) as error:
        raise harness.ScenarioFailure("%s is no MIDI file: %s" % (path, error))
    events = []
    for track in midi.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                events.append((tick, "on", message.channel + 1, message.note))
            elif message.type in ("note_off", "note_on"):
                events.append((tick, "off", message.channel + 1, message.note))
    return events


def chooser_field(ui):
    """The file name field of JUCE's own file chooser (no desktop chooser
    program on the virtual display), which opens inside the window, or None."""
    for node in ui.nodes:
        if node.get("role") == "editableText" and node.text.endswith(".mid"):
            return node
    return None


def clip_menu(s, component_id, item):
    s.right_click(s.ui()[component_id])
    return s.wait_menu_item(item)


def type_into_body_clip_chooser(s, name, what):
    """Save to Disk of the Body clip, with the name typed over the one the
    chooser proposes (not yet confirmed)."""
    s.choose(clip_menu(s, "bodyClipButton", "Save to Disk"))
    ui = s.wait_ui(lambda ui: chooser_field(ui) is not None, what)
    s.click(chooser_field(ui))
    s.key("ctrl+a")
    s.type(name)


@scenario("clips", "MIDI clip buttons: Copy puts the clip's link on the clipboard, Save to Disk goes through the chooser",
          state=FOUR_CHORDS)
def clips(s):
    s.open()
    users = os.path.join(s.session.temporary, "marovane-%d" % os.geteuid())

    # Copy of the Bass clip: the clipboard holds the file's link, the file the
    # bass. The instance writes its clips into a folder of its own inside the
    # user's clip folder.
    s.click(s.ui()["outputPillBody"])
    s.wait_state(lambda st: st.int("outputLayerMode") == 2, "output mode Body")
    item = clip_menu(s, "bassClipButton", "Copy")
    s.check(s.ui().menu_item("Save to Disk") is not None, "the clip menu offers Copy and Save to Disk")
    s.shot("the clip menu")
    s.choose(item)
    s.wait_for(lambda: len(glob.glob(os.path.join(users, "*", "bass.mid"))) == 1, "the Bass clip in the instance's folder",
               show=lambda: glob.glob(os.path.join(users, "**"), recursive=True))
    folder = os.path.dirname(glob.glob(os.path.join(users, "*", "bass.mid"))[0])
    bass = os.path.join(folder, "bass.mid")
    s.wait_for(lambda: harness.clipboard_text() == "file://" + bass, "the clipboard to hold the Bass clip's link",
               show=harness.clipboard_text)
    s.check(True, "Copy puts file://%s on the clipboard" % bass)
    clip = read_midi(bass)
    played = first_chord_notes(s)
    s.expect_equal({n for t, k, c, n in clip if k == "on" and t == 0}, played[2],
                   "the Bass clip starts with the bass notes the plug-in plays")

    # The whole arrangement: its export switches channel 1 to All.
    s.choose(clip_menu(s, "progressionClipButton", "Copy"))
    progression = os.path.join(folder, "progression.mid")
    s.wait_for(lambda: harness.clipboard_text() == "file://" + progression, "the clipboard to hold the whole clip")
    s.wait_state(lambda st: st.int("outputLayerMode") == 0, "the export to switch channel 1 to All")
    s.wait_ui(lambda ui: pills(ui) == [True, False, False, False], "the All pill to light")
    channels = {c for t, k, c, n in read_midi(progression) if k == "on"}
    s.expect_equal(channels, {1, 2, 3, 4}, "the whole clip has the mix on channel 1 and the layers on 2-4")

    # Save to Disk: the chooser, a name without the extension, the .mid file.
    s.choose(clip_menu(s, "bodyClipButton", "Save to Disk"))
    ui = s.wait_ui(lambda ui: chooser_field(ui) is not None, "the file chooser", timeout=10,
                   show=lambda ui: [w["type"] for w in ui.windows])
    s.shot("the save chooser")
    s.expect_equal(chooser_field(ui).text, "body.mid", "the chooser proposes the name body.mid")
    s.click(chooser_field(ui))
    s.key("ctrl+a")
    s.type("groove body")
    s.wait_ui(lambda ui: chooser_field(ui) is None and any(n.text == "groove body" for n in ui.nodes),
              "the name typed into the chooser", show=lambda ui: chooser_field(ui))
    s.shot("a name typed into the chooser")
    s.key("Return")
    # The scenario's home has no Documents folder: the chooser starts at home.
    target = os.path.join(s.home, "groove body.mid")
    s.wait_for(lambda: os.path.exists(target), "the clip saved as %s" % target, timeout=10,
               show=lambda: os.listdir(os.path.dirname(target)))
    with open(target, "rb") as saved, open(os.path.join(folder, "body.mid"), "rb") as written:
        s.expect_equal(saved.read(), written.read(), "the saved file holds the Body clip's bytes")
    s.wait_ui(lambda ui: len(ui.windows) == 1, "the chooser to close")

    # Saving over it asks first.
    type_into_body_clip_chooser(s, "groove body.mid", "the chooser again")
    s.key("Return")
    ui = s.wait_ui(lambda ui: any(n.get("role") == "button" and n.text == "Overwrite" for n in ui.nodes)
                   or any("exists" in n.text for n in ui.nodes if n.text), "a question before overwriting", timeout=10)
    s.shot("the chooser asks before overwriting")
    before = os.path.getmtime(target)
    overwrite = [n for n in ui.nodes if n.get("role") == "button" and n.text in ("Overwrite", "OK", "Replace")]
    s.check(overwrite, "the question offers to overwrite")
    s.click(overwrite[0])
    s.wait_for(lambda: os.path.getmtime(target) != before, "the file to be written again", timeout=10)
    s.wait_ui(lambda ui: len(ui.windows) == 1, "the chooser to close")

    # A target that cannot be written (its folder does not exist): the window
    # says so on its hint line once the chooser has closed.
    type_into_body_clip_chooser(s, "no such folder/groove body", "the chooser for an unwritable target")
    s.key("Return")
    # The chooser shows the folder that is not there, with the name: Save.
    s.wait_ui(lambda ui: any(n.text.endswith("no such folder") for n in ui.nodes if n.text), "the missing folder shown")
    s.shot("the chooser in a folder that does not exist")
    s.key("Return")
    s.wait_text("hintLabel", "Could not save MIDI clip")
    s.check(not os.path.exists(os.path.join(s.home, "no such folder")), "nothing was written for it")
    s.shot("a clip that could not be saved")

    # A Copy whose clip cannot be written (a folder in the way of its file)
    # says so, and the clipboard no longer holds the link it held.
    body = os.path.join(folder, "body.mid")
    if os.path.exists(body):
        os.remove(body)
    os.mkdir(body)
    s.choose(clip_menu(s, "bodyClipButton", "Copy"))
    s.wait_text("hintLabel", "Could not copy MIDI clip")
    s.wait_for(lambda: not harness.clipboard_text(), "the clipboard to hold nothing", show=harness.clipboard_text)
    s.check(True, "a Copy that cannot write its clip says so and leaves nothing on the clipboard")
    s.shot("a clip that could not be copied")
    os.rmdir(body)

    # A drag of the Shimmer clip writes the clip it hands to the drop target.
    shimmer = os.path.join(folder, "shimmer.mid")
    if os.path.exists(shimmer):
        os.remove(shimmer)
    button = s.ui()["shimmerClipButton"]
    x, y = button.center
    s.drag((x, y), (x + 80, y + 300), steps=10)
    s.wait_for(lambda: os.path.exists(shimmer), "the drag to write shimmer.mid")
    s.check({c for t, k, c, n in read_midi(shimmer) if k == "on"} != set(), "the dragged Shimmer clip has notes")


VOICINGS = ["None", "First Inversion", "Smooth", "Guitarist", "Pianist", "Bassist", "Jazz"]


@scenario("arrangement", "Role tabs, toggles, knobs by drag and by exact choice, Legato, shimmer modes, key and scale")
def arrangement(s):
    s.open()
    st = s.state()
    s.expect_equal(st.int("selectedArrangementVoiceTab"), 1, "the demo opens on the Body tab")

    # Role tabs show their layer's controls and are remembered.
    for tab, index, shown in (("roleTabBass", 0, "bassAddOctaveToggle"), ("roleTabShimmer", 2, "shimmerModeHalo"),
                              ("roleTabBody", 1, "bodyAddRootToggle")):
        s.click(s.ui()[tab])
        s.wait_shown(shown)
        s.wait_state(lambda st: st.int("selectedArrangementVoiceTab") == index, "tab %d stored" % index)
        s.check(True, "%s shows %s and is stored as tab %d" % (tab, shown, index))

    # A Body toggle reaches the processor and the selected section.
    s.click(s.ui()["bodyAddRootToggle"])
    st = s.wait_state(lambda st: not st.flag("arrangeBodyAddRoot"), "Root switched off")
    s.expect_equal(st.sections[0]["arrangeBodyAddRoot"], "0", "the change is written back into section A")

    # +Oct doubles the bass an octave down, heard on channel 2.
    before = first_chord_notes(s)[2]
    s.click(s.ui()["roleTabBass"])
    s.click(s.wait_shown("bassAddOctaveToggle")["bassAddOctaveToggle"])
    s.wait_state(lambda st: st.flag("arrangeBassAddOctave"), "+Oct on")
    doubled = before | {n - 12 for n in before}
    s.wait_for(lambda: first_chord_notes(s).get(2) == doubled, "the bass to play %s" % sorted(doubled),
               show=lambda: sorted(first_chord_notes(s).get(2, [])))
    s.check(True, "with +Oct the bass plays its notes an octave lower too")

    # The Body voicing knob: dragged up, it moves on and stores one new voicing.
    s.click(s.ui()["roleTabBody"])
    knob = s.wait_shown("bodyVoicingKnob")["bodyVoicingKnob"]
    s.expect_equal(knob.text, "Smooth", "the Body voicing knob reads Smooth")
    x, y = knob.center
    s.drag((x, y), (x, y - 120), steps=12)
    st = s.wait_state(lambda st: st.int("bodyVoicing") > 2, "a later voicing after the drag",
                      show=lambda st: st["bodyVoicing"])
    ui = s.wait_ui(lambda ui: ui["bodyVoicingKnob"].text != "Smooth", "the knob to show the new voicing")
    s.check(True, "dragging the knob up stores voicing %s (%s)" % (st["bodyVoicing"], ui["bodyVoicingKnob"].text))

    # Its exact choices: the right button opens the list with the current one ticked.
    s.right_click(s.ui()["bodyVoicingKnob"])
    item = s.wait_menu_item("Jazz")
    ticked = [m.get("title") for m in s.ui().menu_items() if m.get("checked")]
    s.expect_equal(ticked, [VOICINGS[st.int("bodyVoicing")]], "the current voicing is ticked")
    s.expect_equal([m.get("title") for m in s.ui().menu_items()], VOICINGS, "the list holds the seven voicings")
    s.shot("the exact voicing choices")
    s.choose(item)
    st = s.wait_state(lambda st: st.int("bodyVoicing") == 6, "Jazz stored")
    s.expect_equal(st.sections[0]["bodyVoicing"], "Jazz", "section A keeps the Jazz voicing")
    s.wait_ui(lambda ui: ui["bodyVoicingKnob"].text == "Jazz", "the knob to read Jazz")

    # Shimmer: an exact octave, Legato and the Halo mode.
    s.click(s.ui()["roleTabShimmer"])
    s.right_click(s.wait_shown("shimmerOctaveKnob")["shimmerOctaveKnob"])
    s.choose(s.wait_menu_item("+2"))
    st = s.wait_state(lambda st: st.int("shimmerOctave") == 2, "Shimmer octave +2")
    s.wait_ui(lambda ui: ui["shimmerOctaveKnob"].text == "+2", "the octave knob to read +2")
    legato = st.flag("shimmerLegato")
    s.click(s.ui()["legatoToggle"])
    s.wait_state(lambda st: st.flag("shimmerLegato") != legato, "Shimmer legato switched")
    s.check(True, "Legato on the Shimmer tab switches the Shimmer legato")
    s.click(s.ui()["shimmerModeHalo"])
    st = s.wait_state(lambda st: st.flag("arrangeShimmerTopNoteEnabled") and st.flag("arrangeShimmerColorNotesEnabled"),
                      "Halo: top note and colour notes")
    s.wait_ui(lambda ui: ui["shimmerModeHalo"].toggled, "Halo lit")
    s.shot("the Shimmer tab with Halo, +2 and Legato")

    # Key and scale from their lists: every section takes them.
    s.click(s.ui()["keyBox"])
    s.choose(s.wait_menu_item("D"))
    st = s.wait_state(lambda st: st["currentRootKey"] == "D", "key D")
    s.expect_equal({x["rootKey"] for x in st.sections}, {"D"}, "every section is in D now")
    s.click(s.ui()["scaleBox"])
    s.choose(s.wait_menu_item("Dorian"))
    st = s.wait_state(lambda st: st["currentScaleName"] == "Dorian", "scale Dorian")
    s.expect_equal({x["scale"] for x in st.sections}, {"Dorian"}, "every section is Dorian now")
    s.wait_ui(lambda ui: ui.target("chord", index=0).text == "Am7", "the roll to keep its chords")
    s.shot("D Dorian")
