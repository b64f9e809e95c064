# SPDX-License-Identifier: GPL-3.0-or-later
"""Two instances side by side: leadership, the take-over question, and a
follower that takes the leader's material and cannot edit it."""

from harness import scenario

TAKE_OVER_HINT = "Another Marovane leader is active; click to take over"
ALREADY_ACTIVE = "Another Marovane leader is already active somewhere"


# A state without a sync instance id, so each instance makes its own (the demo
# project's stored id would make the two look like one instance).
@scenario("sync", "Sync with two instances: Leader, the take-over question, losing leadership, a locked follower",
          state="tests/editor/shots/four-chords.xml", instances=2)
def sync(s):
    one, two = s.sessions
    s.open(one)
    s.open(two)

    # The right-hand instance leads.
    s.click(s.ui(two)["syncLeader"], session=two)
    s.wait_state(lambda st: st.int("syncMode") == 1, "instance 2 to lead", session=two)
    s.wait_ui(lambda ui: ui["syncLeader"].toggled, "instance 2's Leader button lit", session=two)

    # The left-hand one sees it, and asks before taking over.
    s.move(s.ui(one)["syncLeader"])
    s.wait_text("hintLabel", TAKE_OVER_HINT, session=one, timeout=10)
    s.click(s.ui(one)["syncLeader"], session=one)
    ui = s.wait_shown("confirmationDialog.confirmButton", session=one)
    s.expect_equal(ui.text_of("confirmationDialog.confirmButton"), "Kick Off", "the question offers Kick Off")
    s.expect_equal(ui.text_of("hintLabel"), ALREADY_ACTIVE, "the hint line says another leader is active")
    s.shot("the take-over question")
    s.click(ui["confirmationDialog.cancelButton"], session=one)
    s.wait_hidden("confirmationDialog", session=one)
    s.expect_equal(s.state(one).int("syncMode"), 0, "Cancel leaves instance 1 off")

    # Kick Off: instance 1 leads, instance 2 notices and turns itself off.
    s.click(s.ui(one)["syncLeader"], session=one)
    ui = s.wait_shown("confirmationDialog.confirmButton", session=one)
    s.click(ui["confirmationDialog.confirmButton"], session=one)
    s.wait_state(lambda st: st.int("syncMode") == 1, "instance 1 to lead", session=one)
    s.wait_ui(lambda ui: ui["syncLeader"].toggled, "instance 1's Leader button lit", session=one)
    s.wait_state(lambda st: st.int("syncMode") == 0, "instance 2 to turn itself off", session=two, timeout=10)
    s.wait_ui(lambda ui: ui["syncOff"].toggled, "instance 2's Off button lit", session=two)
    s.check(True, "the old leader turns itself off")

    # Instance 2 follows: its editing controls are locked.
    s.click(s.ui(two)["syncFollower"], session=two)
    s.wait_state(lambda st: st.int("syncMode") == 2, "instance 2 to follow", session=two)
    ui = s.wait_ui(lambda ui: not ui["moodButton"].enabled, "the follower's controls to lock", session=two)
    s.check(not ui["jsonButton"].enabled and not ui["projectsButton"].enabled and not ui["keyBox"].enabled,
            "the follower cannot open the mood generator, JSON or projects, nor change the key")
    s.check(abs(ui["sectionRow"].alpha - 0.55) < 0.01 and not ui["sectionRow"].enabled, "its section row is faint and off")
    s.check(not ui["pianoRoll"].get("editable"), "its piano roll takes no edits")
    s.check(not any(ui[n].enabled for n in ("legatoToggle", "shimmerModeHalo", "shimmerOctaveKnob", "shimmerVoicingKnob",
                                            "progressionClipButton")),
            "its arrangement controls and clip buttons are disabled")
    s.check(ui["outputPillBass"].enabled, "its output pills stay usable")

    # The leader's material reaches the follower.
    s.click(s.ui(one).target("addTab"), session=one)
    s.wait_state(lambda st: len(st.sections) == 3, "a third section on the leader", session=one)
    s.wait_state(lambda st: len(st.sections) == 3, "the follower to take the third section", session=two, timeout=10)
    s.click(s.ui(one)["keyBox"], session=one)
    s.choose(s.wait_menu_item("E", session=one), session=one)
    s.wait_state(lambda st: st["currentRootKey"] == "E", "the leader in E", session=one,
                 show=lambda st: (st["currentRootKey"], s.ui(one).text_of("keyBox")))
    s.wait_state(lambda st: st["currentRootKey"] == "E", "the follower to take the key E", session=two, timeout=10)
    s.wait_ui(lambda ui: ui.text_of("keyBox") == "E" and len(ui.targets("sectionTab")) == 3,
              "the follower's window to show them", session=two)
    s.check(True, "sections and key follow the leader")
    s.shot("a leader and its locked follower")

    # Off again: the controls unlock.
    s.click(s.ui(two)["syncOff"], session=two)
    s.wait_state(lambda st: st.int("syncMode") == 0, "instance 2 off", session=two)
    ui = s.wait_ui(lambda ui: ui["moodButton"].enabled and ui["sectionRow"].enabled, "the controls to unlock",
                   session=two)
    s.check(ui["pianoRoll"].get("editable"), "the roll takes edits again")
