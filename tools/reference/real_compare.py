#!/usr/bin/env python3
"""Transcribes the same clips with orvane-cli and faster-whisper on one trained Whisper model
and writes the per-clip texts, word error rates and times as Markdown.

    real_compare.py clips CLIP_DIR
    real_compare.py list CLIP_DIR
    real_compare.py run --name NAME --orvane-cli PATH --orvane-model DIR --ct2-model DIR
                        --clips CLIP_DIR --out SECTION.md --summary SUMMARY.txt
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
import unicodedata

# Each ALSA test sound says its channel's name.
ALSA_DIR = "/usr/share/sounds/alsa"
ALSA_CLIPS = ["Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left",
              "Rear_Right", "Side_Left", "Side_Right"]

SENTENCES = {
    "en": ["The weather is cold and windy today.",
           "Please open the window before you leave the room.",
           "My brother reads a new book every week.",
           "We will meet at the station after lunch."],
    "es": ["El perro duerme en la casa.",
           "Mañana vamos a comprar pan y leche.",
           "La ciudad es muy bonita en primavera.",
           "Mi hermana trabaja en un hospital grande."],
    "fr": ["Le chat dort sur la chaise.",
           "Nous allons au marché demain matin.",
           "Il fait très beau aujourd'hui.",
           "Ma mère prépare le dîner ce soir."],
    "it": ["Il gatto dorme sul divano.",
           "Domani andiamo al mare con gli amici.",
           "Questa sera mangiamo la pizza a casa.",
           "Mio fratello studia medicina a Roma."],
    "de": ["Der Hund spielt im Garten.",
           "Wir fahren morgen mit dem Zug nach Berlin.",
           "Das Wetter ist heute sehr schön.",
           "Meine Schwester trinkt gern Kaffee."],
}
TRAILING_SILENCE = ("en", "Please close the door when you go out.")


def sh(*command):
    # sox dithers when it writes 16 bits, with fresh noise each time: -D keeps clips identical
    # from run to run and the silence digital.
    if command[0] == "sox":
        command = ("sox", "-D", *command[1:])
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_clips(folder):
    """Writes 16 kHz mono clips and clips.json: name, file, language, known words, source."""
    os.makedirs(folder, exist_ok=True)
    clips = []

    def add(name, language, words, source, kind="speech"):
        clips.append({"name": name, "file": os.path.join(folder, name + ".wav"),
                      "language": language, "words": words, "source": source, "kind": kind})

    for name in ALSA_CLIPS:
        sh("sox", f"{ALSA_DIR}/{name}.wav", "-r", "16000", "-c", "1", "-b", "16",
           os.path.join(folder, f"alsa-{name}.wav"))
        add(f"alsa-{name}", "en", name.replace("_", " "),
            f"alsa-utils {ALSA_DIR}/{name}.wav (GPL-2, Debian alsa-utils copyright)")
    for language, sentences in SENTENCES.items():
        for i, sentence in enumerate(sentences, 1):
            raw = os.path.join(folder, "raw.wav")
            sh("espeak-ng", "-v", language, "-w", raw, sentence)
            sh("sox", raw, "-r", "16000", "-c", "1", "-b", "16", os.path.join(folder, f"espeak-{language}{i}.wav"))
            add(f"espeak-{language}{i}", language, sentence, "espeak-ng, written here (GPL-3+ program; the text is ours)")
    raw = os.path.join(folder, "raw.wav")
    sh("espeak-ng", "-v", TRAILING_SILENCE[0], "-w", raw, TRAILING_SILENCE[1])
    sh("sox", raw, "-r", "16000", "-c", "1", "-b", "16", os.path.join(folder, "speech-then-silence.wav"), "pad", "0", "25")
    add("speech-then-silence", TRAILING_SILENCE[0], TRAILING_SILENCE[1],
        "espeak-ng sentence, then 25 s of digital silence", "speech+silence")
    os.remove(raw)
    sh("sox", "-n", "-r", "16000", "-c", "1", "-b", "16", os.path.join(folder, "silence.wav"), "trim", "0", "30")
    add("silence", "en", "", "sox: 30 s of digital silence", "non-speech")
    sh("sox", "-n", "-r", "16000", "-c", "1", "-b", "16", os.path.join(folder, "pinknoise.wav"),
       "synth", "30", "pinknoise", "vol", "0.03")
    add("pinknoise", "en", "", "sox: 30 s of pink noise at -30 dB (room-like)", "non-speech")
    # No music ships in the installed Debian packages: a synthesised tune of plucked chords.
    notes = ["C4", "E4", "G4", "C5", "A3", "C4", "E4", "A4", "F3", "A3", "C4", "F4", "G3", "B3", "D4", "G4"]
    parts = []
    for i in range(30 * 2):
        part = os.path.join(folder, f"note{i}.wav")
        sh("sox", "-n", "-r", "16000", "-c", "1", "-b", "16", part, "synth", "0.5", "pluck", notes[i % len(notes)],
           "pluck", notes[(i + 2) % len(notes)], "vol", "0.4")
        parts.append(part)
    sh("sox", *parts, os.path.join(folder, "music.wav"))
    for part in parts:
        os.remove(part)
    add("music", "en", "", "sox: 30 s of synthesised plucked chords (no music in the installed packages)", "non-speech")
    with open(os.path.join(folder, "clips.json"), "w", encoding="utf-8") as f:
        json.dump(clips, f, ensure_ascii=False, indent=1)


def normalise(text):
    text = unicodedata.normalize("NFC", text).lower()
    text = "".join(" " if unicodedata.category(c).startswith("P") else c for c in text)
    return text.split()


def edits(reference, hypothesis):
    previous = list(range(len(hypothesis) + 1))
    for i, r in enumerate(reference, 1):
        current = [i]
        for j, h in enumerate(hypothesis, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (r != h)))
        previous = current
    return previous[-1]


def run_orvane(cli, model, clips):
    """One process for every clip of a language, as a user would run it; returns texts, seconds
    and the languages orvane-cli refuses."""
    texts, seconds, refused = {}, 0.0, set()
    for language in dict.fromkeys(c["language"] for c in clips):
        files = [c["file"] for c in clips if c["language"] == language]
        start = time.monotonic()
        done = subprocess.run([cli, "transcribe", "--model", model, "--language", language, *files],
                              capture_output=True, text=True)
        if done.returncode == 2 and "unknown language" in done.stderr:
            refused.add(language)
            continue
        if done.returncode != 0:
            raise SystemExit(f"orvane-cli failed on {language}: {done.stderr}")
        seconds += time.monotonic() - start
        print(f"orvane {language}: {time.monotonic() - start:.1f} s", flush=True)
        current = None
        lines = {}
        for line in done.stdout.splitlines():
            if line.startswith("# ") and line[2:] in files:
                current = line[2:]
                lines[current] = []
            elif current is not None:
                lines[current].append(line.strip())
        if len(files) == 1:
            lines = {files[0]: [l.strip() for l in done.stdout.splitlines()]}
        for c in clips:
            if c["file"] in lines:
                texts[c["name"]] = " ".join(l for l in lines[c["file"]] if l)
    return texts, seconds, refused


def run_faster_whisper(model, clips, timed_languages):
    """Returns texts and the seconds spent on the languages both engines ran."""
    from faster_whisper import WhisperModel
    texts, seconds = {}, 0.0
    # The model is loaded once per language, as orvane-cli is started once per language.
    for language in dict.fromkeys(c["language"] for c in clips):
        start = time.monotonic()
        engine = WhisperModel(model, device="cpu", compute_type="float32", cpu_threads=os.cpu_count())
        for c in clips:
            if c["language"] != language:
                continue
            segments, _ = engine.transcribe(c["file"], language=language, beam_size=1, temperature=0.0,
                                            vad_filter=False, condition_on_previous_text=False,
                                            without_timestamps=True)
            texts[c["name"]] = " ".join(s.text.strip() for s in segments).strip()
        if language in timed_languages:
            seconds += time.monotonic() - start
        del engine
    return texts, seconds


def cell(text):
    return (text or "").replace("|", "\\|") or "(nothing)"


def compare(args):
    with open(os.path.join(args.clips, "clips.json"), encoding="utf-8") as f:
        clips = json.load(f)
    ours, ours_seconds, refused = run_orvane(args.orvane_cli, args.orvane_model, clips)
    both = {c["language"] for c in clips} - refused
    peer, peer_seconds = run_faster_whisper(args.ct2_model, clips, both)
    compared = [c for c in clips if c["language"] in both]

    rows, identical = [], 0
    totals = {"words": 0, "ours": 0, "peer": 0, "inter_words": 0, "inter": 0}
    for c in clips:
        if c["language"] in refused:
            rows.append((c, "–", f"{100 * edits(normalise(c['words']), normalise(peer.get(c['name'], ''))) / len(normalise(c['words'])):.0f}%", "–"))
            continue
        o, p = normalise(ours.get(c["name"], "")), normalise(peer.get(c["name"], ""))
        identical += o == p
        inter = edits(p, o)
        if c["kind"] == "non-speech":
            rows.append((c, "–", "–", f"{len(o)} / {len(p)} words"))
            continue
        # Over clips with known words only: one hallucinated loop would outweigh them all.
        totals["inter"] += inter
        totals["inter_words"] += len(p)
        reference = normalise(c["words"])
        eo, ep = edits(reference, o), edits(reference, p)
        totals["words"] += len(reference)
        totals["ours"] += eo
        totals["peer"] += ep
        rows.append((c, f"{100 * eo / len(reference):.0f}%", f"{100 * ep / len(reference):.0f}%",
                     f"{100 * inter / len(p):.0f}%" if p else f"{inter} words"))

    out = [f"## {args.name}", "",
           f"orvane-cli: `{args.orvane_cli}`, model `{args.orvane_model}` (converted by ct2_to_safetensors.py); "
           f"faster-whisper on the CTranslate2 model.bin it was converted from.", "",
           "| clip | lang | known words | orvane | faster-whisper | WER orvane | WER f-w | inter-engine WER (words orvane / f-w without speech) |",
           "| --- | --- | --- | --- | --- | --- | --- | --- |"]
    for c, wo, wp, inter in rows:
        mine = "(refused: orvane-cli has no such language)" if c["language"] in refused else cell(ours.get(c["name"]))
        out.append(f"| {c['name']} | {c['language']} | {cell(c['words'])} | {mine} | "
                   f"{cell(peer.get(c['name']))} | {wo} | {wp} | {inter} |")
    out += ["", "Invented text (clips without speech, and the 25 s of silence after a sentence):", ""]
    for c in clips:
        if c["kind"] == "speech":
            continue
        known = set(normalise(c["words"]))
        for engine, texts in (("orvane", ours), ("faster-whisper", peer)):
            extra = [w for w in normalise(texts.get(c["name"], "")) if w not in known]
            out.append(f"- {c['name']}, {engine}: " + (f"invented \"{' '.join(extra)}\"" if extra else "nothing invented"))
    if refused:
        out += ["", f"orvane-cli refuses {', '.join(sorted(refused))} (\"unknown language\"): those clips ran on "
                    "faster-whisper only and are left out of the summary and the times.", ""]
    out += ["", f"Times, both engines on the same {len(compared)} clips, model loading included: orvane {ours_seconds:.1f} s "
                f"({len(both)} processes, one per language), faster-whisper {peer_seconds:.1f} s "
                f"(one process, the model loaded once per language); ratio orvane / faster-whisper {ours_seconds / peer_seconds:.2f}.", ""]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    summary = (f"{args.name}: {identical}/{len(compared)} clips identical, inter-engine WER "
               f"{100 * totals['inter'] / max(1, totals['inter_words']):.1f}%, WER orvane "
               f"{100 * totals['ours'] / totals['words']:.1f}% faster-whisper {100 * totals['peer'] / totals['words']:.1f}%, "
               f"time ratio {ours_seconds / peer_seconds:.2f}")
    with open(args.summary, "w", encoding="utf-8") as f:
        f.write(summary + "\n")
    print(summary)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    clips = sub.add_parser("clips")
    clips.add_argument("folder")
    listing = sub.add_parser("list")
    listing.add_argument("folder")
    run = sub.add_parser("run")
    for option in ("name", "orvane-cli", "orvane-model", "ct2-model", "clips", "out", "summary"):
        run.add_argument("--" + option, required=True)
    args = parser.parse_args()
    if args.command == "clips":
        make_clips(args.folder)
    elif args.command == "list":
        with open(os.path.join(args.folder, "clips.json"), encoding="utf-8") as f:
            for c in json.load(f):
                print(f"- {c['name']} ({c['language']}): {c['source']}")
    else:
        compare(args)


if __name__ == "__main__":
    sys.exit(main())
