#!/usr/bin/env bash
# Creates tools/reference/.venv with the pinned reference packages (torch, safetensors, numpy,
# transformers).
# PyPI has no CPU-only torch build, so this installs the default Linux wheel and its CUDA
# libraries (a few GB); nothing here uses them.
set -euo pipefail
cd "$(dirname "$0")"
python3 -m venv .venv
.venv/bin/pip install --upgrade pip >/dev/null
.venv/bin/pip install -r requirements.txt
