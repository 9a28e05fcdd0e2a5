"""CTranslate2's Whisper behind the reference front end (transformers' WhisperFeatureExtractor,
the audio padded to 30 s), decoding as orvane does: its prompt, greedy, nothing suppressed, at
most 224 tokens. Fed through orvane_mirror, it sees the samples orvane's model sees."""
import os

import ctranslate2
import numpy as np
import tokenizers
from transformers import WhisperFeatureExtractor

import orvane_mirror

# generate() allows min(max_length / 2, max_length - prompt) new tokens: 224, orvane's
# sampleLength (and below its 448 positions less the prompt).
MAX_LENGTH = 448
END_OF_TEXT = "<|endoftext|>"


class ReferenceWhisper:
    def __init__(self, ct2_model, threads=2):
        self.model = ctranslate2.models.Whisper(ct2_model, device="cpu", compute_type="float32",
                                                intra_threads=threads)
        self.extractor = WhisperFeatureExtractor(feature_size=self.model.n_mels)
        self.tokenizer = tokenizers.Tokenizer.from_file(os.path.join(ct2_model, "tokenizer.json"))
        self.end_of_text = self.tokenizer.token_to_id(END_OF_TEXT)

    def features(self, window):
        """(1, mels, 3000) log-mel of the window padded with zeros to 30 s."""
        return self.extractor(window, sampling_rate=orvane_mirror.RATE, return_tensors="np").input_features

    def decode(self, window, language):
        """Greedy text of one window and what orvane's rules make of that attempt."""
        prompt = ["<|startoftranscript|>", f"<|{language}|>", "<|transcribe|>", "<|notimestamps|>"]
        features = ctranslate2.StorageView.from_array(np.ascontiguousarray(self.features(window)))
        result = self.model.generate(features, [prompt], beam_size=1, max_length=MAX_LENGTH,
                                     return_logits_vocab=True, return_no_speech_prob=True,
                                     suppress_blank=False, suppress_tokens=[])[0]
        tokens = list(result.sequences_ids[0])
        steps = result.logits[0]
        # The last step chose end of text unless the length ran out; orvane counts it too.
        chosen = tokens + [self.end_of_text] * (len(steps) - len(tokens))
        log_probs = []
        for token, logits in zip(chosen, steps):
            row = np.asarray(logits, dtype=np.float64)
            top = row.max()
            log_probs.append(row[token] - top - np.log(np.sum(np.exp(row - top))))
        text = self.tokenizer.decode(tokens, skip_special_tokens=True)
        verdict = orvane_mirror.judge(text, log_probs[0], sum(log_probs) / (len(tokens) + 1),
                                      result.no_speech_prob)
        return ("" if verdict == "silent" else text), verdict

    def transcribe(self, path, language):
        """orvane-cli's text for the file, the spans of the segments with text (samples) and the
        verdict of each window."""
        texts, spans, verdicts = [], [], []
        samples = orvane_mirror.read_wav(path)
        for start, end, segment in orvane_mirror.file_segments(samples):
            parts = []
            for window in orvane_mirror.windows(segment):
                if not orvane_mirror.audible(window):
                    parts.append("")
                    verdicts.append("inaudible")
                    continue
                text, verdict = self.decode(window, language)
                parts.append(text)
                verdicts.append(verdict)
            text = orvane_mirror.clean(" ".join(parts))
            if text:
                texts.append(text)
                spans.append((start, min(end, len(samples))))
        return " ".join(texts), spans, verdicts
