# SPDX-License-Identifier: GPL-3.0-or-later
"""What an open, idle plug-in window costs: the headless host (tools/host) in
session mode with the transport stopped, the editor open in a real window,
and the host process's CPU time read from /proc over a stretch of seconds.
The same session without a window gives what the host and the plug-in cost
on their own (the audio thread runs in both); the difference is the window's.

Run under a virtual display large enough for the largest window:

    xvfb-run -a -s "-screen 0 1400x1900x24" python3 tools/bench/idle_window.py --build build

Each line: the project, the window scale, the CPU time of the process in
percent of one core with the window open and without it (each the mean of
--rounds measurements, taken in turn), and the difference. The host's own
loops cost a few percent that vary with the machine's load: take several
rounds on a busy machine.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scenarios"))
import harness  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TICKS = os.sysconf("SC_CLK_TCK")

LONG_CHORDS = ["Am7", "Fmaj7", "C/E", "G13", "Dm9", "E7{V/V}", "Bb", "R:0.5"]


def long_project(path):
    """One section of 64 chords with every layer (Shimmer top note and colour notes)."""
    progression = " ".join(LONG_CHORDS[i % len(LONG_CHORDS)] for i in range(64))
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<MarovaneState>\n'
                '  <PersistentState progression="%s" arrangeShimmerTopNoteEnabled="1" '
                'arrangeShimmerColorNotesEnabled="1" currentScaleName="Minor" currentRootKey="A" '
                'selectedSectionViewIndex="0">\n'
                '    <Sections><SectionChain>\n'
                '      <Section name="Long" progression="%s" arrangeShimmerTopNoteEnabled="1" '
                'arrangeShimmerColorNotesEnabled="1" scale="Minor" rootKey="A"/>\n'
                '    </SectionChain></Sections>\n  </PersistentState>\n</MarovaneState>\n'
                % (progression, progression))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid, encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line (11 and 12 after the name)
    return (int(fields[11]) + int(fields[12])) / TICKS


def measure(host, bundle, state, scale, window, seconds, settle, log):
    home = tempfile.mkdtemp(prefix="marovane-idle-")
    try:
        product = os.path.join(home, ".config", "TULVEX", "Marovane")
        os.makedirs(product)
        with open(os.path.join(product, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"endpoints": {"web_host": "http://127.0.0.1:9"},
                       "telemetry": {"welcome_version": harness.welcome_version(REPO)},
                       "ui": {"scale": scale}}, f)
        extra = ["--load-xml", state] + (["--window"] if window else [])
        session = harness.HostSession(host, bundle, home, log, extra=extra)
        try:
            if window and session.window() is None:
                raise harness.ScenarioFailure("no window opened")
            session.command("ping")
            time.sleep(settle)
            pid = session.process.pid
            start_cpu, start_wall = cpu_seconds(pid), time.monotonic()
            time.sleep(seconds)
            used, wall = cpu_seconds(pid) - start_cpu, time.monotonic() - start_wall
            return 100.0 * used / wall
        finally:
            session.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--scales", default="1,1.5,2")
    parser.add_argument("--rounds", type=int, default=1,
                        help="measurements with and without the window, taken in turn, averaged")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    host = os.path.join(build, "tools", "host", "marovane-host")
    bundle = os.path.join(build, "Marovane_artefacts", "Release", "VST3", "Marovane.vst3")
    work = tempfile.mkdtemp(prefix="marovane-idle-states-")
    try:
        long_state = os.path.join(work, "long.xml")
        long_project(long_state)
        projects = [("demo", os.path.join(REPO, "examples", "demo-project.xml")), ("64 chords", long_state)]
        with open(os.path.join(work, "host.log"), "w", encoding="utf-8") as log:
            print("load average: %s" % open("/proc/loadavg", encoding="ascii").read().split()[0])
            print("%-10s %5s %12s %12s %12s" % ("project", "scale", "window %", "no window %", "difference"))
            for name, state in projects:
                for scale in (float(s) for s in args.scales.split(",")):
                    with_window, without = [], []
                    for _ in range(args.rounds):
                        without.append(measure(host, bundle, state, scale, False, args.seconds, args.settle, log))
                        with_window.append(measure(host, bundle, state, scale, True, args.seconds, args.settle, log))
                    a, b = sum(with_window) / len(with_window), sum(without) / len(without)
                    print("%-10s %5.2g %12.2f %12.2f %12.2f" % (name, scale, a, b, a - b), flush=True)
            print("load average: %s" % open("/proc/loadavg", encoding="ascii").read().split()[0])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
