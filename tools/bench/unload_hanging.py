# SPDX-License-Identifier: GPL-3.0-or-later
"""How long the host waits for the plug-in to unload while its update check
hangs: the plug-in loaded from its bundle by the headless host (tools/host
--serve), its web host pointed at a local server that takes the request and
never answers, then unloaded. Reported: the unload times the host prints
("unload: N ms"), median, minimum and maximum over --runs processes. A user
closing a project meets this wait; the request is cancelled, never waited
out (its time-out is 10 s).

    python3 tools/bench/unload_hanging.py --build build [--runs 10] [--serve 3]
                                          [--project examples/demo-project.xml]

Each run has a home of its own (HOME points at a temporary folder).
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(REPO / "tests" / "host"))
from mcp_bridge_scenario import SilentServer, unload_ms  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--project", default="examples/demo-project.xml")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--serve", type=int, default=3)
    args = parser.parse_args()

    build = (REPO / args.build).resolve()
    host = build / "tools" / "host" / "marovane-host"
    bundle = build / "Marovane_artefacts" / "Release" / "VST3" / "Marovane.vst3"

    times = []
    for run in range(args.runs):
        server = SilentServer()
        home = pathlib.Path(tempfile.mkdtemp(prefix="marovane-unload-hanging-"))
        try:
            settings = home / ".config" / "TULVEX" / "Marovane" / "settings.json"
            settings.parent.mkdir(parents=True)
            settings.write_text(json.dumps({"schema": 1, "endpoints": {"web_host": "http://127.0.0.1:%d" % server.port}}))
            done = subprocess.run([str(host), "--load-xml", args.project, "--serve", str(args.serve), str(bundle)],
                                  cwd=REPO, env=dict(os.environ, HOME=str(home)), stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=args.serve + 120)
            if done.returncode != 0:
                print("FAIL run %d: the host ended with %d" % (run, done.returncode))
                return 1
            if not any("/api/updates/marovane.json" in r for r in server.requests()):
                print("FAIL run %d: the update check never reached the server (serve longer)" % run)
                return 1
            times.append(unload_ms(done.stdout.splitlines()))
        finally:
            server.close()
            shutil.rmtree(home, ignore_errors=True)

    print("unload with a hanging update check: median %d ms, min %d ms, max %d ms over %d runs"
          % (statistics.median(times), min(times), max(times), len(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
