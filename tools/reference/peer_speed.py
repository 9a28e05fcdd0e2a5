#!/usr/bin/env python3
"""Times orvane-cli transcribe against faster-whisper (int8, 2 threads, greedy, temperature 0,
no VAD, the same language) on one long speech file, alternating the two engines, at the
machine's own instruction set and capped at AVX2, and writes the medians and word error rates
as Markdown.

    peer_speed.py make-file OUT.wav OUT.txt --minutes M
    peer_speed.py subtitles --orvane-cli PATH --orvane-model DIR --name NAME --audio FILE.wav --out LINE.md
    peer_speed.py run --orvane-cli PATH --orvane-model DIR --ct2-model DIR --name NAME
                      --audio FILE.wav --words FILE.txt --repeats N --out SECTION.md
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

from real_compare import edits, normalise, sh

# Sentences of everyday English, spoken in turn with pauses of 0.6 to 2.2 s between them.
SENTENCES = [
    "The weather is cold and windy today.",
    "Please open the window before you leave the room.",
    "My brother reads a new book every week.",
    "We will meet at the station after lunch.",
    "The train to the city leaves at half past seven.",
    "She bought fresh bread and a bottle of milk.",
    "Our neighbours have a small garden with roses.",
    "Turn left at the bridge and walk to the end of the road.",
    "The children played football in the park all afternoon.",
    "I forgot my umbrella at the office yesterday.",
    "Can you send me the report by Friday morning?",
    "The museum is closed on Mondays and public holidays.",
    "He drinks a cup of tea before he goes to bed.",
    "The meeting was moved to the large room upstairs.",
    "Dinner will be ready in about twenty minutes.",
    "The library has a quiet room for reading.",
    "My phone battery is almost empty again.",
    "We watched an old film on television last night.",
    "The shop on the corner sells fruit and vegetables.",
    "Remember to lock the door when you go out.",
]
PAUSES = [0.6, 1.4, 0.9, 2.2, 1.1, 1.7]

# What the cap means for each engine: oneDNN's switch for orvane (its own kernels honour it too),
# and the switches of the libraries the peer is built on.
CAPS = {
    "native": ({}, {}),
    "avx2": ({"ONEDNN_MAX_CPU_ISA": "AVX2"},
             {"MKL_ENABLE_INSTRUCTIONS": "AVX2", "ONEDNN_MAX_CPU_ISA": "AVX2", "CT2_FORCE_CPU_ISA": "AVX2"}),
}

PEER = """
import sys
from faster_whisper import WhisperModel
model = WhisperModel(sys.argv[1], device="cpu", compute_type="int8", cpu_threads=2)
segments, _ = model.transcribe(sys.argv[2], language="en", beam_size=1, temperature=0.0,
                               vad_filter=False, condition_on_previous_text=False)
print(" ".join(s.text.strip() for s in segments))
"""


def audible_bounds(path):
    """Seconds from the start of a 16-bit WAV file to its first and last audible sample."""
    with wave.open(path) as f:
        rate = f.getframerate()
        samples = np.frombuffer(f.readframes(f.getnframes()), dtype=np.int16)
    loud = np.flatnonzero(np.abs(samples) > 0.01 * 32768)
    return loud[0] / rate, (loud[-1] + 1) / rate


def make_file(out_wav, out_words, minutes):
    """Writes the speech file, its words, and beside them (OUT.wav.json) where each sentence
    is heard."""
    with tempfile.TemporaryDirectory() as work:
        parts, words, heard, total, i = [], [], [], 0.0, 0
        while total < minutes * 60:
            sentence = SENTENCES[i % len(SENTENCES)]
            speech = os.path.join(work, f"s{i}.wav")
            sh("espeak-ng", "-v", "en", "-w", os.path.join(work, "raw.wav"), sentence)
            sh("sox", os.path.join(work, "raw.wav"), "-r", "16000", "-c", "1", "-b", "16", speech,
               "pad", "0", str(PAUSES[i % len(PAUSES)]))
            start, end = audible_bounds(speech)
            heard.append({"start": total + start, "end": total + end})
            total += float(subprocess.run(["soxi", "-D", speech], check=True, capture_output=True,
                                          text=True).stdout)
            parts.append(speech)
            words.append(sentence)
            i += 1
        sh("sox", *parts, out_wav)
    with open(out_words, "w", encoding="utf-8") as f:
        f.write(" ".join(words) + "\n")
    with open(out_wav + ".json", "w", encoding="utf-8") as f:
        json.dump(heard, f)


def srt_times(text):
    stamp = r"(\d+):(\d+):(\d+),(\d+)"
    seconds = lambda h, m, s, ms: int(h) * 3600 + int(m) * 60 + int(s) + int(ms) / 1000
    return [(seconds(*m.groups()[:4]), seconds(*m.groups()[4:]))
            for m in re.finditer(stamp + r" --> " + stamp, text)]


def subtitles(args):
    """How far orvane-cli's subtitle cues lie from the sentences they hold: each cue is set
    against the sentence it overlaps most."""
    with open(args.audio + ".json", encoding="utf-8") as f:
        heard = json.load(f)
    _, srt = timed([args.orvane_cli, "transcribe", "--model", args.orvane_model, "--language", "en",
                    "--format", "srt", args.audio], {})
    starts, ends = [], []
    for start, end in srt_times(srt):
        sentence = max(heard, key=lambda h: min(end, h["end"]) - max(start, h["start"]))
        starts.append(abs(start - sentence["start"]))
        ends.append(abs(end - sentence["end"]))
    worst = max(starts + ends)
    line = (f"{args.name} subtitles: {len(starts)} cues for {len(heard)} sentences; cue edges off the "
            f"speech by median {statistics.median(starts + ends):.2f} s, at most {worst:.2f} s; "
            f"{sum(d <= 0.3 for d in starts + ends)} of {2 * len(starts)} edges within 0.3 s")
    print(line, flush=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(line + "\n")


def timed(command, env):
    start = time.monotonic()
    done = subprocess.run(command, env={**os.environ, **env}, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} failed: {done.stderr[-2000:]}")
    return seconds, done.stdout


def wer(reference, hypothesis):
    ref = normalise(reference)
    return 100.0 * edits(ref, normalise(hypothesis)) / max(1, len(ref))


def run(args):
    with open(args.words, encoding="utf-8") as f:
        reference = f.read()
    audio_seconds = float(subprocess.run(["soxi", "-D", args.audio], check=True, capture_output=True,
                                         text=True).stdout)
    rows, lines = [], []
    for cap, (orvane_env, peer_env) in CAPS.items():
        ours, theirs = [], []
        our_text = their_text = ""
        for _ in range(args.repeats):
            seconds, our_text = timed([args.orvane_cli, "transcribe", "--model", args.orvane_model,
                                       "--language", "en", args.audio], orvane_env)
            ours.append(seconds)
            seconds, their_text = timed([sys.executable, "-c", PEER, args.ct2_model, args.audio], peer_env)
            theirs.append(seconds)
        mine, peer = statistics.median(ours), statistics.median(theirs)
        rows.append(f"| {args.name} | {cap} | {mine:.1f} s ({', '.join(f'{t:.1f}' for t in ours)}) | "
                    f"{peer:.1f} s ({', '.join(f'{t:.1f}' for t in theirs)}) | {mine / peer:.2f} | "
                    f"{wer(reference, our_text):.1f}% | {wer(reference, their_text):.1f}% |")
        lines.append(f"{args.name} {cap}: orvane {mine:.1f} s, faster-whisper int8 {peer:.1f} s, "
                     f"ratio {mine / peer:.2f}, WER orvane {wer(reference, our_text):.1f}% "
                     f"peer {wer(reference, their_text):.1f}%")
        print(lines[-1], flush=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(f"## {args.name}: {audio_seconds / 60:.1f} minutes of speech, median of {args.repeats}\n\n")
        f.write("| model | instruction set | orvane-cli | faster-whisper int8 | ratio | WER orvane | WER peer |\n")
        f.write("|---|---|---|---|---|---|---|\n")
        f.write("\n".join(rows) + "\n\n")
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    make = sub.add_parser("make-file")
    make.add_argument("wav")
    make.add_argument("words")
    make.add_argument("--minutes", type=float, default=10)
    go = sub.add_parser("run")
    for name in ("--orvane-cli", "--orvane-model", "--ct2-model", "--name", "--audio", "--words", "--out"):
        go.add_argument(name, required=True)
    go.add_argument("--repeats", type=int, default=3)
    cues = sub.add_parser("subtitles")
    for name in ("--orvane-cli", "--orvane-model", "--name", "--audio", "--out"):
        cues.add_argument(name, required=True)
    args = parser.parse_args()
    if args.command == "make-file":
        make_file(args.wav, args.words, args.minutes)
    elif args.command == "subtitles":
        subtitles(args)
    else:
        run(args)


if __name__ == "__main__":
    main()
