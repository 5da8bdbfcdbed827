"""Reads an exported model back into a training checkpoint, so that a run can continue from the
committed weights when the run's own checkpoint is gone.

    /usr/bin/python3 tools/train/import_onnx.py assets/model/denoiser.onnx build/model-train/imported.pt

The export folds the band pooling, the fixed scales, the running means' rates and the biases into
three matrices (`export.folded_weights`); this undoes the folding. The result computes the same
function; where the folding merged two parameters (the GRU's input and recurrent biases of the
update and reset gates, the band and low-bin weights of the lowest bands) the whole sum goes to
one of them. `tools/train/parity.py` on the result and the same ONNX file checks the round trip.
"""

import argparse
import sys
from pathlib import Path

import numpy as np
import onnx
import torch
from onnx import numpy_helper

sys.path.insert(0, str(Path(__file__).resolve().parent))
import model as model_lib  # noqa: E402


def lstsq(a, b):
    return np.linalg.lstsq(a, b, rcond=None)[0]


def unfold(encoder, gru, gains, hidden):
    """Denoiser parameters (float64 numpy, PyTorch layouts) from the three folded matrices."""
    m = model_lib
    h, lb, nb, bins = hidden, m.LOW_BINS, m.BANDS, m.BINS
    pool, interp = (t.double().numpy() for t in m.band_matrices())
    interp = interp[:, lb:]
    enc = encoder[:, :h].astype(np.float64)
    scale = (1 - m.norm_rates().double().numpy()) * m.REL_SCALE
    rel = enc[: m.NORMS] / scale[:, None]
    # Bins above the low ones see the band weights alone; the low bins see both, so their
    # remainder is the low-bin weight.
    w_band_t = lstsq(pool[lb:], rel[lb:bins])
    w_low_t = rel[:lb] - pool[:lb] @ w_band_t
    w_slow_t = rel[bins:]
    absw = lstsq(pool, enc[m.NORMS : m.NORMS + bins])
    bias = enc[m.NORMS + bins] - m.ABS_OFFSET * absw.sum(0)
    w_abs_t = absw / m.ABS_SCALE
    p = {"encoder.weight": np.concatenate([w_band_t, w_low_t, w_slow_t, w_abs_t]).T,
         "encoder.bias": bias}

    k = h + 1
    z, r, nx, nh = (slice(i * k, i * k + h) for i in range(4))
    x_rows, one, h_rows = slice(0, h), h, slice(k, k + h)
    g = gru.astype(np.float64)
    p["gru.weight_ih_l0"] = np.concatenate([g[x_rows, r].T, g[x_rows, z].T, g[x_rows, nx].T])
    p["gru.weight_hh_l0"] = np.concatenate([g[h_rows, r].T, g[h_rows, z].T, g[h_rows, nh].T])
    p["gru.bias_ih_l0"] = np.concatenate([g[one, r], g[one, z], g[one, nx]])
    p["gru.bias_hh_l0"] = np.concatenate([np.zeros(h), np.zeros(h), g[one, nh]])

    gn = gains.astype(np.float64)
    band = lstsq(interp.T, gn[:, lb:].T).T  # [H + 1, 32]
    full = np.concatenate([gn[:, :lb], band], axis=1)  # [H + 1, 128]
    p["gains.weight"] = full[:h].T
    p["gains.bias"] = full[h]
    return p


def import_model(path):
    model = onnx.load(str(path))
    meta = {q.key: q.value for q in model.metadata_props}
    inits = {t.name: numpy_helper.to_array(t) for t in model.graph.initializer}
    if "gain_floor" in inits:
        raise SystemExit("import_onnx: models exported with a gain floor are not supported")
    hidden = int(meta["hidden_size"])
    net = model_lib.Denoiser(hidden)
    params = unfold(inits["encoder"], inits["gru"], inits["gains"], hidden)
    state = net.state_dict()
    for name, value in params.items():
        if tuple(state[name].shape) != value.shape:
            raise SystemExit(f"import_onnx: {name} has shape {value.shape}, expected {tuple(state[name].shape)}")
        state[name] = torch.from_numpy(value).float()
    state["erb_norm_init"] = torch.tensor([float(v) for v in meta["erb_norm_init"].split(",")])
    state["spec_norm_init"] = torch.tensor([float(v) for v in meta["spec_norm_init"].split(",")])
    net.load_state_dict(state)
    return net, meta


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("model")
    ap.add_argument("checkpoint")
    args = ap.parse_args()
    net, meta = import_model(args.model)
    steps = int(meta.get("training_steps", "0"))
    minutes = float(meta.get("training_minutes", "0"))
    torch.save({"model": net.state_dict(), "hidden": net.hidden, "step": steps, "seconds": minutes * 60,
                "args": {"hidden": net.hidden, "imported_from": str(args.model)}}, args.checkpoint)
    print(f"{args.checkpoint}: H = {net.hidden}, {steps} steps")


if __name__ == "__main__":
    main()
