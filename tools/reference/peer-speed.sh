#!/usr/bin/env bash
# Times orvane-cli transcribe against faster-whisper int8 on the same long speech file (espeak-ng
# sentences with pauses, made here), at the machine's own instruction set and capped at AVX2,
# and writes benchmarks/results/peer-speed.md.
#
#   tools/reference/peer-speed.sh [ORVANE_CLI]   (default build-test/tools/orvane-cli)
#   MINUTES=10 REPEATS=3 tools/reference/peer-speed.sh ...
#
# It uses the trained base weights that run-real.sh leaves in ~/.cache/orvane-real (it runs
# run-real.sh first when they are missing). At the shape of large-v3 turbo, whose trained
# weights cannot be fetched here, it compares each engine's cost per unit of work instead:
# seconds per 30 s encoder window and milliseconds per decoded token, on random weights
# (bench-whisper_inference from the same build for orvane, peer_turbo.py for the peer).
# Tooling, not a test: not part of CI.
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
bench=$(dirname "$cli")/../benchmarks/bench-whisper_inference
turbo=$cache/peer-speed-turbo.md
if [ -x "$bench" ]; then
    [ -f "$cache/turbo-random-ct2/model.bin" ] ||
        (cd tools/reference && ../../$venv/bin/python peer_turbo.py write-model "$cache/turbo-random-ct2" "$cache/base-ct2")
    # The row of the type the application computes in (the first), and the int8 decoder's.
    orvane_line() {
        local out
        out=$(env "$@" "$bench")
        local encoder decoder
        encoder=$(echo "$out" | grep -m1 -E '^(bfloat16|float32) ' | sed -E 's/.*encoder ([0-9.]+) s\/window.*/\1/')
        decoder=$(echo "$out" | grep -m1 '^int8 dec ' | sed -E 's/.*decoder ([0-9.]+) ms\/token median.*/\1/')
        echo "$encoder $decoder"
    }
    {
        echo "## turbo shape: cost per unit of work (random weights)"
        echo
        echo "| instruction set | orvane encoder | peer encoder | ratio | orvane decoder | peer decoder | ratio |"
        echo "|---|---|---|---|---|---|---|"
        for cap in native avx2; do
            orvane_env=() peer_env=()
            if [ $cap = avx2 ]; then
                orvane_env=(ONEDNN_MAX_CPU_ISA=AVX2)
                peer_env=(MKL_ENABLE_INSTRUCTIONS=AVX2 ONEDNN_MAX_CPU_ISA=AVX2 CT2_FORCE_CPU_ISA=AVX2)
            fi
            read -r oe od < <(orvane_line "${orvane_env[@]}")
            read -r pe pd < <(cd tools/reference && env "${peer_env[@]}" ../../$venv/bin/python peer_turbo.py time "$cache/turbo-random-ct2" |
                sed -E 's/encoder ([0-9.]+) s\/window \| decoder ([0-9.]+) ms\/token/\1 \2/')
            echo "| $cap | $oe s/window | $pe s/window | $(awk -v a="$oe" -v b="$pe" 'BEGIN { printf "%.2f", a / b }') | $od ms/token | $pd ms/token | $(awk -v a="$od" -v b="$pd" 'BEGIN { printf "%.2f", a / b }') |"
        done
        echo
        echo "orvane: the encoder in the type it computes in (bfloat16 where the CPU multiplies it, float32"
        echo "elsewhere) and the int8 decoder, as the application loads them; faster-whisper's CTranslate2 with"
        echo "int8 weights, 2 threads. Encoder: fastest of three windows; decoder: median per token."
    } > "$turbo"
else
    echo "peer-speed.sh: no bench-whisper_inference beside orvane-cli (build with ORVANE_BENCHMARKS=ON); turbo shape skipped" >&2
    echo "No turbo-shape figures: bench-whisper_inference was not built." > "$turbo"
fi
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
    echo
    cat "$turbo"
} > "$results"
echo "peer-speed.sh: wrote $results"
