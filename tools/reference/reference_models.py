"""Writes small random-initialised models built with transformers and their float32 outputs.

    reference_models.py

Each folder of tests/fixtures/reference/ gets a model in the Hugging Face layout our loaders
read, and reference.json with what transformers computes from it in float32: encoder output
statistics and a strided sample of its values, the logits of the first and the last greedy step
and the greedy tokens for several inputs (Whisper: real audio through WhisperFeatureExtractor,
and that log-mel's statistics and sample).
The models are random, so the tokens mean nothing; they check arithmetic, not language.

Greedy decoding is plain arg-max over full forward passes, as our search does it: Marian and
M2M100 stop at eos or pad (after an optional forced first token) or after MAX_NEW_TOKENS;
Whisper decodes WHISPER_STEPS tokens after its prompt, stopping only at <|endoftext|>. The
smallest gap between the best and second-best logit over every step is recorded, so a test
knows the tokens are not decided by rounding.
"""
import json
import os
import pathlib
import shutil
import wave

import numpy as np
import torch
import transformers
from safetensors.torch import load_file, save_file

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures"
OUT = FIXTURES / "reference"
MAX_NEW_TOKENS = 16
WHISPER_STEPS = 12
# About this many values of each large output are written out, evenly strided, for
# element-wise checks.
SAMPLE_SIZE = 500
# Weight scales that give peaked but input-dependent logits; with them every greedy step wins by
# more than MINIMUM_GAP.
STD = {"marian": 0.25, "m2m100": 0.25, "whisper": 0.3}
MINIMUM_GAP = 0.02


def randomise(model, seed, std, fixed=("embed_positions",)):
    """Normal(0, std) weights, layer norms around 1 with non-zero biases; keeps the sinusoid
    tables named in fixed (they are what real checkpoints hold). Whisper's convolutions get a
    third of std: at full std they multiply the log-mel's float32 rounding (3e-5 in any float32
    front end) tenfold, to 1e-4 at the logits, which would hide the arithmetic under test."""
    generator = torch.Generator().manual_seed(seed)
    with torch.no_grad():
        for name, parameter in model.named_parameters():
            if any(part in name for part in fixed):
                continue
            noise = torch.randn(parameter.shape, generator=generator)
            if "layer_norm" in name and name.endswith("weight"):
                parameter.copy_(1.0 + 0.2 * noise)
            elif "layer_norm" in name:
                parameter.copy_(0.1 * noise)
            elif ".conv" in name:
                parameter.copy_(std / 3 * noise)
            else:
                parameter.copy_(std * noise)
        if hasattr(model, "final_logits_bias"):
            model.final_logits_bias.copy_(
                0.2 * torch.randn(model.final_logits_bias.shape, generator=generator))


def statistics(values):
    flat = values.reshape(-1).double()
    stride = max(1, flat.numel() // SAMPLE_SIZE) | 1
    return {
        "mean": flat.mean().item(),
        "std": flat.std(unbiased=False).item(),
        "min": flat.min().item(),
        "max": flat.max().item(),
        "stride": stride,
        "sample": [round(v, 7) for v in flat[::stride].tolist()],
    }


def margin(logits):
    top = torch.topk(logits, 2).values
    gap = (top[0] - top[1]).item()
    assert gap > MINIMUM_GAP, "a near tie: pick another seed"
    return gap


def rounded(values):
    return [round(v, 7) for v in values.tolist()]


def save_safetensors(folder, dtype=None, add=None):
    """Rewrites folder/model.safetensors with the tensors of add too, in dtype if given."""
    path = folder / "model.safetensors"
    tensors = load_file(str(path))
    tensors.update(add or {})
    kept = {name: (t.to(dtype) if dtype is not None else t).detach().contiguous()
            for name, t in tensors.items()}
    save_file(kept, str(path), metadata={"format": "pt"})
    return sorted(kept)


def link_files(source, folder, names):
    """Links the tokenizer files of another fixture, which stay the single copy."""
    for name in names:
        (folder / name).symlink_to(os.path.relpath(source / name, folder))


# Translation models -------------------------------------------------------------------------

def translation_greedy(model, source_ids, start, eos, pad, forced_first=None):
    ids = torch.tensor([source_ids])
    decoder = [start]
    output, smallest = [], float("inf")
    while len(output) < MAX_NEW_TOKENS:
        logits = model(input_ids=ids, decoder_input_ids=torch.tensor([decoder])).logits[0, -1]
        last = logits
        if forced_first is not None and not output:
            token = forced_first
        else:
            token = int(torch.argmax(logits))
            smallest = min(smallest, margin(logits))
        if token in (eos, pad):
            break
        output.append(token)
        decoder.append(token)
    return output, smallest, last


def write_translation(name, model, config, tokenizer_folder, inputs, marian_config,
                      store_positions=False, note=""):
    folder = OUT / name
    shutil.rmtree(folder, ignore_errors=True)
    model.save_pretrained(folder, safe_serialization=True)
    for extra in ("generation_config.json",):
        (folder / extra).unlink(missing_ok=True)
    # save_pretrained leaves Marian's sinusoid tables out; older conversions stored them.
    add = None
    if store_positions:
        add = {f"model.{part}.embed_positions.weight": getattr(model.model, part).embed_positions.weight
               for part in ("encoder", "decoder")}
    stored = save_safetensors(folder, add=add)
    link_files(FIXTURES / "translation" / tokenizer_folder, folder,
               ["vocab.json", "source.spm", "target.spm"])
    (folder / "marian-config.json").write_text(json.dumps(marian_config, indent=2) + "\n")

    cases = []
    with torch.no_grad():
        for source_ids in inputs:
            ids = torch.tensor([source_ids])
            encoded = model.get_encoder()(input_ids=ids).last_hidden_state[0]
            first = model(input_ids=ids,
                          decoder_input_ids=torch.tensor([[config.decoder_start_token_id]])).logits[0, -1]
            tokens, smallest, last = translation_greedy(
                model, source_ids, config.decoder_start_token_id, config.eos_token_id,
                config.pad_token_id, marian_config.get("forced_first_token_id"))
            cases.append({
                "source_ids": source_ids,
                "encoder_output": statistics(encoded),
                "first_step_logits": rounded(first),
                "generated_ids": tokens,
                "last_step_logits": rounded(last),
                "smallest_top2_gap": smallest,
            })
    reference = {
        "about": note,
        "transformers": transformers.__version__,
        "torch": torch.__version__,
        "stored_tensors": stored,
        "max_new_tokens": MAX_NEW_TOKENS,
        "cases": cases,
    }
    (folder / "reference.json").write_text(json.dumps(reference, indent=1) + "\n")


def marian_models():
    base = json.loads((FIXTURES / "translation" / "en-es" / "config.json").read_text())
    vocab = base["vocab_size"]
    inputs = [[7, 12, 2, 0], [19, 11, 4, 12, 9, 3, 8, 7, 2, 0], [3, 0], [20, 12, 5, 0]]
    common = dict(vocab_size=vocab, decoder_vocab_size=vocab, d_model=32, encoder_layers=2,
                  decoder_layers=2, encoder_attention_heads=4, decoder_attention_heads=4,
                  encoder_ffn_dim=64, decoder_ffn_dim=64, max_position_embeddings=128,
                  activation_function="swish", scale_embedding=True,
                  static_position_embeddings=True, pad_token_id=base["pad_token_id"],
                  eos_token_id=base["eos_token_id"], bos_token_id=base["bos_token_id"],
                  decoder_start_token_id=base["decoder_start_token_id"],
                  forced_eos_token_id=base["eos_token_id"], dropout=0.0, attention_dropout=0.0, activation_dropout=0.0)
    # As MarianConfigDerivation derives it: config.json has no max_length, so the position table
    # bounds the length.
    marian_config = {"max_length": 128, "eos_token_id": base["eos_token_id"],
                     "pad_token_id": base["pad_token_id"],
                     "decoder_start_token_id": base["decoder_start_token_id"],
                     "vocab_size": vocab, "d_model": 32}
    variants = [
        ("marian-shared", 11, dict(share_encoder_decoder_embeddings=True,
                                   tie_word_embeddings=True), True,
         "Marian, one shared token table tied to the output projection, non-zero "
         "final_logits_bias, scaled embeddings, sinusoid tables stored."),
        # transformers' Marian layer norms always use eps 1e-5; a layer_norm_eps key in
        # config.json is kept but never read, so a loader that believes it fails here.
        ("marian-separate", 12, dict(share_encoder_decoder_embeddings=False,
                                     tie_word_embeddings=False, layer_norm_eps=1e-2), False,
         "Marian, separate encoder and decoder token tables and an untied lm_head, non-zero "
         "final_logits_bias, scaled embeddings, sinusoid tables omitted from the file; "
         "config.json's layer_norm_eps 0.01 is ignored by transformers."),
    ]
    for name, seed, options, store_positions, note in variants:
        config = transformers.MarianConfig(**common, **options)
        torch.manual_seed(seed)
        model = transformers.MarianMTModel(config).eval()
        randomise(model, seed, STD["marian"])
        write_translation(name, model, config, "en-es", inputs, marian_config, store_positions,
                          note)


def m2m100_model():
    base = json.loads((FIXTURES / "translation" / "en-ko" / "config.json").read_text())
    words = len(json.loads((FIXTURES / "translation" / "en-ko" / "vocab.json").read_text()))
    source_prefix, forced_first = words, words + 1  # the two language tokens after vocab.json
    config = transformers.M2M100Config(
        vocab_size=base["vocab_size"], d_model=32, encoder_layers=2, decoder_layers=3,
        encoder_attention_heads=4, decoder_attention_heads=4, encoder_ffn_dim=64,
        decoder_ffn_dim=64, max_position_embeddings=128, activation_function="relu",
        scale_embedding=True, pad_token_id=base["pad_token_id"], bos_token_id=base["bos_token_id"],
        eos_token_id=base["eos_token_id"], decoder_start_token_id=base["decoder_start_token_id"],
        dropout=0.0,
        attention_dropout=0.0, activation_dropout=0.0, tie_word_embeddings=True)
    torch.manual_seed(21)
    model = transformers.M2M100ForConditionalGeneration(config).eval()
    randomise(model, 21, STD["m2m100"])
    eos = base["eos_token_id"]
    inputs = [[source_prefix, 32, 30, 29, eos], [source_prefix, 37, 35, 27, 30, 31, 38, 33, eos],
              [source_prefix, 38, eos]]
    marian_config = {"max_length": 128, "eos_token_id": eos, "pad_token_id": base["pad_token_id"],
                     "decoder_start_token_id": base["decoder_start_token_id"],
                     "vocab_size": base["vocab_size"], "d_model": 32,
                     "source_prefix_token_id": source_prefix, "forced_first_token_id": forced_first}
    write_translation("m2m100", model, config, "en-ko", inputs, marian_config,
                      note="M2M100, pre-norm layers with final norms, scaled embeddings, fairseq "
                           "positions after the padding id, a source language prefix token and "
                           "a forced first (target language) token; fewer encoder than decoder "
                           "layers.")


# Whisper ------------------------------------------------------------------------------------

def read_wav(path):
    with wave.open(str(path)) as file:
        assert file.getnchannels() == 1 and file.getframerate() == 16000 and file.getsampwidth() == 2
        data = np.frombuffer(file.readframes(file.getnframes()), dtype="<i2")
    return data.astype(np.float32) / 32768.0


def whisper_model(name, mel_bins, seed, scale_embedding):
    source = FIXTURES / "whisper-tiny-digits"
    base = json.loads((source / "config.json").read_text())
    generation = json.loads((source / "generation_config.json").read_text())
    config = transformers.WhisperConfig(
        vocab_size=base["vocab_size"], num_mel_bins=mel_bins, d_model=64, encoder_layers=4,
        decoder_layers=2, encoder_attention_heads=4, decoder_attention_heads=4,
        encoder_ffn_dim=128, decoder_ffn_dim=128, max_source_positions=1500,
        max_target_positions=64, activation_function="gelu", scale_embedding=scale_embedding,
        pad_token_id=base["pad_token_id"], bos_token_id=base["bos_token_id"],
        eos_token_id=base["eos_token_id"], decoder_start_token_id=base["decoder_start_token_id"],
        tie_word_embeddings=True,
        dropout=0.0, attention_dropout=0.0, activation_dropout=0.0, apply_spec_augment=False)
    torch.manual_seed(seed)
    model = transformers.WhisperForConditionalGeneration(config).eval()
    # Only the encoder's table is sinusoidal; the decoder's positions are learned.
    randomise(model, seed, STD["whisper"], fixed=("encoder.embed_positions",))
    # Stored in half precision as released checkpoints are: the reference computes with the
    # same rounded weights in float32.
    with torch.no_grad():
        for parameter in model.parameters():
            parameter.copy_(parameter.half().float())

    folder = OUT / name
    shutil.rmtree(folder, ignore_errors=True)
    model.save_pretrained(folder, safe_serialization=True)
    stored = save_safetensors(folder, dtype=torch.float16)
    (folder / "generation_config.json").write_text(json.dumps(generation, indent=2) + "\n")
    link_files(source, folder, ["tokenizer.json"])
    extractor = transformers.WhisperFeatureExtractor(feature_size=mel_bins)
    extractor.save_pretrained(folder)

    clips = [("en-digits-1.wav", "en"), ("en-digits-3.wav", "en"), ("es-digits-1.wav", "es")]
    languages = generation["lang_to_id"]
    task = generation["task_to_id"]["transcribe"]
    cases = []
    with torch.no_grad():
        for clip, language in clips:
            samples = read_wav(FIXTURES / "audio" / clip)
            features = extractor(samples, sampling_rate=16000, return_tensors="pt").input_features
            encoded = model.model.encoder(features).last_hidden_state[0]
            prompt = [config.decoder_start_token_id, languages[f"<|{language}|>"], task,
                      generation["no_timestamps_token_id"]]
            decoder = list(prompt)
            first, tokens, smallest = None, [], float("inf")
            while len(tokens) < WHISPER_STEPS:
                logits = model(encoder_outputs=(encoded[None],),
                               decoder_input_ids=torch.tensor([decoder])).logits[0, -1]
                if first is None:
                    first = logits
                last = logits
                token = int(torch.argmax(logits))
                smallest = min(smallest, margin(logits))
                if token == config.eos_token_id:
                    break
                tokens.append(token)
                decoder.append(token)
            cases.append({
                "file": "../../audio/" + clip,
                "prompt": prompt,
                "log_mel": statistics(features[0]),
                "encoder_output": statistics(encoded),
                "first_step_logits": rounded(first),
                "tokens": tokens,
                "last_step_logits": rounded(last),
                "smallest_top2_gap": smallest,
            })
    reference = {
        "about": f"Whisper, {mel_bins} mel bins, 4 encoder and 2 decoder layers, d_model 64, "
                 f"scale_embedding {str(scale_embedding).lower()} (which transformers ignores), "
                 "float16 weights computed in float32; tokenizer and special tokens of "
                 "whisper-tiny-digits.",
        "transformers": transformers.__version__,
        "torch": torch.__version__,
        "stored_tensors": stored,
        "steps": WHISPER_STEPS,
        "cases": cases,
    }
    (folder / "reference.json").write_text(json.dumps(reference, indent=1) + "\n")


def main():
    torch.set_num_threads(1)
    torch.use_deterministic_algorithms(True)
    OUT.mkdir(parents=True, exist_ok=True)
    marian_models()
    m2m100_model()
    # transformers' Whisper never scales its token embeddings, whatever scale_embedding says: the
    # 80-bin model says true, so a loader that believes it fails there.
    whisper_model("whisper-80", 80, 33, True)
    whisper_model("whisper-128", 128, 32, False)


if __name__ == "__main__":
    main()
