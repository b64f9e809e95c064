# SPDX-License-Identifier: GPL-3.0-or-later
"""The pieces a window scenario is made of.

A scenario drives the plug-in's editor the way a person does: the headless
host (tools/host, --session --window) opens the editor from the built bundle
in a real top-level window on the virtual X display; the mouse and the
keyboard are xdotool's; pictures are taken of the whole screen with
ImageMagick's import, so popup menus and the file chooser are in them; the
clipboard is read with xclip. Nothing waits a fixed time where something can
be waited for instead: the host answers, on request, with the plug-in's
state chunk, the MIDI it played and a description of the plug-in's windows
(every showing component with its text, bounds and states), and a step waits
until one of them says what it expects.
"""

import html
import json
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
import uuid
import xml.etree.ElementTree as ElementTree

DEFAULT_TIMEOUT = 10.0
POLL_SECONDS = 0.02


class ScenarioFailure(Exception):
    pass


# ---------------------------------------------------------------------------
# What the host says


class State:
    """The plug-in's state chunk: the PersistentState attributes and sections."""

    def __init__(self, xml_text):
        self.xml = xml_text
        root = ElementTree.fromstring(xml_text)
        persistent = root.find("PersistentState")
        if persistent is None:
            raise ScenarioFailure("the state chunk has no PersistentState")
        self.attrs = dict(persistent.attrib)
        # Only the state's own list: a follower also keeps a backup of its
        # state from before it followed, with sections of its own.
        self.sections = [dict(section.attrib) for section in persistent.findall("./Sections/SectionChain/Section")]
        self.parameters = {p.get("id"): p.get("value") for p in root.findall("PARAM")}

    def __getitem__(self, key):
        return self.attrs.get(key)

    def flag(self, key):
        return self.attrs.get(key) == "1"

    def int(self, key):
        return int(self.attrs.get(key, "0"))

    @property
    def progression(self):
        return self.attrs.get("progression", "")

    @property
    def section_names(self):
        return [s.get("name", "") for s in self.sections]

    @property
    def selected(self):
        return self.int("selectedSectionViewIndex")


class Node:
    """One showing component of the plug-in's windows."""

    def __init__(self, data):
        self.data = data

    def __getattr__(self, key):
        try:
            return self.data[key]
        except KeyError:
            raise AttributeError(key)

    def get(self, key, default=None):
        return self.data.get(key, default)

    @property
    def id(self):
        return self.data.get("id", "")

    @property
    def text(self):
        return self.data.get("text", "")

    @property
    def center(self):
        x, y, w, h = self.data["bounds"]
        return (x + w // 2, y + h // 2)

    @property
    def toggled(self):
        return bool(self.data.get("toggled", False))

    @property
    def targets(self):
        return [Target(t) for t in self.data.get("targets", [])]

    def __repr__(self):
        return "<%s %s %r>" % (self.data.get("type"), self.id, self.text)


class Target:
    """A painted thing that can be clicked: a chord column, a section tab, a mood row..."""

    def __init__(self, data):
        self.kind = data["kind"]
        self.index = data["index"]
        self.text = data["text"]
        self.bounds = data["bounds"]

    @property
    def center(self):
        x, y, w, h = self.bounds
        return (x + w // 2, y + h // 2)

    def __repr__(self):
        return "<%s %d %r>" % (self.kind, self.index, self.text)


class Ui:
    """What the plug-in's windows showed at one moment."""

    def __init__(self, json_text):
        data = json.loads(json_text)
        self.mouse = data.get("mouse", {})
        self.windows = data["windows"]
        self.nodes = [Node(n) for n in data["components"]]
        self.by_id = {n.id: n for n in self.nodes if n.id}

    def has(self, component_id):
        return component_id in self.by_id

    def __getitem__(self, component_id):
        node = self.by_id.get(component_id)
        if node is None:
            raise ScenarioFailure("%s is not showing" % component_id)
        return node

    def find(self, **wanted):
        """Showing components whose fields all have the wanted values (type matches a suffix)."""
        found = []
        for node in self.nodes:
            ok = True
            for key, value in wanted.items():
                actual = node.data.get(key)
                if key == "type":
                    ok = actual is not None and (actual == value or actual.endswith("::" + value))
                else:
                    ok = actual == value
                if not ok:
                    break
            if ok:
                found.append(node)
        return found

    def menu_items(self):
        return [n for n in self.nodes if n.get("role") == "menuItem"]

    def menu_item(self, title):
        for node in self.menu_items():
            if node.get("title") == title:
                return node
        return None

    def menu_open(self):
        return any(w["type"].endswith("MenuWindow") for w in self.windows)

    def targets(self, kind):
        return [t for n in self.nodes for t in n.targets if t.kind == kind]

    def target(self, kind, index=None, text=None):
        for t in self.targets(kind):
            if (index is None or t.index == index) and (text is None or t.text == text):
                return t
        raise ScenarioFailure("no %s %s %s on screen" % (kind, "" if index is None else index, text or ""))

    def button(self, text):
        for node in self.nodes:
            if node.get("role") in ("button", "toggleButton") and node.text == text:
                return node
        raise ScenarioFailure("no button %r on screen" % text)

    def text_of(self, component_id):
        node = self.by_id.get(component_id)
        return node.text if node is not None else None


# ---------------------------------------------------------------------------
# The host


# Stands in for the desktop's opener on the host's PATH: records the arguments
# it is started with (each ended by a NUL byte, one line per start) instead of
# starting a browser or a file manager.
FAKE_OPENER = """#!/bin/sh
{ printf '%s\\0' "$@"; printf '\\n'; } >> "$HOME/opened-by-xdg-open"
"""


def opened_by_opener(home):
    """The argument lists the fake opener was started with, oldest first."""
    path = os.path.join(home, "opened-by-xdg-open")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    return [[a.decode("utf-8", "replace") for a in line.split(b"\0")[:-1]] for line in lines if line]


class HostSession:
    """One marovane-host process in session mode."""

    def __init__(self, host, bundle, home, log, window_at=(0, 0), title="Marovane", extra=()):
        env = dict(os.environ)
        env["HOME"] = home
        # Links and folders the plug-in opens reach the fake opener, never a
        # real browser.
        bin_dir = os.path.join(home, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w", encoding="utf-8") as f:
            f.write(FAKE_OPENER)
        os.chmod(opener, 0o755)
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        self.home = home
        self.log = log
        self.host = host
        self.bundle = bundle
        self.lines = queue.Queue()
        args = [host, "--session", "--window-at", "%d,%d" % window_at, "--window-title", title, *extra, bundle]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=env, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        self._expect_ready()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _next_line(self, deadline):
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise ScenarioFailure("the host did not answer in time")
            if line is None:
                raise ScenarioFailure("the host ended (exit code %s)" % self.process.poll())
            if line.startswith("="):
                return line
            self.log.write("host: %s\n" % line)

    def _expect_ready(self):
        line = self._next_line(time.monotonic() + 30)
        if line != "=ready":
            raise ScenarioFailure("the host did not start: %s" % line)

    def command(self, text, timeout=15.0):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        answer = []
        while True:
            line = self._next_line(deadline)
            if line == "=ok":
                return answer
            if line.startswith("=error:"):
                raise ScenarioFailure("host command %r failed:%s" % (text, line[len("=error:"):]))
            answer.append(line[2:] if line.startswith("= ") else line[1:])

    def state(self):
        return State(self.command("state")[0])

    def ui(self):
        return Ui(self.command("ui")[0])

    def midi(self):
        """The MIDI events played since the last call: (block, sample, kind, channel, note, velocity)."""
        events = []
        for line in self.command("midi"):
            parts = line.split()
            if len(parts) == 6 and parts[2] in ("on", "off"):
                events.append((int(parts[0]), int(parts[1]), parts[2], int(parts[3]), int(parts[4]), int(parts[5])))
        return events

    def window(self):
        answer = self.command("window")[0]
        return None if answer == "none" else tuple(int(v) for v in answer.split())

    def close(self):
        if self.process.poll() is None:
            try:
                self.command("quit", timeout=10)
            except ScenarioFailure:
                pass
            try:
                self.process.stdin.close()
                self.process.wait(timeout=10)
            except (subprocess.TimeoutExpired, BrokenPipeError, OSError):
                self.process.kill()
                self.process.wait()


# ---------------------------------------------------------------------------
# Mouse, keyboard, screen and clipboard


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def move_to(x, y):
    """xdotool arguments that bring the pointer to (x, y) and wait until it got
    there ("mousemove --sync" to where the pointer already is waits for a
    movement that never comes)."""
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    if (int(values.get("X", -1)), int(values.get("Y", -1))) == (x, y):
        return []
    return ["mousemove", "--sync", x, y]


def point_of(thing):
    if isinstance(thing, tuple):
        return thing
    return thing.center


def clipboard_text():
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return result.stdout if result.returncode == 0 else None


def set_clipboard_text(text):
    # xclip stays in the background to serve the selection; it goes when
    # another program takes the clipboard.
    process = subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE, text=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    process.stdin.write(text)
    process.stdin.close()
    process.wait(timeout=10)


# ---------------------------------------------------------------------------
# An outside MCP tool


class McpTool:
    """An outside MCP tool talking to the plug-in of a home through its file
    bridge: it writes request files into the instance's folder and waits for
    the response files, as the MCP server does."""

    def __init__(self, home, timeout=DEFAULT_TIMEOUT):
        self.root = os.path.join(home, ".config", "TULVEX", "MCP", "bridge", "v1", "instances")
        self.timeout = timeout

    def folder(self):
        """The instance folder with a presence file (the newest, should a
        folder of an instance gone meanwhile still be there)."""
        deadline = time.monotonic() + self.timeout
        while True:
            found = []
            if os.path.isdir(self.root):
                for name in os.listdir(self.root):
                    presence = os.path.join(self.root, name, "presence.json")
                    if os.path.isfile(presence):
                        found.append((os.path.getmtime(presence), os.path.join(self.root, name)))
            if found:
                return max(found)[1]
            if time.monotonic() > deadline:
                raise ScenarioFailure("no MCP instance folder under " + self.root)
            time.sleep(POLL_SECONDS)

    def request(self, operation, **fields):
        folder = self.folder()
        # Unique across tools: a host kept for the next scenario keeps its
        # bridge, and what it answered to an earlier tool.
        request_id = "scenario-" + uuid.uuid4().hex
        now_ms = int(time.time() * 1000)
        body = {"format": "tulvex-mcp-request", "version": 1, "requestId": request_id,
                "instanceId": os.path.basename(folder), "operation": operation,
                "createdAtMs": now_ms, "expiresAtMs": now_ms + 60000}
        body.update(fields)
        staged = os.path.join(folder, "requests", request_id + ".part")
        with open(staged, "w", encoding="utf-8") as f:
            json.dump(body, f)
        os.replace(staged, os.path.join(folder, "requests", request_id + ".json"))
        answer = os.path.join(folder, "responses", request_id + ".json")
        deadline = time.monotonic() + self.timeout
        while True:
            try:
                with open(answer, encoding="utf-8") as f:
                    return json.load(f)
            except (OSError, ValueError):
                pass
            if time.monotonic() > deadline:
                raise ScenarioFailure("no answer to the MCP %s request" % operation)
            time.sleep(POLL_SECONDS)

    def get_json(self):
        return self.request("get_json")

    def change(self, operation, revision, **fields):
        return self.request(operation, expectedRevision=revision, changeId="scenario-change-" + uuid.uuid4().hex,
                            **fields)


# ---------------------------------------------------------------------------
# The maker's web services, played by a local server


class LocalServer:
    """An HTTP server on 127.0.0.1 that stands in for the maker's web
    services: it serves the update manifest it is given (404 without one),
    answers support requests and heartbeats, and keeps every request."""

    def __init__(self):
        import http.server

        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _answer(self, status, body):
                data = json.dumps(body).encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def _record(self, body):
                with server.lock:
                    server.requests.append((self.command, self.path, body))

            def do_GET(self):
                self._record(None)
                if self.path.startswith("/api/updates/") and server.manifest is not None:
                    self._answer(200, server.manifest)
                else:
                    self._answer(404, {"error": "not found"})

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0") or 0)
                raw = self.rfile.read(length) if length else b""
                try:
                    body = json.loads(raw.decode("utf-8")) if raw else None
                except ValueError:
                    body = raw.decode("utf-8", "replace")
                self._record(body)
                if self.path.startswith("/api/plugin-support"):
                    self._answer(200, {"ok": True, "requestId": "SR-%d" % len(server.requests)})
                else:
                    self._answer(200, {"ok": True})

            def log_message(self, *args):
                pass

        self.lock = threading.Lock()
        self.requests = []
        self.manifest = None
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def received(self, method, path_prefix):
        with self.lock:
            return [body for (m, path, body) in self.requests if m == method and path.startswith(path_prefix)]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def welcome_version(repo):
    """The welcome version the plug-in is built with, read where the processor
    configures it, so a home can say that the welcome was seen."""
    with open(os.path.join(repo, "processor", "MarovaneProcessor.cpp"), encoding="utf-8") as f:
        found = re.search(r'welcomeVersion\s*=\s*"([^"]+)"', f.read())
    if not found:
        raise ScenarioFailure("no welcome version found in processor/MarovaneProcessor.cpp")
    return found.group(1)


def write_settings(home, repo, server, first_run=False):
    """A home's settings as a scenario starts: the web services at the local
    server, and the welcome seen unless this is a first opening."""
    product = os.path.join(home, ".config", "TULVEX", "Marovane")
    os.makedirs(product, exist_ok=True)
    settings = {"endpoints": {"web_host": server.origin}}
    if not first_run:
        settings["telemetry"] = {"welcome_version": welcome_version(repo)}
    with open(os.path.join(product, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f)


def read_settings(home):
    path = os.path.join(home, ".config", "TULVEX", "Marovane", "settings.json")
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


# ---------------------------------------------------------------------------
# A scenario while it runs


class Scene:
    """What a scenario works with: its host sessions, the input devices, the
    pictures and the checks it records."""

    def __init__(self, scenario, sessions, shots_dir, repo):
        self.scenario = scenario
        self.sessions = sessions
        self.session = sessions[0]
        self.shots_dir = shots_dir
        self.repo = repo
        self.shots = []      # (file name, caption)
        self.checks = []     # what was verified, in order
        self.home = self.session.home
        self.server = None   # the run's LocalServer

    # -- the host -------------------------------------------------------------

    def fixture(self, relative):
        return os.path.join(self.repo, relative)

    def load(self, relative, session=None):
        (session or self.session).command("load-xml " + self.fixture(relative))

    def open(self, session=None):
        """Opens the window and clicks into it once, as a person does before
        working in it: without a window manager nothing else gives the
        plug-in's window the keyboard focus, and a popup menu of a window that
        has no focus closes at once."""
        session = session or self.session
        session.command("open")
        x, y, _, _ = session.window()
        # The plug-in's window lies inside the host's. It learns where that is
        # on the screen from the X server when the pointer enters it (as it
        # does in a DAW before anyone clicks) or, by chance, when it first
        # paints: so the pointer goes into the window first.
        xdotool(*move_to(x + 2, y + 2) or ["sleep", "0"])
        ui = self.wait_ui(lambda ui: ui.has("editor") and ui.has("hintLabel") and ui["editor"].bounds[:2] == [x, y],
                          "the window to open at its place", session=session)
        self.click(ui["productLabel"], session=session)
        self.wait_ui(lambda ui: any(w.get("focused") for w in ui.windows if w["holdsEditor"]),
                     "the window to have the keyboard focus", session=session)

    def state(self, session=None):
        return (session or self.session).state()

    def ui(self, session=None):
        return (session or self.session).ui()

    def midi(self, session=None):
        return (session or self.session).midi()

    # -- waiting ---------------------------------------------------------------

    def _wait(self, read, predicate, what, timeout, show=None):
        deadline = time.monotonic() + timeout
        last = None
        while True:
            last = read()
            result = predicate(last)
            if result:
                return last
            if time.monotonic() > deadline:
                seen = ""
                if show is not None:
                    try:
                        seen = " (last seen: %s)" % (show(last),)
                    except Exception as error:
                        seen = " (%s)" % error
                raise ScenarioFailure("timed out waiting for %s%s" % (what, seen))
            time.sleep(POLL_SECONDS)

    def wait_ui(self, predicate, what, timeout=DEFAULT_TIMEOUT, session=None, show=None):
        return self._wait(lambda: self.ui(session), predicate, what, timeout, show)

    def wait_state(self, predicate, what, timeout=DEFAULT_TIMEOUT, session=None, show=None):
        return self._wait(lambda: self.state(session), predicate, what, timeout, show)

    def wait_for(self, predicate, what, timeout=DEFAULT_TIMEOUT, show=None):
        return self._wait(lambda: None, lambda _: predicate(), what, timeout,
                          None if show is None else (lambda _: show()))

    def wait_shown(self, component_id, timeout=DEFAULT_TIMEOUT, session=None):
        return self.wait_ui(lambda ui: ui.has(component_id), component_id + " showing", timeout, session)

    def wait_hidden(self, component_id, timeout=DEFAULT_TIMEOUT, session=None):
        return self.wait_ui(lambda ui: not ui.has(component_id), component_id + " hidden", timeout, session)

    def wait_text(self, component_id, text, timeout=DEFAULT_TIMEOUT, session=None):
        return self.wait_ui(lambda ui: ui.text_of(component_id) == text, "%s to read %r" % (component_id, text),
                            timeout, session)

    def wait_menu_item(self, title, timeout=DEFAULT_TIMEOUT, session=None):
        """The item of an open popup menu, once the menu shows it."""
        ui = self.wait_ui(lambda u: u.menu_item(title) is not None, "a menu with %r" % title, timeout, session,
                          show=lambda u: [m.get("title") for m in u.menu_items()])
        item = ui.menu_item(title)
        item.seen_at = time.monotonic()
        return item

    def wait_no_menu(self, timeout=DEFAULT_TIMEOUT, session=None):
        return self.wait_ui(lambda ui: not ui.menu_open(), "the menu to close", timeout, session)

    def _mouse_mark(self, session):
        return self.ui(session).mouse.get("lastDown")

    def _wait_handled(self, mark, session, clicks=1):
        """Waits until the window has handled a press sent after the mark and
        its release: every event sent before has been handled too."""
        self.wait_ui(lambda ui: ui.mouse.get("lastDown") != mark and not ui.mouse.get("buttonsDown")
                     and ui.mouse.get("clicks", 1) >= clicks,
                     "the window to handle the click", session=session)

    # -- input -------------------------------------------------------------------

    def move(self, thing):
        args = move_to(*point_of(thing))
        if args:
            xdotool(*args)

    def click(self, thing, button=1, session=None, wait=True):
        """Clicks on a component, a painted target or a point of one of the
        plug-in's windows, and waits until the window has handled the click."""
        mark = self._mouse_mark(session) if wait else None
        xdotool(*move_to(*point_of(thing)), "click", button)
        if wait:
            self._wait_handled(mark, session)

    def right_click(self, thing, session=None, wait=True):
        self.click(thing, button=3, session=session, wait=wait)

    def double_click(self, thing, session=None):
        mark = self._mouse_mark(session)
        xdotool(*move_to(*point_of(thing)), "click", "--repeat", 2, "--delay", 80, 1)
        self._wait_handled(mark, session, clicks=2)

    def press(self, thing, button=1, session=None):
        mark = self._mouse_mark(session)
        xdotool(*move_to(*point_of(thing)), "mousedown", button)
        self.wait_ui(lambda ui: ui.mouse.get("lastDown") != mark and ui.mouse.get("buttonsDown"),
                     "the window to see the press", session=session)

    def release(self, button=1, session=None):
        xdotool("mouseup", button)
        self.wait_ui(lambda ui: not ui.mouse.get("buttonsDown"), "the window to see the release", session=session)

    def drag(self, start, end, steps=12, button=1, session=None):
        """Presses at start, moves to end in steps, releases; waits until handled."""
        x0, y0 = point_of(start)
        x1, y1 = point_of(end)
        mark = self._mouse_mark(session)
        xdotool(*move_to(x0, y0), "mousedown", button)
        for i in range(1, steps + 1):
            xdotool(*move_to(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps) or ["sleep", "0"])
            time.sleep(0.01)
        xdotool("mouseup", button)
        self._wait_handled(mark, session)

    def choose(self, item, session=None):
        """Clicks a popup menu item the way a person does. JUCE's menus look at
        the mouse buttons twenty times a second and ignore a release in the
        first 250 ms of a menu, so the press is held for a moment, and the
        release comes at least 300 ms after the menu appeared."""
        shown = getattr(item, "seen_at", None) or time.monotonic()
        xdotool(*move_to(*point_of(item)) or ["sleep", "0"])
        delay = shown + 0.3 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        xdotool("mousedown", 1)
        self.wait_ui(lambda ui: ui.mouse.get("buttonsDown"), "the menu to see the press", session=session)
        time.sleep(0.12)
        xdotool("mouseup", 1)
        self.wait_no_menu(session=session)

    def key(self, *keys):
        xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        xdotool("type", "--delay", 8, "--", text)

    # -- checks and pictures --------------------------------------------------

    def check(self, condition, what):
        if not condition:
            raise ScenarioFailure("check failed: %s" % what)
        self.checks.append(what)

    def expect_equal(self, actual, expected, what):
        if actual != expected:
            raise ScenarioFailure("check failed: %s: expected %r, got %r" % (what, expected, actual))
        self.checks.append("%s: %r" % (what, expected))

    def reloaded(self, st, what):
        """The saved project `st` (a State read from the host) loaded in a new
        host process, as a musician gets it back on reopening the project:
        every section must come back the same, attribute by attribute, and
        so must the selection. Returns the state the new process holds."""
        folder = tempfile.mkdtemp(prefix="marovane-reload-")
        try:
            path = os.path.join(folder, "saved.xml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(st.xml)
            home = os.path.join(folder, "home")
            os.makedirs(home)
            if self.server is not None:
                write_settings(home, self.repo, self.server)
            fresh = HostSession(self.session.host, self.session.bundle, home, self.session.log, title="Marovane reloaded")
            try:
                fresh.command("load-xml " + path)
                again = fresh.state()
            finally:
                fresh.close()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        for place, (saved, back) in enumerate(zip(st.sections, again.sections)):
            self.expect_equal(back, saved, "%s: section %d (%s) as saved, reloaded in a new process"
                              % (what, place, saved.get("name")))
        self.expect_equal(again.section_names, st.section_names, "%s: the sections reloaded in a new process" % what)
        self.expect_equal(again.selected, st.selected, "%s: the selection reloaded in a new process" % what)
        return again

    def shot(self, caption):
        """A picture of the screen, cut to the windows on it (popups included)."""
        index = len(self.shots) + 1
        slug = re.sub(r"[^a-z0-9]+", "-", caption.lower()).strip("-")[:48]
        name = "%02d-%s.png" % (index, slug)
        path = os.path.join(self.shots_dir, name)
        os.makedirs(self.shots_dir, exist_ok=True)
        crop = self._screen_area()
        args = ["import", "-window", "root"]
        if crop:
            x, y, w, h = crop
            args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        subprocess.run(args + [path], check=True)
        self.shots.append((name, caption))

    def _screen_area(self):
        boxes = []
        for session in self.sessions:
            try:
                window = session.window()
                ui = session.ui()
            except ScenarioFailure:
                continue
            if window:
                x, y, w, h = window
                boxes.append((x - 1, y - 28, w + 2, h + 30))   # with the host window's title bar
            boxes += [tuple(w["bounds"]) for w in ui.windows]
        if not boxes:
            return None
        left = max(0, min(b[0] for b in boxes) - 8)
        top = max(0, min(b[1] for b in boxes) - 8)
        right = max(b[0] + b[2] for b in boxes) + 8
        bottom = max(b[1] + b[3] for b in boxes) + 8
        return left, top, right - left, bottom - top


# ---------------------------------------------------------------------------
# The list of scenarios


class Scenario:
    def __init__(self, name, title, function, instances, state, first_run=False, manifest=None):
        self.name = name
        self.title = title
        self.function = function
        self.instances = instances
        self.state = state
        self.first_run = first_run
        self.manifest = manifest


SCENARIOS = []
DEMO = "examples/demo-project.xml"


def scenario(name, title, state=DEMO, instances=1, first_run=False, manifest=None):
    """Registers a scenario. Before it runs, each of its host sessions has
    loaded the state file (relative to the repository) with its window
    closed; the scenario opens the window itself. instances > 1 runs it with
    that many host sessions (windows side by side) sharing one home folder.

    Every home's settings point the plug-in's web services at the run's
    local server (Scene.server) and say the welcome was seen; first_run
    leaves the welcome unseen. manifest (a dict) is the update manifest the
    local server offers: such a scenario gets a host process of its own,
    since a plug-in checks for updates once, when it is created."""

    def register(function):
        SCENARIOS.append(Scenario(name, title, function, instances, state, first_run, manifest))
        return function

    return register


# ---------------------------------------------------------------------------
# The index page


def write_index(path, results, static_pictures):
    rows = []
    for result in results:
        status = "passed" if result["ok"] else "FAILED"
        rows.append('<section id="%s"><h2>%s <span class="%s">%s</span> <small>%.1f s</small></h2>'
                    % (html.escape(result["name"]), html.escape(result["title"]), status.lower(), status,
                       result["seconds"]))
        if not result["ok"]:
            rows.append('<p class="error">%s</p>' % html.escape(result["error"]))
        elif result.get("first_error"):
            rows.append('<p class="error">Passed on a second run; the first failed: %s</p>'
                        % html.escape(result["first_error"]))
        if result["checks"]:
            rows.append("<details><summary>%d checks</summary><ul>%s</ul></details>"
                        % (len(result["checks"]), "".join("<li>%s</li>" % html.escape(c) for c in result["checks"])))
        rows.append('<div class="shots">')
        for name, caption in result["shots"]:
            src = "%s/%s" % (result["name"], name)
            rows.append('<figure><a href="%s"><img src="%s" loading="lazy"></a><figcaption>%s</figcaption></figure>'
                        % (html.escape(src), html.escape(src), html.escape(caption)))
        rows.append("</div></section>")

    if static_pictures:
        rows.append('<section><h2>Window pictures (painted without a display)</h2><div class="shots">')
        for name in static_pictures:
            rows.append('<figure><a href="%s"><img src="%s" loading="lazy"></a><figcaption>%s</figcaption></figure>'
                        % (html.escape(name), html.escape(name), html.escape(name)))
        rows.append("</div></section>")

    passed = sum(1 for r in results if r["ok"])
    toc = "".join('<li><a href="#%s">%s</a> %s</li>' % (html.escape(r["name"]), html.escape(r["title"]),
                                                          "" if r["ok"] else '<span class="failed">FAILED</span>')
                  for r in results)
    page = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Marovane window scenarios</title>
<style>
body { background: #1e2030; color: #cad3f5; font-family: sans-serif; margin: 24px; }
a { color: #8bd5ca; } h2 { border-top: 1px solid #494d64; padding-top: 12px; }
.passed { color: #a6da95; } .failed { color: #ed8796; } .error { color: #ed8796; white-space: pre-wrap; }
.shots { display: flex; flex-wrap: wrap; gap: 12px; }
figure { margin: 0; width: 300px; } figure img { width: 300px; border: 1px solid #494d64; }
figcaption { font-size: 13px; color: #a5adcb; } small { color: #8087a2; font-weight: normal; }
</style></head><body>
<h1>Marovane window scenarios</h1>
<p>%d of %d scenarios passed. Each picture is the screen of the virtual display, cut to the windows on it.</p>
<ul>%s</ul>
%s
</body></html>
""" % (passed, len(results), toc, "\n".join(rows))
    with open(path, "w", encoding="utf-8") as out:
        out.write(page)
