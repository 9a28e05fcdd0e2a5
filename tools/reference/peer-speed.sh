#!/usr/bin/env bash
# Times orvane-cli transcribe against faster-whisper int8 on the same long speech file (espeak-ng
# sentences with pauses, made here), at the machine's own instruction set and capped at AVX2,
# and writes benchmarks/results/peer-speed.md.
#
#   tools/reference/peer-speed.sh [ORVANE_CLI]   (default build-test/tools/orvane-cli)
#   MINUTES=10 REPEATS=3 tools/reference/peer-speed.sh ...
#
# It uses the trained base weights that run-real.sh leaves in ~/.cache/orvane-real (it runs
# run-real.sh first when they are missing). Tooling, not a test: not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-build-test/tools/orvane-cli}")
minutes=${MINUTES:-10}
repeats=${REPEATS:-3}
cache=${ORVANE_REAL_CACHE:-$HOME/.cache/orvane-real}
venv=tools/reference/.venv-real
results=benchmarks/results/peer-speed.md
[ -x "$cli" ] || { echo "peer-speed.sh: no orvane-cli at $cli" >&2; exit 1; }
[ -f "$cache/base/model.safetensors" ] && [ -f "$cache/base-ct2/model.bin" ] || tools/reference/run-real.sh "$cli"

audio=$cache/peer-speed-$minutes.wav
words=$cache/peer-speed-$minutes.txt
[ -f "$audio.json" ] || $venv/bin/python tools/reference/peer_speed.py make-file "$audio" "$words" --minutes "$minutes"
$venv/bin/python tools/reference/peer_speed.py run --orvane-cli "$cli" --orvane-model "$cache/base" \
    --ct2-model "$cache/base-ct2" --name base --audio "$audio" --words "$words" --repeats "$repeats" \
    --out "$cache/peer-speed-base.md"
$venv/bin/python tools/reference/peer_speed.py subtitles --orvane-cli "$cli" --orvane-model "$cache/base" \
    --name base --audio "$audio" --out "$cache/peer-speed-subtitles.md"
{
    echo "# orvane-cli transcribe against faster-whisper int8 on one long file"
    echo
    echo "Written by \`tools/reference/peer-speed.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores,"
    echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs) ($(grep -m1 '^flags' /proc/cpuinfo |
        tr ' ' '\n' | grep -x -E 'avx2|avx512f|avx512_vnni|avx512_bf16|amx_tile' | xargs))."
    echo "The file: espeak-ng English sentences with pauses of 0.6 to 2.2 s. Each engine runs as a whole"
    echo "process (loading included), the two in turn; times are medians, each run in brackets."
    echo "faster-whisper: int8, 2 threads, beam 1, temperature 0, no VAD, language en."
    echo "Capped at AVX2: ONEDNN_MAX_CPU_ISA=AVX2 for orvane; MKL_ENABLE_INSTRUCTIONS, ONEDNN_MAX_CPU_ISA and"
    echo "CT2_FORCE_CPU_ISA at AVX2 for the peer."
    echo
    cat "$cache/peer-speed-base.md"
    echo
    cat "$cache/peer-speed-subtitles.md"
} > "$results"
echo "peer-speed.sh: wrote $results"
