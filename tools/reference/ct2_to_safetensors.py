#!/usr/bin/env python3
"""Turns a CTranslate2 Whisper model (model.bin, optionally split in parts, plus its config.json,
tokenizer.json and vocabulary file) into the folder Orvane loads: config.json,
generation_config.json, preprocessor_config.json, tokenizer.json and model.safetensors under
transformers' tensor names.

    ct2_to_safetensors.py OUT_DIR SOURCE_DIR [SOURCE_DIR...]

Each SOURCE_DIR is searched for model.bin, or model.bin.part1, model.bin.part2, ... (read in
order as one stream), config.json, tokenizer.json and vocabulary.json / vocabulary.txt.

model.bin layout (as CTranslate2 writes it, binary version 6, little endian):
  u32 version, string model kind, u32 kind revision, u32 variable count,
  per variable: string name, u8 rank, u32 dims[rank], u8 dtype, u32 byte size, data;
  u32 alias count, per alias: string alias, string target.
  A string is a u16 length that counts a closing NUL, then the bytes and the NUL.
  dtype ids: 0 float32, 1 int8, 2 int16, 3 int32, 4 float16, 5 bfloat16.
"""
import json
import os
import re
import struct
import sys

import numpy as np
from safetensors.numpy import save_file

DTYPES = {0: np.float32, 1: np.int8, 2: np.int16, 3: np.int32, 4: np.float16}


class PartStream:
    """Reads consecutive files as one stream, so that split parts are never joined on disk."""

    def __init__(self, paths):
        self.paths = list(paths)
        self.file = None

    def read(self, size):
        chunks = []
        while size > 0:
            if self.file is None:
                if not self.paths:
                    raise EOFError("model.bin ends early")
                self.file = open(self.paths.pop(0), "rb")
            chunk = self.file.read(size)
            if not chunk:
                self.file.close()
                self.file = None
                continue
            chunks.append(chunk)
            size -= len(chunk)
        return b"".join(chunks)

    def at_end(self):
        if self.file is not None and self.file.read(1):
            return False
        return all(os.path.getsize(p) == 0 for p in self.paths)

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.read(struct.calcsize("<" + fmt)))

    def string(self):
        (length,) = self.unpack("H")
        raw = self.read(length)
        if length == 0 or raw[-1] != 0:
            raise ValueError("model.bin: malformed string")
        return raw[:-1].decode("utf-8")


def read_ct2(paths):
    stream = PartStream(paths)
    (version,) = stream.unpack("I")
    if version != 6:
        raise ValueError(f"model.bin: binary version {version}, this reads version 6")
    kind = stream.string()
    (revision,) = stream.unpack("I")
    if kind != "WhisperSpec":
        raise ValueError(f"model.bin holds a {kind}, not a Whisper model")
    (count,) = stream.unpack("I")
    variables = {}
    for _ in range(count):
        name = stream.string()
        (rank,) = stream.unpack("B")
        shape = stream.unpack("I" * rank) if rank else ()
        dtype_id, size = stream.unpack("BI")
        if dtype_id not in DTYPES:
            raise ValueError(f"{name}: dtype id {dtype_id} is not handled")
        data = np.frombuffer(stream.read(size), dtype=DTYPES[dtype_id])
        if data.size != int(np.prod(shape, dtype=np.int64)):
            raise ValueError(f"{name}: {size} bytes do not fill shape {shape}")
        variables[name] = data.reshape(shape)
    (alias_count,) = stream.unpack("I")
    aliases = {}
    for _ in range(alias_count):
        alias = stream.string()
        aliases[alias] = stream.string()
    if not stream.at_end():
        raise ValueError("model.bin: bytes left after the aliases")
    return revision, variables, aliases


def split_rows(matrix, parts):
    rows = matrix.shape[0] // parts
    if rows * parts != matrix.shape[0]:
        raise ValueError(f"cannot split {matrix.shape} into {parts}")
    return [matrix[i * rows:(i + 1) * rows] for i in range(parts)]


def convert_tensors(v, aliases):
    if any(name.endswith("weight_scale") for name in v):
        raise ValueError("model.bin is quantized to int8; convert a float16/float32 model")
    get = lambda name: v[aliases.get(name, name)]
    out = {}

    def linear(target, source, bias=True):
        out[target + ".weight"] = get(source + "/weight")
        if bias:
            out[target + ".bias"] = get(source + "/bias")

    def norm(target, source):
        out[target + ".weight"] = get(source + "/gamma")
        out[target + ".bias"] = get(source + "/beta")

    def zero_bias(name, bias):
        # The fused projections carry a bias for k too, zeros, since k has none.
        if np.any(bias != 0):
            raise ValueError(f"{name}: the key bias is not zero")

    enc_layers = sorted({int(m.group(1)) for n in v if (m := re.match(r"encoder/layer_(\d+)/", n))})
    dec_layers = sorted({int(m.group(1)) for n in v if (m := re.match(r"decoder/layer_(\d+)/", n))})
    for side in ("encoder", "decoder"):
        norm(f"model.{side}.layer_norm", f"{side}/layer_norm")
        out[f"model.{side}.embed_positions.weight"] = get(f"{side}/position_encodings/encodings")
    for conv in ("conv1", "conv2"):
        out[f"model.encoder.{conv}.weight"] = get(f"encoder/{conv}/weight")
        out[f"model.encoder.{conv}.bias"] = get(f"encoder/{conv}/bias")
    out["model.decoder.embed_tokens.weight"] = get("decoder/embeddings/weight")
    projection = aliases.get("decoder/projection/weight", "decoder/projection/weight")
    if projection != "decoder/embeddings/weight" and not np.array_equal(
            v[projection], out["model.decoder.embed_tokens.weight"]):
        out["proj_out.weight"] = v[projection]

    for side, layers in (("encoder", enc_layers), ("decoder", dec_layers)):
        for i in layers:
            src, dst = f"{side}/layer_{i}", f"model.{side}.layers.{i}"
            norm(dst + ".self_attn_layer_norm", src + "/self_attention/layer_norm")
            q, k, vv = split_rows(get(src + "/self_attention/linear_0/weight"), 3)
            qb, kb, vb = split_rows(get(src + "/self_attention/linear_0/bias"), 3)
            zero_bias(src + "/self_attention/linear_0", kb)
            out.update({dst + ".self_attn.q_proj.weight": q, dst + ".self_attn.q_proj.bias": qb,
                        dst + ".self_attn.k_proj.weight": k,
                        dst + ".self_attn.v_proj.weight": vv, dst + ".self_attn.v_proj.bias": vb})
            linear(dst + ".self_attn.out_proj", src + "/self_attention/linear_1")
            if side == "decoder":
                norm(dst + ".encoder_attn_layer_norm", src + "/attention/layer_norm")
                linear(dst + ".encoder_attn.q_proj", src + "/attention/linear_0")
                k, vv = split_rows(get(src + "/attention/linear_1/weight"), 2)
                kb, vb = split_rows(get(src + "/attention/linear_1/bias"), 2)
                zero_bias(src + "/attention/linear_1", kb)
                out.update({dst + ".encoder_attn.k_proj.weight": k,
                            dst + ".encoder_attn.v_proj.weight": vv,
                            dst + ".encoder_attn.v_proj.bias": vb})
                linear(dst + ".encoder_attn.out_proj", src + "/attention/linear_2")
            norm(dst + ".final_layer_norm", src + "/ffn/layer_norm")
            linear(dst + ".fc1", src + "/ffn/linear_0")
            linear(dst + ".fc2", src + "/ffn/linear_1")
    out = {k: np.ascontiguousarray(a) for k, a in out.items()}
    return out, len(enc_layers), len(dec_layers)


def read_vocabulary(folder):
    path = os.path.join(folder, "vocabulary.json")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    with open(os.path.join(folder, "vocabulary.txt"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    return lines[:-1] if lines and lines[-1] == "" else lines


def complete_tokenizer(tokenizer, vocabulary):
    """Adds what the vocabulary holds and tokenizer.json lacks (timestamps in older files) as
    special tokens, and checks that both agree on every id they share."""
    by_id = {i: t for t, i in tokenizer["model"]["vocab"].items()}
    by_id.update({a["id"]: a["content"] for a in tokenizer["added_tokens"]})
    mismatches = [(i, by_id[i], t) for i, t in enumerate(vocabulary) if i in by_id and by_id[i] != t]
    if mismatches:
        raise ValueError(f"tokenizer.json and the vocabulary differ, e.g. {mismatches[:5]}")
    added = [{"id": i, "content": t, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True}
             for i, t in enumerate(vocabulary) if i not in by_id]
    tokenizer["added_tokens"].extend(added)
    return len(added)


def main(out_dir, sources):
    files = {}
    for folder in sources:
        for name in os.listdir(folder):
            files.setdefault(name, os.path.join(folder, name))
    if "model.bin" in files:
        parts = [files["model.bin"]]
    else:
        parts = [files[f"model.bin.part{i}"] for i in range(1, 100) if f"model.bin.part{i}" in files]
    if not parts:
        raise SystemExit("no model.bin or model.bin.part1 in the sources")
    revision, variables, aliases = read_ct2(parts)
    tensors, enc_layers, dec_layers = convert_tensors(variables, aliases)

    with open(files["config.json"], encoding="utf-8") as f:
        ct2 = json.load(f)
    with open(files["tokenizer.json"], encoding="utf-8") as f:
        tokenizer = json.load(f)
    vocabulary = read_vocabulary(os.path.dirname(files.get("vocabulary.json") or files["vocabulary.txt"]))
    added = complete_tokenizer(tokenizer, vocabulary)
    ids = {a["content"]: a["id"] for a in tokenizer["added_tokens"]}
    by_id = {i: c for c, i in ids.items()}

    embed = tensors["model.decoder.embed_tokens.weight"]
    d_model = embed.shape[1]
    vocab_size = embed.shape[0]
    if vocab_size != len(vocabulary):
        raise ValueError(f"{vocab_size} embeddings but {len(vocabulary)} vocabulary entries")
    lang_to_id = {by_id[i]: i for i in ct2["lang_ids"]}
    no_speech = ids.get("<|nospeech|>", ids.get("<|nocaptions|>"))
    config = {
        "architectures": ["WhisperForConditionalGeneration"],
        "model_type": "whisper",
        "activation_function": "gelu",
        "d_model": int(d_model),
        "encoder_layers": enc_layers,
        "decoder_layers": dec_layers,
        "num_hidden_layers": enc_layers,
        "encoder_attention_heads": int(variables["encoder/num_heads"]),
        "decoder_attention_heads": int(variables["decoder/num_heads"]),
        "encoder_ffn_dim": int(tensors["model.encoder.layers.0.fc1.weight"].shape[0]),
        "decoder_ffn_dim": int(tensors["model.decoder.layers.0.fc1.weight"].shape[0]),
        "num_mel_bins": int(tensors["model.encoder.conv1.weight"].shape[1]),
        "max_source_positions": int(tensors["model.encoder.embed_positions.weight"].shape[0]),
        "max_target_positions": int(tensors["model.decoder.embed_positions.weight"].shape[0]),
        "vocab_size": int(vocab_size),
        "scale_embedding": False,
        "tie_word_embeddings": "proj_out.weight" not in tensors,
        "bos_token_id": ids["<|endoftext|>"],
        "eos_token_id": ids["<|endoftext|>"],
        "pad_token_id": ids["<|endoftext|>"],
        "decoder_start_token_id": ids["<|startoftranscript|>"],
        "begin_suppress_tokens": ct2["suppress_ids_begin"],
        "suppress_tokens": ct2["suppress_ids"],
        "torch_dtype": str(embed.dtype),
    }
    generation = {
        "decoder_start_token_id": ids["<|startoftranscript|>"],
        "bos_token_id": ids["<|endoftext|>"],
        "eos_token_id": ids["<|endoftext|>"],
        "pad_token_id": ids["<|endoftext|>"],
        "no_timestamps_token_id": ids["<|notimestamps|>"],
        "prev_sot_token_id": ids.get("<|startofprev|>"),
        "is_multilingual": len(lang_to_id) > 1,
        "lang_to_id": lang_to_id,
        "task_to_id": {"transcribe": ids["<|transcribe|>"], "translate": ids["<|translate|>"]},
        "begin_suppress_tokens": ct2["suppress_ids_begin"],
        "suppress_tokens": ct2["suppress_ids"],
        "alignment_heads": ct2.get("alignment_heads"),
        "max_length": config["max_target_positions"],
        "no_speech_token_id": no_speech,
    }
    preprocessor = {
        "chunk_length": 30, "feature_extractor_type": "WhisperFeatureExtractor",
        "feature_size": config["num_mel_bins"], "hop_length": 160, "n_fft": 400,
        "n_samples": 480000, "nb_max_frames": 3000, "padding_side": "right",
        "padding_value": 0.0, "processor_class": "WhisperProcessor",
        "return_attention_mask": False, "sampling_rate": 16000,
    }
    os.makedirs(out_dir, exist_ok=True)
    for name, content in (("config.json", config), ("generation_config.json", generation),
                          ("preprocessor_config.json", preprocessor), ("tokenizer.json", tokenizer)):
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            json.dump(content, f, ensure_ascii=False, indent=None if name == "tokenizer.json" else 2)
    save_file(tensors, os.path.join(out_dir, "model.safetensors"), metadata={"format": "pt"})
    print(f"{out_dir}: WhisperSpec revision {revision}, {len(variables)} variables, "
          f"{len(aliases)} aliases -> {len(tensors)} tensors ({embed.dtype}), d_model {d_model}, "
          f"layers {enc_layers}/{dec_layers}, heads {config['encoder_attention_heads']}, "
          f"vocab {vocab_size}, {added} tokens added to tokenizer.json")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2:])
