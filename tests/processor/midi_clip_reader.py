#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads MIDI clip files with mido and prints what a standard reader sees.

Usage: midi_clip_reader.py FILE...
Prints one JSON object per file, one per line:
  {"file": ..., "type": 1, "ticks_per_beat": 128, "tracks": [
      {"notes": [[channel 1..16, note, on tick, off tick, velocity, off velocity], ...],
       "restruck": [[channel 1..16, note, tick], ...],
       "other": ["end_of_track", ...],
       "end": tick of the last message}]}
Notes are listed in the order of their note-ons; the off velocity is -1 when
a note ended with a note-on of velocity 0 instead of a note-off. "restruck" lists
the note-ons, in file order, that come while the same note still sounds (a
synthesizer restarts the note there and ends it at the first note-off that
follows, so a later note-off finds nothing to end). Exit status 77 when mido is
missing (the caller skips), 1 when a file cannot be read.
"""

import json
import sys

try:
    import mido
except ImportError:
    sys.exit(77)


def read_track(track):
    notes, restruck, other, sounding = [], [], [], {}
    tick = 0
    for message in track:
        tick += message.time
        if message.type == "note_on" and message.velocity > 0:
            key = (message.channel, message.note)
            if sounding.get(key):
                restruck.append([message.channel + 1, message.note, tick])
            sounding.setdefault(key, []).append(len(notes))
            notes.append([message.channel + 1, message.note, tick, None, message.velocity, None])
        elif message.type == "note_off" or message.type == "note_on":
            key = (message.channel, message.note)
            if not sounding.get(key):
                raise ValueError("note-off without note-on: %s at %d" % (message, tick))
            note = notes[sounding[key].pop(0)]
            note[3] = tick
            note[5] = message.velocity if message.type == "note_off" else -1
        else:
            other.append(message.type)
    if any(note[3] is None for note in notes):
        raise ValueError("note without note-off")
    return {"notes": notes, "restruck": restruck, "other": other, "end": tick}


def main(paths):
    for path in paths:
        midi = mido.MidiFile(path)
        print(json.dumps({
            "file": path,
            "type": midi.type,
            "ticks_per_beat": midi.ticks_per_beat,
            "tracks": [read_track(track) for track in midi.tracks],
        }))


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Exception as error:  # a file a standard reader rejects
        print("error: %s" % error, file=sys.stderr)
        sys.exit(1)
