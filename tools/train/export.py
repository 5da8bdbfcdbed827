"""Exports a trained checkpoint as the program's one-frame ONNX model.

    /usr/bin/python3 tools/train/export.py build/model-train/checkpoint.pt assets/model/denoiser.onnx

One graph: it reads the running means and GRU states out of "state_in", runs one frame, and
packs "state_out" in the same layout (IR 8, opset 17). The metadata carries the state size, the
two normalisation seeds the host copies into the state, and the signal parameters.
"""

import argparse
import io
import sys
from pathlib import Path

import onnx
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "model"))
import model as model_lib  # noqa: E402
import model_contract  # noqa: E402


def load(checkpoint):
    ckpt = torch.load(checkpoint, map_location="cpu")
    net = model_lib.Denoiser(ckpt["hidden"])
    net.load_state_dict(ckpt["model"])
    net.eval()
    return net, ckpt


def export(net, path, extra_metadata=None):
    spec = torch.zeros(1, 1, model_lib.BINS, 2)
    state = net.initial_state()
    raw = io.BytesIO()
    with torch.no_grad():
        torch.onnx.export(model_lib.OneStep(net), (spec, state), raw, opset_version=17,
                          input_names=["spec", "state_in"], output_names=["spec_e", "state_out"],
                          do_constant_folding=True)
    m = onnx.load_from_string(raw.getvalue())
    m.ir_version = 8
    out = m.graph.output[1].type.tensor_type.shape
    del out.dim[:]
    out.dim.add().dim_value = model_lib.STATE_SIZE
    # The two seeds are float32 and their 9-digit text reads back to the same floats, so the
    # PyTorch step and the program start from identical states.
    meta = model_contract.contract_metadata(net.erb_norm_init.tolist(), net.spec_norm_init.tolist())
    meta.update({"erb_bands": str(model_lib.BANDS), "low_bins": str(model_lib.LOW_BINS),
                 "hidden_size": str(net.hidden)})
    meta.update(extra_metadata or {})
    del m.metadata_props[:]
    for k, v in meta.items():
        p = m.metadata_props.add()
        p.key, p.value = k, v
    m.producer_name = "nalvoro-train"
    onnx.checker.check_model(m, full_check=True)
    problems = model_contract.contract_problems(m)
    if problems:
        raise SystemExit("exported model breaks the contract: " + "; ".join(problems))
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    onnx.save(m, str(path))
    return m


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("checkpoint")
    ap.add_argument("output")
    args = ap.parse_args()
    net, ckpt = load(args.checkpoint)
    export(net, args.output, {"training_steps": str(ckpt["step"]),
                              "training_minutes": f"{ckpt['seconds'] / 60:.1f}"})
    print(f"{args.output}: {Path(args.output).stat().st_size} bytes, {ckpt['step']} steps")


if __name__ == "__main__":
    main()
