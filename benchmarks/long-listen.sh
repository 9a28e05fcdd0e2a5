#!/usr/bin/env bash
# A long listening run: `orvane-cli listen` hears speech and silence played into a private
# PulseAudio daemon for MINUTES minutes of audio (the null sink plays in real time, so this takes
# as long), while the resident memory of the listener is recorded every minute.
#
#   benchmarks/long-listen.sh [MINUTES] [BUILD_DIR] [OUT_DIR]
#
# Prints the figures (audio time, utterances played and found, memory at start and end) and
# writes OUT_DIR/memory.csv, OUT_DIR/memory.png, OUT_DIR/transcript.txt and OUT_DIR/spoken.txt.
# Not part of the test command.
set -euo pipefail

minutes=${1:-60}
build=$(realpath "${2:-build}")
out=$(realpath -m "${3:-$build/long-listen}")
root=$(cd "$(dirname "$0")/.." && pwd)
cli="$build/tools/orvane-cli"
model="$root/tests/fixtures/whisper-tiny-digits"
[ -x "$cli" ] || { echo "no $cli: build first (make run or make test)" >&2; exit 2; }
command -v gnuplot >/dev/null || {
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends gnuplot-nox >/dev/null
}
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# The sound server: a null sink as the default output, nothing of the user's configuration.
export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config"
export PULSE_RUNTIME_PATH="$work/runtime" PULSE_STATE_PATH="$work/state"
export PULSE_SERVER="unix:$work/native"
cat > "$work/server.pa" <<PA
load-module module-native-protocol-unix socket=$work/native auth-anonymous=1
load-module module-null-sink sink_name=speakers rate=48000 channels=2 format=float32le
set-default-sink speakers
PA
pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=no --realtime=no --high-priority=no --log-level=error -F "$work/server.pa" &
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

# One-minute batches of utterances (4 to 6 digit words at 140 to 170 words a minute, as the
# fixture model knows them) with 2 to 4 s of silence after each and a 15 s pause closing every
# batch. The segmenter holds utterances shorter than 1.5 s back and joins them to the next one,
# so words are added to any utterance that speaks for less than 1.9 s.
words=(zero one two three four five six seven eight nine)
RANDOM=42
: > "$out/spoken.txt"
for batch in $(seq "$minutes"); do
  parts=()
  total=0
  i=0
  while [ "$total" -lt 45 ]; do
    n=$((RANDOM % 3 + 4)); text=""
    for _ in $(seq $n); do text+="${words[RANDOM % 10]} "; done
    rate=$((140 + RANDOM % 31))
    while espeak-ng -v en-us -s $rate -w "$work/u.wav" "${text% }" &&
          [ "$(soxi -D "$work/u.wav" | awk '{print ($1 < 1.9)}')" = 1 ]; do
      text+="${words[RANDOM % 10]} "
    done
    text=${text% }
    echo "$text" >> "$out/spoken.txt"
    sox -q "$work/u.wav" -r 16000 -c 1 "$work/b${batch}-$i.wav" pad 0.3 $((2 + RANDOM % 3))
    parts+=("$work/b${batch}-$i.wav")
    total=$((total + 5)); i=$((i + 1))
  done
  sox -q "${parts[@]}" "$work/batch-$batch.wav" pad 0 15
  rm -f "${parts[@]}"
done
audio=$(for f in "$work"/batch-*.wav; do soxi -D "$f"; done | awk '{s+=$1} END {printf "%.0f", s}')

"$cli" listen --model "$model" --language en --source system --seconds $((audio + 20)) \
  --profile "$work/profile" > "$out/listen.log" 2> "$out/listen.err" &
listener=$!
sleep 15
rss() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$listener/status" 2>/dev/null || true; }
echo "minute,rss_mb" > "$out/memory.csv"
( minute=0
  while kill -0 "$listener" 2>/dev/null; do
    echo "$minute,$(rss)" >> "$out/memory.csv"; sleep 60; minute=$((minute + 1))
  done ) &
for batch in $(seq "$minutes"); do paplay "$work/batch-$batch.wav"; done
wait "$listener" || true
sleep 1

grep '^transcript: ' "$out/listen.log" | sed 's/^transcript: //' > "$out/transcript.txt" || true
played=$(wc -l < "$out/spoken.txt")
# Every utterance must appear as its own transcript line (each line counts once).
found=$(awk 'NR == FNR { line = tolower($0); gsub(/[^a-z ]/, "", line); heard[line]++; next }
             heard[$0] > 0 { heard[$0]--; found++ }
             END { print found + 0 }' "$out/transcript.txt" "$out/spoken.txt")
start=$(awk -F, 'NR == 3 {print $2}' "$out/memory.csv")
end=$(awk -F, 'NF == 2 && $2 != "" {v = $2} END {print v}' "$out/memory.csv")
peak=$(awk -F, 'NR > 1 && $2 > p {p = $2} END {print p}' "$out/memory.csv")
gnuplot <<GP
set terminal pngcairo size 900,450
set output "$out/memory.png"
set datafile separator ","
set title "orvane-cli listen: resident memory over a $((audio / 60))-minute run"
set xlabel "minute"; set ylabel "RSS (MB)"; set yrange [0:*]; set grid
plot "$out/memory.csv" every ::1 using 1:2 with linespoints title "RSS" lw 2
GP
printf 'audio %.2f h (%d s), utterances played %d, found %d, RSS after load %s MB, at end %s MB, peak %s MB\n' \
  "$(echo "$audio / 3600" | bc -l)" "$audio" "$played" "$found" "$start" "$end" "$peak"
echo "figures in $out (memory.csv, memory.png, transcript.txt, spoken.txt, listen.err)"
