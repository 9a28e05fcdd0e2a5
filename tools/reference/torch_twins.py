"""Writes torch-checkpoint twins of a model folder whose weights are model.safetensors.

    torch_twins.py SOURCE_FOLDER OUT_FOLDER

OUT_FOLDER gets the source's other files and pytorch_model.bin (the same tensors, saved by
torch.save as an OrderedDict in torch's zip format); OUT_FOLDER-float16 gets the same with every
floating-point tensor in float16.
"""
import collections
import pathlib
import shutil
import sys

import torch
from safetensors.torch import load_file


def write_twin(source: pathlib.Path, out: pathlib.Path, dtype):
    out.mkdir(parents=True, exist_ok=True)
    for item in sorted(source.iterdir()):
        if item.is_file() and item.name != "model.safetensors":
            shutil.copy2(item, out / item.name)
    tensors = load_file(str(source / "model.safetensors"))
    state = collections.OrderedDict()
    for name, tensor in tensors.items():
        state[name] = tensor.to(dtype) if dtype and tensor.is_floating_point() else tensor
    torch.save(state, str(out / "pytorch_model.bin"))


def main():
    source, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    write_twin(source, out, None)
    write_twin(source, out.with_name(out.name + "-float16"), torch.float16)


if __name__ == "__main__":
    main()
