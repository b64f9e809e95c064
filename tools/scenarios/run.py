#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the window scenarios: the plug-in's editor from the built bundle in a
real window on an X display, driven with xdotool, photographed with import,
checked through the headless host's state, MIDI and window description.

    scripts/scenarios.sh                 all scenarios under a virtual display
    scripts/scenarios.sh --list          their names
    scripts/scenarios.sh --only sections,clips --repeat 2

Pictures go into <build>/shots/<scenario>/, the index page is
<build>/shots/index.html. Needs DISPLAY (scripts/scenarios.sh starts one with
xvfb-run -a), xdotool, ImageMagick's import, xclip and mido (python3-mido).
"""

import argparse
import os
import shutil
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import scenarios_window  # noqa: E402,F401  (each module registers its scenarios)
import scenarios_sections  # noqa: E402,F401
import scenarios_controls  # noqa: E402,F401
import scenarios_chords  # noqa: E402,F401
import scenarios_panels  # noqa: E402,F401
import scenarios_sync  # noqa: E402,F401
import scenarios_help  # noqa: E402,F401
import scenarios_elsewhere  # noqa: E402,F401
import scenarios_places  # noqa: E402,F401
import scenarios_typing  # noqa: E402,F401
import scenarios_overlay  # noqa: E402,F401


class Sessions:
    """Host processes: one shared by the single-window scenarios (each gets a
    fresh window and state), fresh ones for scenarios with several windows."""

    def __init__(self, host, bundle, log):
        self.host = host
        self.bundle = bundle
        self.log = log
        self.shared = None
        self.folders = []
        self.server = harness.LocalServer()

    def _folders(self, scenario):
        home = tempfile.mkdtemp(prefix="marovane-scenario-home-")
        temporary = tempfile.mkdtemp(prefix="marovane-scenario-tmp-")
        self.folders += [home, temporary]
        harness.write_settings(home, REPO, self.server, scenario.first_run)
        return home, temporary

    def _start(self, home, temporary, index, count):
        os.environ["TMPDIR"] = temporary   # the clip files go to a folder of the run's own
        title = "Marovane" if count == 1 else "Marovane %d" % (index + 1)
        return harness.HostSession(self.host, self.bundle, home, self.log, window_at=(index * 640, 0), title=title)

    def for_scenario(self, scenario):
        self.server.manifest = scenario.manifest
        if scenario.instances == 1 and scenario.manifest is None:
            if self.shared is None or self.shared.process.poll() is not None:
                home, temporary = self._folders(scenario)
                self.shared = self._start(home, temporary, 0, 1)
                self.shared.temporary = temporary
            self._reset(self.shared, scenario)
            return [self.shared]
        home, temporary = self._folders(scenario)
        sessions = []
        for i in range(scenario.instances):
            session = self._start(home, temporary, i, scenario.instances)
            session.temporary = temporary
            sessions.append(session)
        return sessions

    def _reset(self, session, scenario):
        session.command("close")
        session.command("transport stop")
        session.command("transport seek=0")
        session.midi()
        product = os.path.join(session.home, ".config", "TULVEX", "Marovane")
        harness.write_settings(session.home, REPO, self.server, scenario.first_run)
        shutil.rmtree(os.path.join(product, "projects"), ignore_errors=True)

    def drop_shared(self):
        if self.shared is not None:
            self.shared.close()
            self.shared = None

    def close_all(self, sessions=()):
        for session in sessions:
            if session is not self.shared:
                session.close()

    def finish(self):
        self.drop_shared()
        self.server.close()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)


def static_pictures(shots_root):
    return sorted(name for name in os.listdir(shots_root) if name.endswith(".png")) if os.path.isdir(shots_root) else []


def main():
    parser = argparse.ArgumentParser(description="Runs the plug-in window scenarios.")
    parser.add_argument("--build", default=os.environ.get("MAROVANE_BUILD_DIR", "build"),
                        help="the build folder (default: build)")
    parser.add_argument("--only", default="", help="comma-separated scenario names")
    parser.add_argument("--repeat", type=int, default=1, help="run everything this many times in a row")
    parser.add_argument("--list", action="store_true", help="list the scenarios and stop")
    args = parser.parse_args()

    if args.list:
        for s in harness.SCENARIOS:
            print("%-18s %s" % (s.name, s.title))
        return 0

    build = os.path.join(REPO, args.build) if not os.path.isabs(args.build) else args.build
    host = os.path.join(build, "tools", "host", "marovane-host")
    bundle = os.path.join(build, "Marovane_artefacts", "Release", "VST3", "Marovane.vst3")
    for path in (host, bundle):
        if not os.path.exists(path):
            print("error: %s is missing: build first" % path, file=sys.stderr)
            return 2
    if not os.environ.get("DISPLAY"):
        print("error: no X display (scripts/scenarios.sh runs under xvfb-run)", file=sys.stderr)
        return 2
    for tool in ("xdotool", "import", "xclip"):
        if shutil.which(tool) is None:
            print("error: %s is not installed (scripts/setup.sh installs it)" % tool, file=sys.stderr)
            return 2

    wanted = [name for name in args.only.split(",") if name]
    unknown = [name for name in wanted if name not in {s.name for s in harness.SCENARIOS}]
    if unknown:
        print("error: unknown scenarios: %s" % ", ".join(unknown), file=sys.stderr)
        return 2
    chosen = [s for s in harness.SCENARIOS if not wanted or s.name in wanted]

    shots_root = os.path.join(build, "shots")
    os.makedirs(shots_root, exist_ok=True)
    log_path = os.path.join(shots_root, "scenarios.log")
    failures = []
    second_tries = []
    started = time.monotonic()

    with open(log_path, "w", encoding="utf-8") as log:
        for round_index in range(args.repeat):
            if args.repeat > 1:
                print("Round %d of %d" % (round_index + 1, args.repeat))
            sessions = Sessions(host, bundle, log)
            results = []
            try:
                for scenario in chosen:
                    result = run_one(scenario, sessions, shots_root, log, attempt=1)
                    if not result["ok"]:
                        # A window driven through X on a very slow machine
                        # can miss a beat. The second run starts in a new host
                        # process; a pass there is not a clean pass: it is
                        # marked, counted and named in the summary, since a
                        # fault of the plug-in that shows now and then looks
                        # the same.
                        first_error = result["error"]
                        log.write("== %s: once more in a new host process\n" % scenario.name)
                        result = run_one(scenario, sessions, shots_root, log, attempt=2)
                        if result["ok"]:
                            result["first_error"] = first_error
                            second_tries.append(scenario.name)
                    if not result["ok"]:
                        failures.append(scenario.name)
                    results.append(result)
            finally:
                sessions.finish()
            harness.write_index(os.path.join(shots_root, "index.html"), results, static_pictures(shots_root))

    def named(names):
        return " (%s)" % ", ".join(names) if names else ""

    print("%d scenario runs, %d failed%s, %d passed only on a second run%s, %.0f s; pictures: %s"
          % (len(chosen) * args.repeat, len(failures), named(failures), len(second_tries), named(second_tries),
             time.monotonic() - started, os.path.join(shots_root, "index.html")))
    return 1 if failures else 0


def run_one(scenario, sessions, shots_root, log, attempt):
    shots_dir = os.path.join(shots_root, scenario.name)
    shutil.rmtree(shots_dir, ignore_errors=True)
    started = time.monotonic()
    result = {"name": scenario.name, "title": scenario.title, "ok": False, "error": "", "checks": [], "shots": []}
    active = []
    scene = None
    log.write("== %s\n" % scenario.name)
    try:
        active = sessions.for_scenario(scenario)
        for session in active:
            session.command("load-xml " + os.path.join(REPO, scenario.state))
        scene = harness.Scene(scenario, active, shots_dir, REPO)
        scene.server = sessions.server
        scenario.function(scene)
        result["ok"] = True
    except Exception as error:   # a failed check, a time-out or a fault of the scenario itself
        result["error"] = str(error) if isinstance(error, harness.ScenarioFailure) else traceback.format_exc()
        log.write(traceback.format_exc())
        if scene is not None:
            try:
                scene.shot("at the failure")
            except Exception:
                pass
    finally:
        for button in (1, 3):
            harness.xdotool("mouseup", button)
        sessions.close_all(active)
        if not result["ok"]:
            sessions.drop_shared()   # the next scenario starts from a new host process
    if scene is not None:
        result["checks"] = scene.checks
        result["shots"] = scene.shots
    result["seconds"] = time.monotonic() - started
    if result["ok"]:
        status = "ok    " if attempt == 1 else "ok on the second run"
    else:
        status = "missed" if attempt == 1 else "FAILED"
    print("  %-18s %s  %4.1f s  %d checks%s" % (scenario.name, status,
                                                 result["seconds"], len(result["checks"]),
                                                 "" if result["ok"] else "\n      " + result["error"].strip()))
    sys.stdout.flush()
    return result


if __name__ == "__main__":
    sys.exit(main())
