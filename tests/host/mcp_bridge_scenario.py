#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An outside MCP tool talking to the plug-in through its file bridge, with the
plug-in loaded from its bundle by the headless host (tools/host --serve).

Two runs of the host, one after the other:

1. An instance on a project whose sections the rules for outside text
   refuse (a verse of three and a half bars, a chorus with an unknown chord
   and scale), as a musician may type them: it publishes a presence file in
   its own instance folder; a get_json request is answered with the project
   it exports; that project validates and sets back unchanged; a change of
   the verse alone is taken (the chorus stays as it is) and undone, a verse
   changed to what the rules refuse is not; a set_json gives every section
   one new progression, and what the host then plays is that progression.
   What the portable JSON does not carry (the chorus's bass motion and base
   octave, the tempo range behind its number) is still in the state the host
   saves at the end, after all these changes. Meanwhile the plug-in's update check
   talks to a local server that never answers: unloading the plug-in cancels
   it instead of waiting out its 10 s time-out (how long the unload takes is
   printed, and measured by tools/bench/unload_hanging.py), and it removes
   the instance folder. With
   --update-endpoint refused the update check meets a closed port instead
   (see scripts/test-windows.sh for why wine needs that).
2. A sync follower: it presents itself read-only and refuses a change with
   the read-only code.

The same scenario runs on Linux (ctest) and on Windows under wine
(scripts/test-windows.sh); only the host command and the folders differ.

  mcp_bridge_scenario.py --plugin PATH --host HOST [--host-prefix CMD]
                         [--app-data DIR] [--serve SECONDS]
                         [--update-endpoint silent|refused]

--app-data is the user's application-data folder the plug-in uses (on Linux
$HOME/.config, under wine the prefix's AppData/Roaming). Without it, the
script makes a home of its own and points HOME at it. Run it from the
repository root: the host is given project files relative to it.
"""

import argparse
import json
import os
import pathlib
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import xml.etree.ElementTree as ET

LOOSE_PROJECT = "tests/host/projects/loose-sections.xml"
FOLLOWER_PROJECT = "tests/host/projects/follower.xml"
NEW_PROGRESSION = "F# C#"
NEW_PITCH_CLASSES = {6, 1, 10, 8, 5}   # F# and C# major triads and the fifth above each root (C#, G#)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class SilentServer:
    """Accepts HTTP connections on 127.0.0.1, reads the request and never
    answers, holding every connection open until it is closed itself. Not
    listening, it is a closed port that refuses every connection."""

    def __init__(self, listening=True):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.listening = listening
        self.closed = False
        if not listening:
            self.listener.close()
            return
        self.listener.listen(16)
        self.connections = []
        self.request_lines = []
        self.lock = threading.Lock()
        self.closed = False
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while not self.closed:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections.append(connection)
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        data = b""
        try:
            while b"\r\n" not in data:
                chunk = connection.recv(4096)
                if not chunk:
                    return
                data += chunk
        except OSError:
            return
        with self.lock:
            self.request_lines.append(data.split(b"\r\n", 1)[0].decode("latin-1"))

    def requests(self):
        with self.lock:
            return list(self.request_lines)

    def close(self):
        self.closed = True
        if not self.listening:
            return
        self.listener.close()
        with self.lock:
            for connection in self.connections:
                connection.close()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def read_json(path):
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None


class Tool:
    """The outside tool's side of the bridge for one instance folder."""

    def __init__(self, folder):
        self.folder = folder
        self.instance_id = folder.name
        self.counter = 0

    def presence(self):
        return read_json(self.folder / "presence.json")

    def request(self, operation, timeout, **fields):
        self.counter += 1
        request_id = "scenario-%d-%s" % (self.counter, uuid.uuid4().hex[:8])
        now_ms = int(time.time() * 1000)
        body = {"format": "tulvex-mcp-request", "version": 1, "requestId": request_id,
                "instanceId": self.instance_id, "operation": operation,
                "createdAtMs": now_ms, "expiresAtMs": now_ms + 60000}
        body.update(fields)
        requests = self.folder / "requests"
        staged = requests / (request_id + ".part")
        staged.write_text(json.dumps(body), encoding="utf-8")
        os.replace(staged, requests / (request_id + ".json"))
        response_file = self.folder / "responses" / (request_id + ".json")
        response = wait_for(lambda: read_json(response_file), timeout, operation + " response")
        check(response.get("format") == "tulvex-mcp-response" and response.get("requestId") == request_id,
              "%s: not the response to the request: %r" % (operation, response))
        return response


def expect_ok(response):
    check(response.get("ok") is True, "%s failed: %s %s" % (response.get("operation"), response.get("errorCode"),
                                                            response.get("errorMessage")))


class HostRun:
    runs = []   # every run, to show what the hosts printed when something fails

    def __init__(self, command, cwd, env):
        HostRun.runs.append(self)
        self.command = command
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.errors = []
        self.threads = [threading.Thread(target=self._pump, args=(self.process.stdout, self.lines), daemon=True),
                        threading.Thread(target=self._pump, args=(self.process.stderr, self.errors), daemon=True)]
        for thread in self.threads:
            thread.start()

    @staticmethod
    def _pump(stream, into):
        for raw in stream:
            into.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def finish(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the host did not end within %d s" % timeout)
        for thread in self.threads:
            thread.join(5)
        check(code == 0, "the host ended with %d: %s" % (code, "\n".join(self.errors[-20:])))
        return self.lines


def instance_folders(root):
    if not root.is_dir():
        return []
    return [f for f in root.iterdir() if f.is_dir()]


def find_instance(root, timeout, restored):
    """The one instance folder with a presence file, once its presence shows
    the state the host restored (restored: a test of the presence). A host
    builds the plug-in and restores its state one after the other, and may
    build one first only to scan it, which can be seen for a moment too."""
    def matches(folder):
        presence = read_json(folder / "presence.json")
        return presence is not None and restored(presence)

    def started():
        folders = [f for f in instance_folders(root) if (f / "presence.json").is_file()]
        return folders[0] if len(folders) == 1 and matches(folders[0]) else None
    return wait_for(started, timeout, "the plug-in's presence file under " + str(root))


def unload_ms(lines):
    for line in lines:
        if line.startswith("unload: ") and line.endswith(" ms"):
            return int(line.split()[1])
    raise Failure("the host reported no unload time")


def note_ons(lines):
    """(channel, note) of every note-on the host printed ("block sample on ch note vel")."""
    events = []
    for line in lines:
        parts = line.split()
        if len(parts) == 6 and parts[2] == "on":
            events.append((int(parts[3]), int(parts[4])))
    return events


def project_sections(repo, project_file):
    state = ET.parse(repo / project_file).getroot().find("PersistentState")
    return [(s.get("name"), s.get("progression")) for s in state.iter("Section")]


def saved_sections(lines):
    """The sections of the state chunk the host printed (--print-state), by name."""
    start = next((i for i, line in enumerate(lines) if line.startswith("<?xml")), None)
    check(start is not None, "the host printed no state")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("</")), None)
    check(end is not None, "the host printed a state without its end")
    state = ET.fromstring("\n".join(lines[start + 1:end + 1])).find("PersistentState")
    return {s.get("name"): s for s in state.iter("Section")}


def kept_what_json_leaves_out(repo, lines):
    """Every section still has the bass motion, base octave and tempo text it
    was loaded with: the tool's changes carried none of them."""
    loaded = ET.parse(repo / LOOSE_PROJECT).getroot().find("PersistentState")
    saved = saved_sections(lines)
    lost = []
    for section in loaded.iter("Section"):
        name = section.get("name")
        check(name in saved, "the saved state has no section %r" % name)
        for field, default in (("bassMotion", "Balanced"), ("baseOctave", "3"), ("suggestedBpm", "")):
            wanted = section.get(field, default)
            if saved[name].get(field) != wanted:
                lost.append("%s %s %r (loaded as %r)" % (name, field, saved[name].get(field), wanted))
    check(not lost, "after the changes: " + "; ".join(lost))


def change_id():
    return "scenario-change-" + uuid.uuid4().hex[:8]


def progressions(response):
    return [s.get("progression") for s in response["project"]["sections"]]


def own_project_comes_back(tool, args, got):
    """The project just read validates and sets back unchanged; a tool's
    change of one section is held to the rules, the sections left alone are
    not, and the change undoes. Returns the latest response."""
    project = got["project"]
    expect_ok(tool.request("validate_json", args.serve, project=project))
    same = tool.request("set_json", args.serve, project=project, expectedRevision=got["revision"], changeId=change_id())
    expect_ok(same)
    check(same["contentChanged"] is False, "setting back the project just read changed it")

    verse, chorus = progressions(got)
    project["sections"][0]["progression"] = "Am7 F G/B Cmaj9"
    changed = tool.request("set_json", args.serve, project=project, expectedRevision=same["revision"], changeId=change_id())
    expect_ok(changed)
    check(progressions(changed) == ["Am7 F G/B Cmaj9", chorus], "the verse change answered %r" % progressions(changed))

    project["sections"][0]["progression"] = "Am F:0.25"
    refused = tool.request("set_json", args.serve, project=project, expectedRevision=changed["revision"],
                           changeId=change_id())
    check(refused["ok"] is False and refused["errorCode"] == "VALIDATION_FAILED"
          and "integer number of bars" in refused["errorMessage"], "a verse of 1.25 bars was answered %r" % refused)

    undone = tool.request("undo", args.serve, expectedRevision=changed["revision"], changeId=change_id())
    expect_ok(undone)
    check(progressions(undone) == [verse, chorus], "undo answered %r" % progressions(undone))
    return undone


def writable_instance(args, host_command, env, app_data, server, repo):
    root = app_data / "TULVEX" / "MCP" / "bridge" / "v1" / "instances"
    run = HostRun(host_command + ["--load-xml", LOOSE_PROJECT, "--serve", str(args.serve), "--play", "4",
                                  "--print-state", args.plugin], repo, env)
    try:
        sections = len(project_sections(repo, LOOSE_PROJECT))
        tool = Tool(find_instance(root, args.serve + 60, lambda presence: presence.get("sectionCount") == sections))
        presence = tool.presence()
        check(presence["format"] == "tulvex-mcp-instance" and presence["instanceId"] == tool.instance_id,
              "presence names another instance: %r" % presence)
        check(presence["product"] == "Marovane" and presence["pluginVersion"] == "1.1.0",
              "presence product: %r" % presence)
        check(presence["writable"] is True and presence["readOnlyReason"] == "", "presence: %r" % presence)

        got = tool.request("get_json", args.serve)
        expect_ok(got)
        exported = [(s["name"], s["progression"]) for s in got["project"]["sections"]]
        held = project_sections(repo, LOOSE_PROJECT)
        check(exported == held, "get_json answered %r, the project holds %r" % (exported, held))

        latest = own_project_comes_back(tool, args, got)
        project = latest["project"]
        for section in project["sections"]:
            section["progression"] = NEW_PROGRESSION
        changed = tool.request("set_json", args.serve, project=project, expectedRevision=latest["revision"],
                               changeId=change_id())
        expect_ok(changed)
        check(changed["contentChanged"] is True, "set_json changed nothing")
        check([s["progression"] for s in changed["project"]["sections"]] == [NEW_PROGRESSION] * len(exported),
              "set_json answered %r" % changed["project"])
        # The presence is rewritten after the change, from the new state.
        presence = tool.presence()
        check(presence["sectionCount"] == len(exported) and presence["activeSectionName"] == exported[0][0]
              and presence["revision"] == changed["revision"], "presence after the change: %r" % presence)

        if server.listening:
            wait_for(lambda: any("/api/updates/marovane.json" in r for r in server.requests()), args.serve,
                     "the update check to reach the local server")
        folder = tool.folder
        lines = run.finish(args.serve + 120)
    finally:
        if run.process.poll() is None:
            run.process.kill()

    played = note_ons(lines)
    check(played, "nothing was played after the change")
    foreign = sorted({note for _, note in played if note % 12 not in NEW_PITCH_CLASSES})
    check(not foreign, "after the change the plug-in still plays notes outside %s: %r" % (NEW_PROGRESSION, foreign))

    kept_what_json_leaves_out(repo, lines)

    # Cancelled, not waited out: far below the request's 10 s time-out, which
    # a loaded machine does not reach (the speed itself is the benchmark's).
    took = unload_ms(lines)
    check(took < 5000, "unloading took %d ms while the update check hung" % took)
    check(not folder.exists(), "the instance folder is still there after unloading: " + str(folder))
    print("ok   writable instance: presence, get_json, the project set back as read, a change held to the rules "
          "and undone, set_json played, bass motion, base octave and tempo texts kept, unload in %d ms "
          "with the update check %s"
          % (took, "hanging" if server.listening else "refused"))


def follower_instance(args, host_command, env, app_data, repo):
    root = app_data / "TULVEX" / "MCP" / "bridge" / "v1" / "instances"
    run = HostRun(host_command + ["--load-xml", FOLLOWER_PROJECT, "--serve", str(args.serve), args.plugin], repo, env)
    try:
        tool = Tool(find_instance(root, args.serve + 60, lambda presence: presence.get("writable") is False))
        got = tool.request("get_json", args.serve)
        expect_ok(got)
        refused = tool.request("set_json", args.serve, project=got["project"], expectedRevision=got["revision"],
                               changeId="scenario-follower-" + uuid.uuid4().hex[:8])
        check(refused["ok"] is False and refused["errorCode"] == "INSTANCE_READ_ONLY_SYNC_FOLLOWER",
              "a follower answered set_json with %r" % refused)
        check(refused["contentChanged"] is False, "a follower's refusal reports a change")

        # The presence may have been written before the saved role was
        # restored; it is written again at the bridge's next tick.
        def read_only():
            presence = tool.presence()
            return presence if presence and presence.get("writable") is False else None
        presence = wait_for(read_only, args.serve, "the follower to present itself read-only")
        check(presence["readOnlyReason"] == "INSTANCE_READ_ONLY_SYNC_FOLLOWER", "presence: %r" % presence)
        run.finish(args.serve + 120)
    finally:
        if run.process.poll() is None:
            run.process.kill()
    print("ok   follower instance: read-only presence, set_json refused with INSTANCE_READ_ONLY_SYNC_FOLLOWER")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--host-prefix", default="", help="a command that runs the host, e.g. wine")
    parser.add_argument("--app-data", default="")
    parser.add_argument("--serve", type=int, default=8)
    parser.add_argument("--update-endpoint", choices=["silent", "refused"], default="silent")
    args = parser.parse_args()

    repo = pathlib.Path.cwd()
    host_command = shlex.split(args.host_prefix) + [args.host]
    env = dict(os.environ)
    own_home = None
    if args.app_data:
        app_data = pathlib.Path(args.app_data)
    else:
        own_home = pathlib.Path(tempfile.mkdtemp(prefix="marovane-mcp-scenario-"))
        env["HOME"] = str(own_home)
        app_data = own_home / ".config"

    server = SilentServer(listening=args.update_endpoint == "silent")
    settings = app_data / "TULVEX" / "Marovane" / "settings.json"
    settings.parent.mkdir(parents=True, exist_ok=True)
    previous_settings = settings.read_bytes() if settings.exists() else None
    settings.write_text(json.dumps({"schema": 1, "endpoints": {"web_host": "http://127.0.0.1:%d" % server.port}}),
                        encoding="utf-8")
    try:
        writable_instance(args, host_command, env, app_data, server, repo)
        follower_instance(args, host_command, env, app_data, repo)
    except Failure as failure:
        print("FAIL mcp bridge scenario: %s" % failure)
        for run in HostRun.runs:
            print("  host %s (exit %s) printed:" % (" ".join(run.command), run.process.poll()))
            for line in (run.lines[-10:] + run.errors[-10:]):
                print("    " + line)
        return 1
    finally:
        server.close()
        if previous_settings is None:
            settings.unlink(missing_ok=True)
        else:
            settings.write_bytes(previous_settings)
        if own_home is not None:
            shutil.rmtree(own_home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
