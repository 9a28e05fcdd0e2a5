#!/usr/bin/env python3
"""Transcribes the same clips with orvane-cli, faster-whisper and a reference (the reference front
end with ctranslate2, through orvane's steps around the model) on one trained Whisper model
and writes the per-clip texts, word error rates and times as Markdown.

    real_compare.py clips CLIP_DIR
    real_compare.py list CLIP_DIR
    real_compare.py run --name NAME --orvane-cli PATH --orvane-model DIR --ct2-model DIR
                        --clips CLIP_DIR --out SECTION.md --summary SUMMARY.txt
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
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
    """One process for every clip of a language, as a user would run it; returns texts, the
    times of the segments with text, seconds and the languages orvane-cli refuses."""
    texts, spans, seconds, refused = {}, {}, 0.0, set()
    for language in dict.fromkeys(c["language"] for c in clips):
        files = [c["file"] for c in clips if c["language"] == language]
        with tempfile.TemporaryDirectory() as folder:
            start = time.monotonic()
            done = subprocess.run([cli, "transcribe", "--model", model, "--language", language,
                                   "--format", "json", "-o", folder, *files], capture_output=True, text=True)
            if done.returncode == 2 and "unknown language" in done.stderr:
                refused.add(language)
                continue
            if done.returncode != 0:
                raise SystemExit(f"orvane-cli failed on {language}: {done.stderr}")
            seconds += time.monotonic() - start
            print(f"orvane {language}: {time.monotonic() - start:.1f} s", flush=True)
            for c in clips:
                if c["language"] != language:
                    continue
                with open(os.path.join(folder, c["name"] + ".json"), encoding="utf-8") as f:
                    segments = json.load(f)["segments"]
                texts[c["name"]] = " ".join(s["text"] for s in segments)
                spans[c["name"]] = [(s["start"], s["end"]) for s in segments]
    return texts, spans, seconds, refused


def run_reference(model, clips, timed_languages):
    """The reference front end with ctranslate2 through orvane's steps around the model: texts,
    times of the segments with text, each window's verdict, and the seconds spent on the
    languages both engines ran."""
    from reference_whisper import ReferenceWhisper
    texts, spans, verdicts, seconds = {}, {}, {}, 0.0
    for language in dict.fromkeys(c["language"] for c in clips):
        start = time.monotonic()
        engine = ReferenceWhisper(model, threads=2)
        for c in clips:
            if c["language"] != language:
                continue
            text, cuts, verdicts[c["name"]] = engine.transcribe(c["file"], language)
            texts[c["name"]] = text
            spans[c["name"]] = [(round(a / 16000, 3), round(b / 16000, 3)) for a, b in cuts]
        if language in timed_languages:
            seconds += time.monotonic() - start
        print(f"reference {language}: {time.monotonic() - start:.1f} s", flush=True)
        del engine
    return texts, spans, verdicts, seconds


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


def tally(clips, ours, peer):
    """Identical clips, inter-engine edits over the peer's words, and both engines' edits over
    the known words, on clips with known words."""
    t = {"identical": 0, "inter": 0, "inter_words": 0, "ours": 0, "peer": 0, "words": 0}
    for c in clips:
        o, p = normalise(ours.get(c["name"], "")), normalise(peer.get(c["name"], ""))
        t["identical"] += o == p
        if c["kind"] == "non-speech":
            continue
        # Over clips with known words only: one hallucinated loop would outweigh them all.
        reference = normalise(c["words"])
        t["inter"] += edits(p, o)
        t["inter_words"] += len(p)
        t["ours"] += edits(reference, o)
        t["peer"] += edits(reference, p)
        t["words"] += len(reference)
    return t


def summary_line(label, peer_name, t, count, ratio):
    return (f"{label}: {t['identical']}/{count} clips identical, inter-engine WER "
            f"{100 * t['inter'] / max(1, t['inter_words']):.1f}%, WER orvane "
            f"{100 * t['ours'] / t['words']:.1f}% {peer_name} {100 * t['peer'] / t['words']:.1f}%, "
            f"time ratio {ratio:.2f}")


def word_error(reference, hypothesis):
    return f"{100 * edits(normalise(reference), normalise(hypothesis)) / len(normalise(reference)):.0f}%"


def inter_engine(c, ours, peer):
    o, p = normalise(ours.get(c["name"], "")), normalise(peer.get(c["name"], ""))
    if c["kind"] == "non-speech":
        return f"{len(o)} / {len(p)} words"
    return f"{100 * edits(p, o) / len(p):.0f}%" if p else f"{edits(p, o)} words"


def compare(args):
    with open(os.path.join(args.clips, "clips.json"), encoding="utf-8") as f:
        clips = json.load(f)
    ours, our_spans, ours_seconds, refused = run_orvane(args.orvane_cli, args.orvane_model, clips)
    both = {c["language"] for c in clips} - refused
    peer, peer_seconds = run_faster_whisper(args.ct2_model, clips, both)
    mirror, mirror_spans, verdicts, mirror_seconds = run_reference(args.ct2_model, clips, both)
    compared = [c for c in clips if c["language"] in both]

    out = [f"## {args.name}", "",
           f"orvane-cli (this checkout's build) on Whisper {args.name} converted by ct2_to_safetensors.py; "
           f"faster-whisper and the reference on the CTranslate2 model.bin it was converted from.", "",
           "| clip | lang | known words | orvane | faster-whisper | reference front end + ctranslate2 "
           "| WER orvane | WER f-w | WER ref | orvane vs f-w (words orvane / f-w without speech) "
           "| orvane vs ref (words orvane / ref) | orvane's windows |",
           "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"]
    for c in clips:
        name = c["name"]
        windows = ", ".join(verdicts[name])
        if c["language"] in refused:
            out.append(f"| {name} | {c['language']} | {cell(c['words'])} | (refused: orvane-cli has no such language) "
                       f"| {cell(peer.get(name))} | {cell(mirror.get(name))} | – | {word_error(c['words'], peer.get(name, ''))} "
                       f"| {word_error(c['words'], mirror.get(name, ''))} | – | – | – |")
            continue
        speech = c["kind"] != "non-speech"
        errors = [word_error(c["words"], texts.get(name, "")) if speech else "–" for texts in (ours, peer, mirror)]
        out.append(f"| {name} | {c['language']} | {cell(c['words'])} | {cell(ours.get(name))} | {cell(peer.get(name))} "
                   f"| {cell(mirror.get(name))} | {' | '.join(errors)} | {inter_engine(c, ours, peer)} "
                   f"| {inter_engine(c, ours, mirror)} | {windows} |")

    differing = [c for c in compared if normalise(ours.get(c["name"], "")) != normalise(mirror.get(c["name"], ""))]
    sampled = [c["name"] for c in differing if any(v.startswith("fallback") for v in verdicts[c["name"]])]
    greedy = [c["name"] for c in differing if c["name"] not in sampled]
    cut_apart = [c["name"] for c in compared
                 if len(our_spans[c["name"]]) != len(mirror_spans[c["name"]])
                 or any(abs(a - b) > 0.0011 for x, y in zip(our_spans[c["name"]], mirror_spans[c["name"]])
                        for a, b in zip(x, y))]
    out += ["", "The reference column runs orvane-cli's steps around the model in Python (orvane_mirror.py: "
                "the utterance segmenter, 0.5 s of silence on each side, 30 s windows, the audibility gate, "
                "the silence rule, the transcript sanitiser), so it decodes the very samples orvane decodes. "
                "*orvane's windows* applies orvane's fallback rules to the reference's greedy attempt of each "
                "window: *greedy* means orvane keeps its greedy text there; "
                "*fallback* means orvane decodes it again at higher temperatures and keeps the likeliest attempt, which may be a sample. "
                "orvane encodes each segment over its own length (whole seconds, at least 10 s), while the "
                "reference's front end pads every window to 30 s, so a greedy window can differ by that "
                "context as well as by numerics.", "",
            "Segments: " + (f"the mirror cut differently from orvane-cli on {', '.join(cut_apart)}."
                             if cut_apart else "the mirror cut the same segments as orvane-cli on every clip "
                                               "(start and end of each segment with text, to the millisecond)."), "",
            f"orvane and the reference differ on {len(differing)} of {len(compared)} clips: "
            f"{len(sampled)} where orvane fell back to sampling ({', '.join(sampled) or 'none'}), "
            f"{len(greedy)} on greedy windows ({', '.join(greedy) or 'none'}).", "",
            "Invented text (clips without speech, and the 25 s of silence after a sentence):", ""]
    for c in clips:
        if c["kind"] == "speech":
            continue
        known = set(normalise(c["words"]))
        for engine, texts in (("orvane", ours), ("faster-whisper", peer), ("reference", mirror)):
            extra = [w for w in normalise(texts.get(c["name"], "")) if w not in known]
            out.append(f"- {c['name']}, {engine}: " + (f"invented \"{' '.join(extra)}\"" if extra else "nothing invented"))
    if refused:
        out += ["", f"orvane-cli refuses {', '.join(sorted(refused))} (\"unknown language\"): those clips ran on "
                    "faster-whisper and the reference only and are left out of the summary and the times.", ""]
    out += ["", f"Times, all engines on the same {len(compared)} clips, model loading included: orvane {ours_seconds:.1f} s "
                f"({len(both)} processes, one per language), faster-whisper {peer_seconds:.1f} s "
                f"(one process, the model loaded once per language; {os.cpu_count()} threads), reference "
                f"{mirror_seconds:.1f} s (likewise; 2 threads); ratio orvane / faster-whisper "
                f"{ours_seconds / peer_seconds:.2f}, orvane / reference {ours_seconds / mirror_seconds:.2f}.", ""]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    summary = [summary_line(args.name, "faster-whisper", tally(compared, ours, peer), len(compared),
                            ours_seconds / peer_seconds),
               summary_line(f"{args.name}, reference front end", "reference", tally(compared, ours, mirror),
                            len(compared), ours_seconds / mirror_seconds)]
    with open(args.summary, "w", encoding="utf-8") as f:
        f.write("\n".join(summary) + "\n")
    print("\n".join(summary))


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
