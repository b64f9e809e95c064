# SPDX-License-Identifier: GPL-3.0-or-later
"""The help panel, the update notice on its button, the welcome dialog of a
first opening and the support dialog, against the run's local stand-in for
the maker's web services."""

import json
import os
import re
import time

import harness
from harness import scenario

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")

MANIFEST = {
    "latest_version": "9.0.0",
    "download_url": "https://www.marovane.example/download/marovane-9.0.0.zip",
    "release_notes_url": "https://www.marovane.example/marovane/releases/9.0.0",
}


def open_help(s):
    s.click(s.ui()["helpButton"])
    return s.wait_shown("helpPanel.content")


def scroll_into_view(s, component_id):
    """Turns the mouse wheel over the help page until the component lies
    inside the page's visible part."""
    def inside(ui):
        x, y, w, h = ui[component_id].bounds
        vx, vy, vw, vh = ui["helpPanel.contentViewport"].bounds
        return vy <= y and y + h <= vy + vh

    ui = s.ui()
    for _ in range(60):
        if inside(ui):
            return ui
        viewport = ui["helpPanel.contentViewport"]
        s.move(viewport.center)
        below = ui[component_id].bounds[1] > viewport.bounds[1]
        harness.xdotool("click", 5 if below else 4)
        previous = ui[component_id].bounds
        ui = s.wait_ui(lambda u: u[component_id].bounds != previous or inside(u), "the help page to scroll")
    raise harness.ScenarioFailure("%s did not scroll into view" % component_id)


def tooltip_nodes(ui):
    return [n for n in ui.nodes if n.get("type", "").endswith("TooltipWindow")]


@scenario("help", "The help panel: tooltips of the link icons only, Copy ID, the usage-data switch stored")
def help_panel(s):
    s.open()
    ui = s.ui()
    s.expect_equal(ui.text_of("helpButton"), "?", "without an update the help button shows ?")
    ui = open_help(s)
    s.check(ui.has("modalScrim"), "the scrim is up behind the panel")
    s.check(not ui.has("helpPanel.downloadLink"), "no update box without an update")
    s.shot("the help panel")

    # A link icon shows its tooltip after a moment; Close shows none.
    s.move(ui["helpPanel.websiteButton"])
    ui = s.wait_ui(lambda u: tooltip_nodes(u), "the website icon's tooltip")
    s.check(True, "resting on the website icon shows its tooltip")
    s.shot("the website icon's tooltip")
    s.move(ui["helpPanel.closeButton"])
    time.sleep(1.5)
    s.check(not tooltip_nodes(s.ui()), "resting on Close shows no tooltip")

    # Copy ID: the shown instance id goes to the clipboard; without one the
    # button is off and copies nothing.
    ui = scroll_into_view(s, "helpPanel.copyIdButton")
    instance_id = ui.text_of("helpPanel.content")
    copy = ui["helpPanel.copyIdButton"]
    harness.set_clipboard_text("clipboard before")
    if instance_id:
        s.check(UUID.match(instance_id) is not None, "the instance id is a UUID")
        s.check(copy.enabled, "Copy ID is on")
        s.click(copy)
        s.wait_text("helpPanel.copyIdButton", "Copied")
        s.wait_for(lambda: harness.clipboard_text() == instance_id, "the instance id on the clipboard",
                   show=harness.clipboard_text)
        s.check(True, "Copy ID puts the instance id on the clipboard")
        s.shot("the instance id copied")
        s.wait_text("helpPanel.copyIdButton", "Copy ID", timeout=3)
        s.check(True, "the button says Copy ID again after a moment")
    else:
        s.check(not copy.enabled, "without an instance id Copy ID is off")
        s.click(copy)
        s.expect_equal((s.ui().text_of("helpPanel.copyIdButton"), harness.clipboard_text()),
                       ("Copy ID", "clipboard before"), "a click on it copies nothing")
        s.shot("no instance id")

    # The usage-data switch is stored in the settings, both ways.
    ui = scroll_into_view(s, "helpPanel.usageDataToggle")
    s.check(not ui["helpPanel.usageDataToggle"].toggled, "usage data starts off")
    for enabled in (True, False):
        s.click(s.ui()["helpPanel.usageDataToggle"])
        s.wait_for(lambda: harness.read_settings(s.home).get("telemetry", {}).get("telemetry_enabled") is enabled,
                   "the consent %s stored" % enabled, show=lambda: harness.read_settings(s.home).get("telemetry"))
        ui = s.wait_ui(lambda u: u["helpPanel.usageDataToggle"].toggled is enabled, "the switch to show it")
        s.check(True, "the usage-data switch stores %s" % ("consent" if enabled else "no consent"))
        if enabled:
            telemetry = harness.read_settings(s.home)["telemetry"]
            s.check(UUID.match(telemetry.get("install_id", "")) is not None, "consent creates an install id")
            s.shot("usage data on")

    s.click(s.ui()["helpPanel.closeButton"])
    s.wait_hidden("helpPanel")
    s.wait_hidden("modalScrim")
    s.check(True, "Close hides the panel")


@scenario("update-notice", "An update in the manifest: ! on the help button, the download offered in the panel",
          manifest=MANIFEST)
def update_notice(s):
    s.open()
    s.wait_for(lambda: s.server.received("GET", "/api/updates/marovane.json"), "the update check at the local server")
    ui = s.wait_text("helpButton", "!")
    s.check(True, "a newer version turns the help button into !")
    s.move(ui["helpButton"])
    s.wait_text("hintLabel", "Update available - show details")
    s.shot("the update notice on the help button")

    ui = open_help(s)
    s.check(ui.has("helpPanel.downloadLink"), "the panel offers the download")
    s.expect_equal(ui["helpPanel.downloadLink"].text, "Download update", "the download link")
    cached = harness.read_settings(s.home).get("updates", {})
    s.expect_equal((cached.get("latest_version"), cached.get("download_url"), cached.get("update_available")),
                   ("9.0.0", MANIFEST["download_url"], True), "the result kept in the settings")
    s.shot("the help panel with the update")


# A download address that a shell would run: "$(...)" with the blank spelled
# $IFS is made of characters an address may hold, so it is offered, and must
# reach the browser as it stands.
SHELL_MARKER = "/tmp/marovane-scenario-download-ran-a-shell"
HOSTILE_MANIFEST = dict(MANIFEST, download_url="https://www.marovane.example/download/$(touch$IFS%s)" % SHELL_MARKER)


@scenario("download-no-shell", "Download update hands a hostile address to the browser as one argument: nothing runs",
          manifest=HOSTILE_MANIFEST)
def download_without_shell(s):
    if os.path.exists(SHELL_MARKER):
        os.remove(SHELL_MARKER)
    s.open()
    s.wait_text("helpButton", "!")
    ui = open_help(s)
    s.click(ui["helpPanel.downloadLink"])
    s.wait_for(lambda: harness.opened_by_opener(s.home), "the browser to be started")
    s.expect_equal(harness.opened_by_opener(s.home), [[HOSTILE_MANIFEST["download_url"]]], "the address is the opener's one argument, unchanged")
    s.check(not os.path.exists(SHELL_MARKER), "no shell ran the command inside the address")


@scenario("welcome", "The welcome on a first opening: keys and clicks stop at it, Continue stores the choice",
          first_run=True)
def welcome(s):
    s.open()
    ui = s.wait_shown("welcomeDialog.continueButton")
    s.check(ui["welcomeDialog.consentToggle"].toggled, "the usage-data switch starts on")
    s.shot("the welcome dialog")

    # Keys and clicks behind it do nothing.
    before = s.state()
    for key in ("ctrl+z", "ctrl+shift+z", "space", "Delete", "Return"):
        s.key(key)
    s.click(ui["outputPillBass"].center)
    s.click(ui.target("sectionTab", index=1).center)
    after = s.state()
    s.expect_equal((after.progression, after.section_names, after.selected, after.int("outputLayerMode")),
                   (before.progression, before.section_names, before.selected, before.int("outputLayerMode")),
                   "keys and clicks behind the welcome change nothing")
    s.check(s.ui().has("welcomeDialog"), "the welcome stays")

    # No usage data, then Continue.
    s.click(s.ui()["welcomeDialog.consentToggle"])
    s.wait_ui(lambda u: not u["welcomeDialog.consentToggle"].toggled, "the switch turned off")
    s.shot("usage data turned off")
    s.click(s.ui()["welcomeDialog.continueButton"])
    s.wait_hidden("welcomeDialog")
    # The window hands its settings writes to the settings' own thread.
    def stored():
        telemetry = harness.read_settings(s.home).get("telemetry", {})
        return telemetry.get("welcome_version") == harness.welcome_version(s.repo) and telemetry.get("telemetry_enabled") is False
    s.wait_for(stored, "the welcome stored as seen, and the choice: no usage data",
               show=lambda: harness.read_settings(s.home).get("telemetry"))
    s.shot("the window after Continue")

    # The window works now, and the next opening goes straight to it.
    s.key("ctrl+z")
    s.click(s.ui()["outputPillBass"])
    s.wait_state(lambda st: st.int("outputLayerMode") == 1, "the Bass pill to work")
    s.session.command("close")
    s.open()
    s.check(not s.ui().has("welcomeDialog"), "a second opening shows no welcome")


@scenario("support", "The support dialog from the e-mail icon, sent to the local server with the project")
def support(s):
    s.open()
    ui = open_help(s)
    s.click(ui["helpPanel.emailButton"])
    ui = s.wait_shown("supportDialog.emailField")
    s.check(not ui.has("helpPanel"), "the help panel makes way for the dialog")
    s.shot("the support dialog over the window")

    # A message that is too short is refused before anything is sent.
    s.click(ui["supportDialog.emailField"])
    s.type("musician@example.com")
    s.click(ui["supportDialog.messageField"])
    s.type("Hi")
    s.click(ui["supportDialog.sendButton"])
    s.wait_text("supportDialog", "Describe the issue in at least 10 characters.")
    s.check(not s.server.received("POST", "/api/plugin-support"), "nothing is sent")

    s.type(", the chorus chords jump an octave when I switch sections.")
    s.click(s.ui()["supportDialog.includeProjectToggle"])
    s.wait_ui(lambda u: u["supportDialog.includeProjectToggle"].toggled, "the project attached")
    s.click(s.ui()["supportDialog.sendButton"])
    s.wait_for(lambda: s.server.received("POST", "/api/plugin-support"), "the request at the local server")
    body = s.server.received("POST", "/api/plugin-support")[0]
    s.expect_equal((body.get("reply_email"), body.get("product"), body.get("format")),
                   ("musician@example.com", "marovane", "vst3"), "the reply address, product and format")
    s.check(body.get("message", "").startswith("Hi, the chorus chords"), "the message as typed")
    project = json.loads(body.get("project_json", "null"))
    names = [x.get("name") for x in project["project"]["sections"]]
    s.expect_equal(names, s.state().section_names, "the attached project holds the window's sections")
    ui = s.wait_ui(lambda u: u.text_of("supportDialog").startswith("Message sent."), "the dialog to say it was sent",
                   show=lambda u: u.text_of("supportDialog"))
    s.shot("the request sent")

    s.key("Escape")
    s.wait_hidden("supportDialog")
    ui = s.wait_shown("helpPanel")
    s.check(ui.has("modalScrim"), "Escape closes the dialog and returns to the help panel over the dimmed window")
    s.shot("back at the help panel")
