"""What orvane-cli transcribe does around the model, in Python: the utterance segmenter, the
silence padding and 30 s windows, the audibility gate, the fallback and silence rules, and the
transcript sanitiser. A reference engine fed through these sees the very samples orvane's model
sees, so the texts differ only where the numerics (or orvane's sampling) do.

Mirrors SpeechSegmenter, AudioFileTranscriber, WhisperEngine, WhisperModel, WindowAudibility,
WhisperWindowDecoder and TranscriptSanitizer; change them together.
"""
import re
import wave
import zlib

import numpy as np

RATE = 16000
WINDOW = 30 * RATE
PADDING = 8000  # WhisperEngine::paddingSamples, on each side of a segment


def read_wav(path):
    """16-bit mono samples as floats, as FFmpeg's converter scales them (x / 32768)."""
    with wave.open(path) as f:
        if f.getnchannels() != 1 or f.getsampwidth() != 2 or f.getframerate() != RATE:
            raise SystemExit(f"{path}: expected 16 kHz 16-bit mono")
        data = f.readframes(f.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float32) / np.float32(32768)


def _decibels(frame):
    # float32 and summed in order, as the C++ loop does: a level a hair off a threshold would
    # move a cut.
    squares = np.where(np.isfinite(frame), frame * frame, np.float32(0))
    total = np.cumsum(squares, dtype=np.float32)[-1]
    rms = np.sqrt(np.float32(total / np.float32(len(frame))))
    return np.float32(20) * np.log10(max(rms, np.float32(1e-7)))


class Segmenter:
    """SpeechSegmenter with its default configuration; segments() gives (start, end, samples)."""
    FRAME = 320
    PRE_ROLL = 4000
    HANGOVER = 0.65
    MAXIMUM = 24.0
    MINIMUM_SPEECH = 0.3
    MINIMUM_SEGMENT = 1.5
    TRAILING = 0.15

    def __init__(self):
        self.floor = np.float32(-65)
        self.speaking = False
        self.speech = self.silence = 0
        self.pre_roll = np.zeros(0, np.float32)
        self.current = []
        self.current_length = 0
        self.current_start = 0
        self.pending = []
        self.pending_start = 0
        self.position = 0
        self.out = []

    def segments(self, samples):
        whole = len(samples) // self.FRAME * self.FRAME
        for start in range(0, whole, self.FRAME):
            self._frame(samples[start:start + self.FRAME])
        if whole < len(samples):
            last = np.zeros(self.FRAME, np.float32)
            last[:len(samples) - whole] = samples[whole:]
            self._frame(last)
        if self.speaking:
            self._finalize()
        if self.pending:
            held = np.concatenate(self.pending)
            self.out.append((self.pending_start, self.pending_start + len(held), held))
            self.pending = []
        return self.out

    def _frame(self, frame):
        self.position += len(frame)
        level = _decibels(frame)
        voiced = level > max(np.float32(-55), self.floor + np.float32(7))
        if self.speaking:
            self.current.append(frame)
            self.current_length += len(frame)
            if voiced:
                self.speech += 1
                self.silence = 0
            else:
                self.silence += 1
            if self.silence * 0.02 >= self.HANGOVER or self.current_length / RATE >= self.MAXIMUM:
                self._finalize()
            return
        # float32 throughout, as the C++ floor is a float.
        if level < self.floor:
            adapted = np.float32(0.9) * self.floor + np.float32(0.1) * level
        else:
            adapted = np.float32(0.995) * self.floor + np.float32(0.005) * level
        self.floor = np.float32(min(max(adapted, np.float32(-80)), np.float32(-30)))
        self.pre_roll = np.concatenate([self.pre_roll, frame])[-self.PRE_ROLL:]
        if not voiced:
            return
        self.speaking = True
        self.speech, self.silence = 1, 0
        self.current = [self.pre_roll]
        self.current_length = len(self.pre_roll)
        self.current_start = self.position - len(self.pre_roll)
        self.pre_roll = np.zeros(0, np.float32)

    def _finalize(self):
        current = np.concatenate(self.current) if self.current else np.zeros(0, np.float32)
        if self.silence > 0:
            excess = max(0.0, 0.02 * self.silence - self.TRAILING)
            current = current[:len(current) - min(int(RATE * excess), len(current))]
        if 0.02 * self.speech >= self.MINIMUM_SPEECH and len(current) > 0:
            if len(current) < int(self.MINIMUM_SEGMENT * RATE):
                if not self.pending:
                    self.pending_start = self.current_start
                self.pending += [current, np.zeros(int(RATE * self.TRAILING), np.float32)]
            else:
                start = self.pending_start if self.pending else self.current_start
                segment = np.concatenate(self.pending + [current])
                self.out.append((start, self.current_start + len(current), segment))
                self.pending = []
        self.current = []
        self.current_length = 0
        self.speaking = False
        self.speech = self.silence = 0


def file_segments(samples):
    """AudioFileTranscriber: the segmenter's utterances, or the whole file when it finds none."""
    found = Segmenter().segments(samples)
    return found or [(0, len(samples), samples)]


def windows(segment):
    """WhisperEngine: the segment between PADDING zeros on each side, cut into 30 s windows."""
    padded = np.concatenate([np.zeros(PADDING, np.float32), segment, np.zeros(PADDING, np.float32)])
    return [padded[start:start + WINDOW] for start in range(0, len(padded), WINDOW)]


def audible(window):
    """WindowAudibility: some 20 ms frame reaches -70 dBFS."""
    frame = RATE // 50
    for start in range(0, len(window), frame):
        part = window[start:start + frame].astype(np.float64)
        part = np.where(np.isfinite(part), part, 0.0)
        if np.sum(part * part) / len(part) >= 10 ** (-70 / 10):
            return True
    return False


# WhisperEngine's decoding choices that decide between the greedy text and a sampled one.
COMPRESSION_RATIO_THRESHOLD = 2.4
LOG_PROB_THRESHOLD = -1.0
FIRST_TOKEN_LOG_PROB_THRESHOLD = -1.5
NO_SPEECH_THRESHOLD = 0.9


def compression_ratio(text):
    data = text.encode("utf-8")
    return len(data) / len(zlib.compress(data, 6)) if data else 0.0


def judge(text, first_log_prob, average_log_prob, no_speech_prob):
    """What WhisperWindowDecoder makes of a greedy attempt: "greedy" (kept), "silent" (emptied)
    or the reason it resamples at a higher temperature."""
    if no_speech_prob > NO_SPEECH_THRESHOLD and average_log_prob < LOG_PROB_THRESHOLD:
        return "silent"
    reasons = []
    if first_log_prob < FIRST_TOKEN_LOG_PROB_THRESHOLD:
        reasons.append(f"first token {first_log_prob:.2f}")
    if average_log_prob < LOG_PROB_THRESHOLD:
        reasons.append(f"average {average_log_prob:.2f}")
    if compression_ratio(text) > COMPRESSION_RATIO_THRESHOLD:
        reasons.append(f"compression {compression_ratio(text):.1f}")
    return "fallback: " + ", ".join(reasons) if reasons else "greedy"


_LEADING_TAG = re.compile(r"^\s*[\[\(][^\]\)]{0,40}[\]\)]\s*")
_WHITE_SPACE_RUN = re.compile(r"\s{2,}")
_REPEATED_MARK = re.compile(r"([.!?])\1{2,}")
_HALLUCINATIONS = {
    "[blank_audio]", "[music]", "(music)", "[applause]", "(applause)", "[silence]", "(silence)",
    "thank you for watching.", "thanks for watching!", "subscribe to my channel", "please subscribe.",
    "subtitles by the amara.org community", "amara.org", "s\u0103 v\u0103 mul\u021Bumim pentru vizionare!",
    "va multumim pentru vizionare!", "mul\u021Bumim pentru vizionare!", "multumim pentru vizionare!",
    "abona\u021Bi-v\u0103 la canal!", "abonati-va la canal!",
}


def clean(text):
    """TranscriptSanitizer::clean."""
    result = _LEADING_TAG.sub("", text.strip(), count=1)
    if result.lower() in _HALLUCINATIONS:
        return ""
    result = _REPEATED_MARK.sub(r"\1", _WHITE_SPACE_RUN.sub(" ", result))
    return result.strip()
