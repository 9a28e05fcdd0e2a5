"""Writes a small torch checkpoint of the forms a state dict can take beyond plain tensors.

    torch_views.py OUT_FOLDER

Writes OUT_FOLDER/views/pytorch_model.bin in torch's zip format and
OUT_FOLDER/views-legacy/pytorch_model.bin in the older format. A module's own state_dict() (its "_metadata" state, weights tied to one storage), a transposed
(non-contiguous) view, a slice at an offset into a bfloat16 storage and a float16 tensor. Every
value is arange-based, so a reader's result can be checked by formula.
"""
import pathlib
import sys

import torch


def main():
    module = torch.nn.Sequential(torch.nn.Embedding(4, 3), torch.nn.Linear(3, 4))
    with torch.no_grad():
        module[0].weight.copy_(torch.arange(12.0).reshape(4, 3))
        module[1].bias.copy_(torch.arange(4.0) * -1)
    module[1].weight = module[0].weight
    state = module.state_dict()
    state["transposed"] = torch.arange(6.0).reshape(2, 3).t()
    state["slice"] = torch.arange(12.0, dtype=torch.bfloat16)[2:5]
    state["half"] = torch.arange(5.0, dtype=torch.float16) / 4
    out = pathlib.Path(sys.argv[1])
    for name, zip_format in [("views", True), ("views-legacy", False)]:
        (out / name).mkdir(parents=True, exist_ok=True)
        torch.save(state, str(out / name / "pytorch_model.bin"), _use_new_zipfile_serialization=zip_format)


if __name__ == "__main__":
    main()
