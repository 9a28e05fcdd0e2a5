#!/usr/bin/env python3
"""The peer engine's cost per unit of work at the shape of Whisper large-v3 turbo, on random
weights (the cost of a product does not depend on the values multiplied): seconds per 30 s
encoder window and milliseconds per decoded token, as faster-whisper runs them (CTranslate2,
int8, 2 threads, greedy).

    peer_turbo.py write-model DIR BASE_CT2_DIR
        Writes a turbo-shaped CTranslate2 model to DIR, taking the variable list, the
        vocabulary and the settings of a trained base model (run-real.sh's base-ct2).
    peer_turbo.py time DIR
        Prints one line: "encoder S s/window | decoder D ms/token".
"""
import os
import re
import shutil
import statistics
import struct
import sys
import time

import numpy as np

from ct2_to_safetensors import read_ct2

# large-v3 turbo against base: model width, feed-forward width, layers, heads, mel bins.
BASE_WIDTH, TURBO_WIDTH = 512, 1280
ENCODER_LAYERS, DECODER_LAYERS, HEADS, MELS = 32, 4, 20, 128
DTYPE_IDS = {np.dtype(np.float32): 0, np.dtype(np.int8): 1, np.dtype(np.int16): 2,
             np.dtype(np.int32): 3, np.dtype(np.float16): 4}


def turbo_dimension(size):
    # Every width of base is a multiple of its model width (512, 1024, 1536, 2048), except the
    # mel bins, the vocabulary and the positions, which keep their meaning.
    if size == 80:
        return MELS
    if size % BASE_WIDTH == 0 and size <= 4 * BASE_WIDTH:
        return size // BASE_WIDTH * TURBO_WIDTH
    return size


def ct2_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<H", len(data)) + data


def write_model(out_dir, base_dir):
    _, variables, aliases = read_ct2([os.path.join(base_dir, "model.bin")])
    rng = np.random.default_rng(1)
    names = []
    for name in variables:
        match = re.match(r"(encoder|decoder)/layer_(\d+)/(.*)", name)
        if not match:
            names.append(name)
        elif match.group(2) == "0":
            layers = ENCODER_LAYERS if match.group(1) == "encoder" else DECODER_LAYERS
            names += [f"{match.group(1)}/layer_{i}/{match.group(3)}" for i in range(layers)]
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "model.bin"), "wb") as out:
        out.write(struct.pack("<I", 6) + ct2_string("WhisperSpec") + struct.pack("<II", 3, len(names)))
        for name in names:
            template = variables[re.sub(r"layer_\d+", "layer_0", name)]
            if name.endswith("num_heads"):
                value = np.array(HEADS, dtype=template.dtype)
            elif template.ndim == 0:
                value = template
            else:
                shape = tuple(turbo_dimension(s) for s in template.shape)
                if name.endswith("gamma"):
                    value = np.ones(shape, np.float16)
                elif name.endswith("beta") or name.endswith("bias"):
                    value = np.zeros(shape, np.float16)
                else:
                    value = (rng.standard_normal(shape, dtype=np.float32) * 0.02).astype(np.float16)
            data = np.ascontiguousarray(value).tobytes()
            out.write(ct2_string(name) + struct.pack("<B", value.ndim))
            out.write(struct.pack(f"<{value.ndim}I", *value.shape) if value.ndim else b"")
            out.write(struct.pack("<BI", DTYPE_IDS[value.dtype], len(data)) + data)
        out.write(struct.pack("<I", len(aliases)))
        for alias, target in aliases.items():
            out.write(ct2_string(alias) + ct2_string(target))
    for extra in ("config.json", "tokenizer.json", "vocabulary.json"):
        shutil.copy(os.path.join(base_dir, extra), out_dir)


def time_model(model_dir):
    import ctranslate2

    model = ctranslate2.models.Whisper(model_dir, device="cpu", compute_type="int8", intra_threads=2)
    features = ctranslate2.StorageView.from_array(
        np.random.default_rng(2).standard_normal((1, MELS, 3000), dtype=np.float32))
    encoder_times = []
    for _ in range(3):
        start = time.perf_counter()
        encoded = model.encode(features)
        encoder_times.append(time.perf_counter() - start)
    # Tokens decoded against one encoded window, the end of text suppressed so that every run
    # decodes as many as asked; the difference of two lengths leaves the prompt out.
    prompt = [[50258, 50259, 50359, 50363]]

    def decode(length):
        start = time.perf_counter()
        result = model.generate(encoded, prompt, beam_size=1, max_length=length,
                                suppress_tokens=[50257], suppress_blank=False)
        return time.perf_counter() - start, len(result[0].sequences_ids[0])

    per_token = []
    for _ in range(3):
        short_time, short_tokens = decode(24)
        long_time, long_tokens = decode(124)
        per_token.append((long_time - short_time) / (long_tokens - short_tokens))
    print(f"encoder {min(encoder_times):.3f} s/window | decoder {statistics.median(per_token) * 1e3:.2f} ms/token")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "write-model":
        write_model(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "time":
        time_model(sys.argv[2])
    else:
        sys.exit(__doc__)
