# SPDX-License-Identifier: GPL-3.0-or-later
"""How long an outside MCP tool waits for an answer behind a backlog of
requests: the plug-in loaded from its bundle by the headless host
(tools/host --serve), 3,000 junk request files (text that is not JSON, each
answered with an error) dropped into its requests folder at once, then one
get_json whose name sorts after them all, as a tool's request that arrives
behind a flood. Reported: the seconds from the get_json's rename into the
folder until its answer is there (and from the first junk file), and how
many junk requests were still waiting at that moment (or when --timeout ran
out).

    python3 tools/bench/mcp_backlog.py --build build [--junk 3000] [--timeout 60]
                                       [--project examples/demo-project.xml]

Each run has a home of its own (HOME points at a temporary folder) and points
the plug-in's web services at a closed local port.
"""

import argparse
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(REPO / "tests" / "host"))
from mcp_bridge_scenario import Failure, read_json, wait_for  # noqa: E402


def closed_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_or_none(predicate, timeout):
    try:
        return wait_for(predicate, timeout, "")
    except Failure:
        return None


def drop(requests, name, text):
    """Written beside the folder's files under another name, then renamed in, as a tool does."""
    staged = requests / (name + ".part")
    staged.write_text(text, encoding="utf-8")
    os.replace(staged, requests / (name + ".json"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--project", default="examples/demo-project.xml")
    parser.add_argument("--junk", type=int, default=3000)
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()

    build = (REPO / args.build).resolve()
    host = build / "tools" / "host" / "marovane-host"
    bundle = build / "Marovane_artefacts" / "Release" / "VST3" / "Marovane.vst3"
    home = pathlib.Path(tempfile.mkdtemp(prefix="marovane-mcp-backlog-"))
    env = dict(os.environ, HOME=str(home))
    settings = home / ".config" / "TULVEX" / "Marovane" / "settings.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"schema": 1, "endpoints": {"web_host": "http://127.0.0.1:%d" % closed_port()}}))
    root = home / ".config" / "TULVEX" / "MCP" / "bridge" / "v1" / "instances"

    serve = int(args.timeout) + 30
    process = subprocess.Popen([str(host), "--load-xml", args.project, "--serve", str(serve), str(bundle)],
                               cwd=REPO, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        def started():
            folders = [f for f in root.iterdir() if (f / "presence.json").is_file()] if root.is_dir() else []
            return folders[0] if len(folders) == 1 else None

        folder = wait_or_none(started, 60)
        if folder is None:
            print("FAIL the plug-in published no presence")
            return 1
        requests, responses = folder / "requests", folder / "responses"

        first = time.monotonic()
        for i in range(args.junk):
            drop(requests, "junk-%05d" % i, "junk")

        now_ms = int(time.time() * 1000)
        request = {"format": "tulvex-mcp-request", "version": 1, "requestId": "zz-get",
                   "instanceId": folder.name, "operation": "get_json",
                   "createdAtMs": now_ms, "expiresAtMs": now_ms + int(args.timeout * 1000) + 60000}
        drop(requests, "zz-get", json.dumps(request))
        start = time.monotonic()
        answer = wait_or_none(lambda: read_json(responses / "zz-get.json"), args.timeout)
        seconds = time.monotonic() - start
        since_first = time.monotonic() - first
        waiting = sum(1 for f in requests.iterdir() if f.name.startswith("junk-"))

        if answer is None:
            print("get_json behind %d junk requests: not answered within %.0f s (%d junk still waiting)"
                  % (args.junk, args.timeout, waiting))
            return 1
        print("get_json behind %d junk requests: answered after %.2f s (%.2f s after the first junk; ok %s, "
              "%d junk still waiting)" % (args.junk, seconds, since_first, answer.get("ok"), waiting))
        return 0
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
