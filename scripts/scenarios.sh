#!/usr/bin/env bash
# Runs the window scenarios (tools/scenarios) under a virtual X display: the
# plug-in's editor from the built bundle in a real window, driven with
# xdotool. Arguments go to tools/scenarios/run.py (--list, --only, --repeat).
# Pictures: build/shots/<scenario>/, index page build/shots/index.html.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's own Python, where scripts/setup.sh installs mido; another python3
# may come first on the PATH.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
exec xvfb-run -a -s "-screen 0 1280x1400x24" "$python" tools/scenarios/run.py "$@"
