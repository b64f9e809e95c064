# SPDX-License-Identifier: GPL-3.0-or-later
"""The panels and overlays over the window: the mood generator, the JSON
preset overlay, the project library, and the scrim that keeps clicks from
reaching the window behind them."""

import glob
import json
import os

import harness
from harness import scenario

FOUR_CHORDS = "tests/editor/shots/four-chords.xml"

PRESET = ('{ "name": "Night Drive", "progression": "Bbm7 Gbmaj7 Db Ab", "scale": "Bb Minor", "bpm": 92,\n'
          '  "body_voicing": "Pianist", "arrangement": { "shimmer_mode": "Halo" } }')


@scenario("mood", "The mood generator: moods and keys from the table, options kept, Generate 5, undo")
def mood(s):
    s.open()
    s.click(s.ui()["moodButton"])
    s.wait_shown("moodPanel")
    s.wait_state(lambda st: st.flag("moodVisible"), "the panel's visibility stored")
    # The panel lays its rows out when it paints, a moment after it shows.
    ui = s.wait_ui(lambda ui: len(ui.targets("moodRow")) == 16, "the table to list the sixteen moods",
                   show=lambda ui: len(ui.targets("moodRow")))
    s.check(True, "the table lists the sixteen moods")
    s.shot("the mood generator")

    # A click on a row picks the mood with its default bar count.
    s.click(ui.target("moodRow", text="Desert"))
    ui = s.wait_ui(lambda ui: ui.text_of("moodPanel.moodCombo") == "Desert", "Desert chosen")
    st = s.wait_state(lambda st: st.int("moodId") == 4, "mood Desert (4) stored", show=lambda st: st["moodId"])

    # A click on one of a mood's keys takes both.
    s.click(ui.target("keyChip", text="Fog F#"))
    ui = s.wait_ui(lambda ui: ui.text_of("moodPanel.moodCombo") == "Fog" and ui.text_of("moodPanel.keyCombo") == "F#",
                   "Fog in F# chosen")
    s.wait_state(lambda st: st.int("moodId") == 10 and st.int("moodKeyId") == 7, "Fog (10) in F# (7) stored",
                 show=lambda st: (st["moodId"], st["moodKeyId"]))

    # An option, and a hover description.
    s.click(ui["moodPanel.fifthOfFifthButton"])
    s.wait_state(lambda st: st.flag("moodFifthOfFifth"), "Fifth of Fifth stored")
    description = ui.text_of("moodPanel.descriptionLabel")
    s.move(ui.target("moodRow", text="Noir"))
    s.wait_ui(lambda ui: ui.text_of("moodPanel.descriptionLabel") not in ("", description),
              "the description of the mood under the pointer")
    s.shot("Fog in F# with Fifth of Fifth, Noir under the pointer")

    # A bar count typed beyond the range is stored as 128, and the box shows
    # what was stored once the text is left. The click goes on the number: one
    # on the box's arrow opens its list instead.
    x, y, w, h = s.ui()["moodPanel.barsCombo"].bounds
    s.click((x + 10, y + h // 2))
    s.key("ctrl+a")
    s.type("200")
    s.click(s.ui()["moodPanel.descriptionLabel"])
    s.wait_state(lambda st: st.int("moodBars") == 128, "200 bars stored as 128", show=lambda st: st["moodBars"])
    s.wait_text("moodPanel.barsCombo", "128")
    s.shot("the Bars box after 200 was typed")

    # Closed and opened again, the panel keeps its settings.
    s.click(s.ui()["moodPanel.closeButton"])
    s.wait_hidden("moodPanel")
    s.wait_state(lambda st: not st.flag("moodVisible"), "the closed panel stored")
    s.click(s.ui()["moodButton"])
    ui = s.wait_shown("moodPanel.moodCombo")
    s.expect_equal((ui.text_of("moodPanel.moodCombo"), ui.text_of("moodPanel.keyCombo"), ui.text_of("moodPanel.barsCombo"),
                    ui["moodPanel.fifthOfFifthButton"].toggled), ("Fog", "F#", "128", True), "the panel keeps its settings")

    # Generate 5: up to five sections A to E in the mood's scale and key.
    before = s.state().sections
    s.click(ui["moodPanel.generateButton"])
    s.wait_hidden("moodPanel")
    st = s.wait_state(lambda st: st.section_names and st.section_names[0] == "A" and st.sections != before,
                      "the generated sections", show=lambda st: st.section_names)
    count = len(st.sections)
    s.check(1 <= count <= 5, "Generate 5 makes %d sections" % count)
    s.expect_equal(st.section_names, ["A", "B", "C", "D", "E"][:count], "named A to E")
    s.expect_equal({(x["scale"], x["rootKey"]) for x in st.sections}, {("Hirajoshi", "F#")}, "all in F# Hirajoshi")
    s.expect_equal(st.selected, 0, "section A is selected")
    s.expect_equal(st.progression, st.sections[0]["progression"], "and its chords are the ones edited")
    s.wait_ui(lambda ui: len(ui.targets("sectionTab")) == count, "a tab per generated section")
    s.shot("five ideas from the mood")

    s.key("ctrl+z")
    st = s.wait_state(lambda st: st.section_names == [x["name"] for x in before], "Ctrl+Z to bring the old sections back",
                      show=lambda st: st.section_names)
    s.check(True, "one Ctrl+Z brings the sections before the generation back")


@scenario("json", "The JSON overlay: the sections as JSON, the error line, Paste, APPLY of a preset, undo")
def json_overlay(s):
    s.open()
    s.click(s.ui()["jsonButton"])
    ui = s.wait_shown("jsonOverlay.textField")
    shown = json.loads(ui.text_of("jsonOverlay.textField"))
    s.check(isinstance(shown, list) and [x.get("name") for x in shown] == ["A - Verse", "B - Chorus"],
            "two sections show as a JSON array of both")
    s.check(ui["jsonOverlay.textField"].focused, "the text field has the keyboard focus")
    s.shot("the sections as JSON")

    # Broken JSON: the error line, nothing applied.
    s.key("ctrl+a")
    s.type("{ broken")
    s.click(s.ui()["jsonOverlay.applyButton"])
    s.wait_text("jsonOverlay.errorLabel", "Invalid JSON syntax.")
    s.check(s.ui().has("jsonOverlay"), "the overlay stays open")
    s.shot("the error line")

    # Paste takes presets only.
    harness.set_clipboard_text("just some words")
    ui = s.ui()
    s.move(ui["jsonOverlay.pasteButton"])
    s.wait_text("jsonOverlay.pasteHint", "Paste from clipboard")
    s.click(ui["jsonOverlay.pasteButton"])
    s.wait_text("jsonOverlay.errorLabel", "Clipboard JSON is not recognized by Marovane.")
    s.expect_equal(s.ui().text_of("jsonOverlay.textField"), "{ broken", "the text stays as it was")
    harness.set_clipboard_text(PRESET)
    s.click(s.ui()["jsonOverlay.pasteButton"])
    ui = s.wait_text("jsonOverlay.textField", PRESET)
    s.expect_equal(ui.text_of("jsonOverlay.errorLabel"), "", "a recognised paste clears the error line")
    s.expect_equal(len(s.state().sections), 2, "a paste applies nothing yet")

    # APPLY: the preset becomes the only section.
    s.click(ui["jsonOverlay.applyButton"])
    s.wait_hidden("jsonOverlay")
    st = s.wait_state(lambda st: st.section_names == ["Night Drive"], "the preset as the only section",
                      show=lambda st: st.section_names)
    section = st.sections[0]
    s.expect_equal((section["progression"], section["rootKey"], section["scale"], section["suggestedBpm"],
                    section["bodyVoicing"]), ("Bbm7 Gbmaj7 Db Ab", "A#", "Minor", "92 BPM", "Pianist"),
                   "the section has the preset's chords, key (Bb as the key list names it), scale, tempo and voicing")
    s.check(st.flag("arrangeShimmerTopNoteEnabled") and st.flag("arrangeShimmerColorNotesEnabled"),
            "Halo is on")
    ui = s.wait_ui(lambda ui: [t.text for t in ui.targets("chord")] == ["Bbm7", "Gbmaj7", "Db", "Ab"],
                   "the roll to show it", show=lambda ui: [t.text for t in ui.targets("chord")])
    s.wait_text("keyBox", "A#")
    # Every chord lies in B flat minor: none is marked as outside the scale.
    for chord in ui.targets("chord"):
        s.move(chord)
        s.wait_ui(lambda ui: ui.text_of("chordInfoLabel").startswith(chord.text + " | "),
                  "the chord line to name %s with its degree" % chord.text, show=lambda ui: ui.text_of("chordInfoLabel"))
        s.check("Outside" not in s.ui().text_of("chordInfoLabel"), "%s is read in the scale" % chord.text)
    s.shot("the preset applied")

    s.key("ctrl+z")
    s.wait_state(lambda st: st.section_names == ["A - Verse", "B - Chorus"], "Ctrl+Z to bring the two sections back",
                 show=lambda st: st.section_names)
    s.check(True, "one Ctrl+Z undoes the preset")

    # Escape in the text field closes the overlay.
    s.click(s.ui()["jsonButton"])
    s.wait_shown("jsonOverlay.textField")
    s.key("Escape")
    s.wait_hidden("jsonOverlay")
    s.check(True, "Escape closes the overlay")


def project_files(s):
    folder = os.path.join(s.home, ".config", "TULVEX", "Marovane", "projects")
    files = {}
    for path in glob.glob(os.path.join(folder, "*.json")):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        files[data["name"]] = (path, data)
    return files


def library_rows(ui):
    return [n.text for n in ui.nodes if n.id.startswith("projectLibrary.row")]


def save_project(s, name, description=None):
    ui = s.wait_shown("projectLibrary.nameField")
    s.click(ui["projectLibrary.nameField"])
    s.key("ctrl+a")
    s.type(name)
    if description is not None:
        s.click(ui["projectLibrary.descriptionField"])
        s.key("ctrl+a")
        s.type(description)
    s.click(ui["projectLibrary.saveButton"])


@scenario("projects", "The project library: save, overwrite after asking, load with undo, delete after asking",
          state=FOUR_CHORDS)
def projects(s):
    s.open()
    s.click(s.ui()["projectsButton"])
    ui = s.wait_shown("projectLibrary.nameField")
    s.expect_equal(ui.text_of("projectLibrary.emptyLabel"), "No saved projects", "an empty library says so")
    s.check(ui["projectLibrary.nameField"].focused, "the name field has the keyboard focus")

    save_project(s, "Song One", "first idea")
    ui = s.wait_text("projectLibrary.messageLabel", "Saved: Song One")
    s.expect_equal(library_rows(ui), ["Song One"], "the saved project is listed")
    path, data = project_files(s)["Song One"]
    s.expect_equal((data["description"], len(data["project"]["sections"])), ("first idea", 2),
                   "the file holds the description and both sections")
    s.shot("a project saved")

    # A section without chords yet is stored as it is: the project plays its
    # other sections, and the library keeps what the plug-in holds.
    s.click(ui["projectLibrary.closeButton"])
    s.wait_hidden("projectLibrary")
    s.click(s.ui().target("addTab"))
    s.wait_state(lambda st: len(st.sections) == 3, "a third, empty section")
    s.click(s.ui()["projectsButton"])
    save_project(s, "Sketch")
    s.wait_text("projectLibrary.messageLabel", "Saved: Sketch")
    sections = project_files(s)["Sketch"][1]["project"]["sections"]
    s.expect_equal([section.get("progression", "") == "" for section in sections], [False, False, True],
                   "the file holds the empty section")
    s.shot("a project with an empty section saved")
    s.click(s.ui()["projectLibrary.closeButton"])
    s.wait_hidden("projectLibrary")
    s.right_click(s.ui().target("sectionTab", index=2))
    s.choose(s.wait_menu_item("Delete section..."))
    s.click(s.wait_shown("confirmationDialog.confirmButton")["confirmationDialog.confirmButton"])
    s.wait_state(lambda st: len(st.sections) == 2, "the empty section deleted")

    # A copied section, then the same name: the library asks before overwriting.
    s.right_click(s.ui().target("sectionTab", index=0))
    s.choose(s.wait_menu_item("Copy section"))
    s.wait_state(lambda st: len(st.sections) == 3, "a third section, copied")
    s.click(s.ui()["projectsButton"])
    save_project(s, "Song One")
    ui = s.wait_shown("projectLibrary.confirmButton")
    s.expect_equal(ui.text_of("projectLibrary.questionLabel"), 'Overwrite existing project "Song One"?',
                   "the overwrite question")
    s.shot("the overwrite question")
    s.click(ui["projectLibrary.confirmButton"])
    s.wait_text("projectLibrary.messageLabel", "Overwritten: Song One")
    s.expect_equal(len(project_files(s)["Song One"][1]["project"]["sections"]), 3, "the file now holds three sections")

    save_project(s, "Song Two")
    ui = s.wait_text("projectLibrary.messageLabel", "Saved: Song Two")
    s.expect_equal(sorted(library_rows(ui)), ["Sketch", "Song One", "Song Two"], "every project is listed")

    # Back to one section, then load Song One: its three sections return; Ctrl+Z undoes the load.
    s.click(ui["projectLibrary.closeButton"])
    s.wait_hidden("projectLibrary")
    s.right_click(s.ui().target("sectionTab", index=2))
    s.choose(s.wait_menu_item("Delete section..."))
    s.click(s.wait_shown("confirmationDialog.confirmButton")["confirmationDialog.confirmButton"])
    s.wait_state(lambda st: len(st.sections) == 2, "back to two sections")
    s.click(s.ui()["projectsButton"])
    ui = s.wait_shown("projectLibrary.nameField")
    row = [n for n in ui.nodes if n.id.startswith("projectLibrary.row") and n.text == "Song One"][0]
    s.click(row)
    ui = s.wait_text("projectLibrary.nameField", "Song One")
    s.click(ui["projectLibrary.loadButton"])
    s.wait_hidden("projectLibrary")
    s.wait_state(lambda st: len(st.sections) == 3, "the loaded project's three sections")
    s.check(True, "Load replaces the sections with the project's")
    s.key("ctrl+z")
    s.wait_state(lambda st: len(st.sections) == 2, "Ctrl+Z to undo the load")
    s.check(True, "Ctrl+Z undoes the load")

    # Delete asks first; Cancel keeps, Confirm deletes.
    s.click(s.ui()["projectsButton"])
    ui = s.wait_shown("projectLibrary.nameField")
    row = [n for n in ui.nodes if n.id.startswith("projectLibrary.row") and n.text == "Song Two"][0]
    s.click(row)
    s.click(s.wait_text("projectLibrary.nameField", "Song Two")["projectLibrary.deleteButton"])
    ui = s.wait_shown("projectLibrary.confirmButton")
    s.expect_equal(ui.text_of("projectLibrary.questionLabel"), 'Delete "Song Two" from the local project library?',
                   "the delete question")
    s.shot("the delete question")
    s.click(ui["projectLibrary.cancelButton"])
    s.wait_hidden("projectLibrary.confirmButton")
    s.check("Song Two" in project_files(s), "Cancel keeps the project")
    s.click(s.ui()["projectLibrary.deleteButton"])
    s.click(s.wait_shown("projectLibrary.confirmButton")["projectLibrary.confirmButton"])
    ui = s.wait_text("projectLibrary.messageLabel", "Deleted: Song Two")
    s.expect_equal(sorted(project_files(s)), ["Sketch", "Song One"], "the file is gone")
    s.expect_equal(library_rows(ui), ["Sketch", "Song One"], "and so is its row")


@scenario("projects-elsewhere", "The project library: a project linked in from elsewhere is saved where it is kept, "
          "a read-only one is refused with a word", state=FOUR_CHORDS)
def projects_elsewhere(s):
    s.open()
    folder = os.path.join(s.home, ".config", "TULVEX", "Marovane", "projects")
    s.click(s.ui()["projectsButton"])
    for name in ("Song", "Fixed"):
        save_project(s, name, "first")
        s.wait_text("projectLibrary.messageLabel", "Saved: %s" % name)

    # Song is kept in the user's music folder (0640) and linked into the
    # library; Fixed is made read-only.
    kept = os.path.join(s.home, "Music", "Song.json")
    os.makedirs(os.path.dirname(kept))
    os.rename(os.path.join(folder, "Song.json"), kept)
    os.chmod(kept, 0o640)
    os.symlink(kept, os.path.join(folder, "Song.json"))
    fixed = os.path.join(folder, "Fixed.json")
    os.chmod(fixed, 0o444)
    with open(fixed, encoding="utf-8") as f:
        fixed_before = f.read()
    s.click(s.ui()["projectLibrary.closeButton"])
    s.wait_hidden("projectLibrary")

    s.click(s.ui()["projectsButton"])
    save_project(s, "Song", "second")
    ui = s.wait_shown("projectLibrary.confirmButton")
    s.click(ui["projectLibrary.confirmButton"])
    s.wait_text("projectLibrary.messageLabel", "Overwritten: Song")
    with open(kept, encoding="utf-8") as f:
        s.expect_equal(json.load(f)["description"], "second", "the file kept elsewhere holds the save")
    s.check(os.path.islink(os.path.join(folder, "Song.json")), "the library's link stays a link")
    s.expect_equal(oct(os.stat(kept).st_mode & 0o777), oct(0o640), "the file kept elsewhere keeps its permissions")
    s.shot("a linked project saved")

    save_project(s, "Fixed", "second")
    ui = s.wait_text("projectLibrary.messageLabel", "Project file is read-only. Save with a new name.")
    s.check(not ui.has("projectLibrary.confirmButton"), "nothing is asked about a file that will not be replaced")
    with open(fixed, encoding="utf-8") as f:
        s.expect_equal(f.read(), fixed_before, "the read-only project stays as it was")
    s.expect_equal(oct(os.stat(fixed).st_mode & 0o777), oct(0o444), "and read-only")
    s.shot("a read-only project refused")


@scenario("scrim", "Dialogs and panels keep clicks from reaching the window behind them")
def scrim(s):
    s.open()
    mode = s.state().int("outputLayerMode")

    # The rename dialog: the Bass pill and the section tabs behind it do nothing.
    s.right_click(s.ui().target("sectionTab", index=1))
    s.choose(s.wait_menu_item("Rename section..."))
    ui = s.wait_shown("sectionRenameDialog.nameEditor")
    s.check(ui.has("modalScrim"), "the scrim is up behind the dialog")
    behind = s.ui()
    s.click(behind["outputPillBass"].center)
    s.click(behind.target("sectionTab", index=1).center)
    st = s.state()
    s.expect_equal((st.int("outputLayerMode"), st.selected), (mode, 0), "clicks behind the dialog change nothing")
    s.check(s.ui().has("sectionRenameDialog"), "and the dialog stays open")
    s.shot("the rename dialog over the scrim")
    s.click(s.ui()["sectionRenameDialog.cancelButton"])
    s.wait_hidden("modalScrim")

    # The mood panel: the sync buttons and the piano roll behind it do nothing.
    s.click(s.ui()["moodButton"])
    ui = s.wait_shown("moodPanel")
    s.click(behind["syncLeader"].center)
    s.click(behind.target("chord", index=0).center)
    ui = s.ui()
    s.expect_equal(s.state().int("syncMode"), 0, "the Leader button behind the panel is not pressed")
    s.check(not ui.has("chordEditPopover") and ui.has("moodPanel"), "no chord opens behind the panel")
    s.click(ui["moodPanel.closeButton"])
    s.wait_hidden("modalScrim")
