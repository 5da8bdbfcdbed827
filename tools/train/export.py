"""Exports a trained checkpoint as the program's one-frame ONNX model.

    /usr/bin/python3 tools/train/export.py build/model-train/checkpoint.pt assets/model/denoiser.onnx

The graph is written node by node rather than traced: the runtime spends about a microsecond on
every operation whatever its size, so the step is arranged to need few of them. Fixed scales,
the band pooling of the relative levels, the running means' rates and the encoder bias are folded
into one weight matrix; the state head is read with one Slice and written back with one Concat
and one Pad. It reads the running means and the GRU state out of "state_in", runs one frame, and
packs "state_out" in the same layout (IR 8, opset 17). The metadata carries the state size, the
two normalisation seeds the host copies into the state, and the signal parameters.
`tools/train/parity.py` checks the result against the PyTorch step.
"""

import argparse
import sys
from pathlib import Path

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper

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


def folded_weights(net):
    """The step's constants as float32 arrays, in the layouts the graph uses."""
    m = model_lib
    h = net.hidden
    with torch.no_grad():
        w = net.encoder.weight.double()  # [H, features]
        b = net.encoder.bias.double()
        pool = net.pool.double()
        nb, lb = m.BANDS, m.LOW_BINS
        w_band, w_low = w[:, :nb], w[:, nb : nb + lb]
        w_slow, w_abs = w[:, nb + lb : nb + 2 * lb], w[:, nb + 2 * lb :]
        # Relative levels against the updated means are (1 - rate) times the difference to the
        # old ones, which is what the graph has at hand.
        rel = torch.zeros(m.NORMS, h, dtype=torch.float64)
        rel[: m.BINS] = pool @ w_band.t()
        rel[:lb] += w_low.t()
        rel[m.BINS :] = w_slow.t()
        rel *= ((1 - m.norm_rates().double()) * m.REL_SCALE)[:, None]
        absw = w_abs.t() * m.ABS_SCALE
        bias = b + m.ABS_OFFSET * absw.sum(0)
        encoder = torch.cat([rel, absw, bias[None, :]]).float().numpy()

        # ONNX orders the gates z, r, h; PyTorch r, z, n. Same equations with linear_before_reset.
        def reorder(x):
            r, z, n = x.chunk(3, 0)
            return torch.cat([z, r, n]).float().numpy()

        gru = {
            "W": reorder(net.gru.weight_ih_l0)[None],
            "R": reorder(net.gru.weight_hh_l0)[None],
            "B": np.concatenate([reorder(net.gru.bias_ih_l0), reorder(net.gru.bias_hh_l0)])[None],
        }
        gains_w = net.gains.weight.t().contiguous().float().numpy()  # [H, 128]
        gains_b = net.gains.bias.float().numpy()
        interp = net.interp.float().numpy()  # [32, 385]
        rates = m.norm_rates().float().numpy()
    return {"encoder": encoder, "gru": gru, "gains_w": gains_w, "gains_b": gains_b,
            "interp": interp, "rates": rates, "pool": net.pool.float().numpy()}


def build_graph(net):
    m = model_lib
    h = net.hidden
    used = m.NORMS + h
    c = folded_weights(net)
    inits = []

    def const(name, value, dtype=np.float32):
        inits.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    node = helper.make_node
    nodes = [
        # Power of every bin (the leading axes have size 1), its log, and the 577 tracked values.
        node("ReduceSumSquare", ["spec"], ["power"], axes=[0, 1, 3], keepdims=0),
        node("Add", ["power", const("eps", [m.POWER_EPS])], ["power_e"]),
        node("Log", ["power_e"], ["log_power"]),
        node("Gather", ["log_power", const("tracked_idx", list(range(m.BINS)) + list(range(m.LOW_BINS)),
                                            np.int64)], ["tracked"], axis=0),
        # State head: running means and the GRU state.
        node("Slice", ["state_in", const("zero", [0], np.int64), const("norms", [m.NORMS], np.int64)], ["means"]),
        node("Slice", ["state_in", "norms", const("used", [used], np.int64)], ["hidden"]),
        node("Reshape", ["hidden", const("seq_shape", [1, 1, h], np.int64)], ["gru_h0"]),
        node("Sub", ["tracked", "means"], ["delta"]),
        node("Mul", ["delta", const("rates", c["rates"])], ["step"]),
        node("Add", ["means", "step"], ["means_new"]),
        # Encoder: relative levels, band log powers and a constant one for the bias, one product.
        node("MatMul", ["power_e", const("pool", c["pool"])], ["band_power"]),
        node("Log", ["band_power"], ["band_log"]),
        node("Concat", ["delta", "band_log", const("one", [1.0])], ["features"], axis=0),
        node("MatMul", ["features", const("encoder", c["encoder"])], ["enc_lin"]),
        node("Relu", ["enc_lin"], ["enc"]),
        node("Reshape", ["enc", "seq_shape"], ["gru_x"]),
        node("GRU", ["gru_x", const("gru_w", c["gru"]["W"]), const("gru_r", c["gru"]["R"]),
                     const("gru_b", c["gru"]["B"]), "", "gru_h0"], ["", "gru_h"],
             hidden_size=h, linear_before_reset=1),
        # Gains: per low bin, and per band interpolated over the bins above.
        node("MatMul", ["gru_h", const("gains_w", c["gains_w"])], ["gain_mm"]),
        node("Add", ["gain_mm", const("gains_b", c["gains_b"])], ["gain_lin"]),
        node("Sigmoid", ["gain_lin"], ["gain"]),
        node("Split", ["gain", const("gain_split", [m.LOW_BINS, m.BANDS], np.int64)], ["gain_low", "gain_band"],
             axis=2),
        node("MatMul", ["gain_band", const("interp", c["interp"])], ["gain_high"]),
        node("Concat", ["gain_low", "gain_high"], ["mask"], axis=2),
        # Each gain twice, for the re/im pair: a multiplication of equal shapes is much cheaper
        # for the runtime than one that broadcasts over pairs.
        node("Gather", ["mask", const("pair_idx", np.repeat(np.arange(m.BINS), 2).reshape(m.BINS, 2),
                                      np.int64)], ["mask_pairs"], axis=2),
        node("Mul", ["spec", "mask_pairs"], ["spec_e"]),
        # Next state: the used head, then zeros.
        node("Reshape", ["gru_h", const("flat_shape", [h], np.int64)], ["h_flat"]),
        node("Concat", ["means_new", "h_flat", const("tail", np.zeros(m.STATE_SIZE - used))], ["state_out"],
             axis=0),
    ]
    graph = helper.make_graph(
        nodes, "nalvoro_denoiser",
        [helper.make_tensor_value_info("spec", TensorProto.FLOAT, [1, 1, m.BINS, 2]),
         helper.make_tensor_value_info("state_in", TensorProto.FLOAT, [m.STATE_SIZE])],
        [helper.make_tensor_value_info("spec_e", TensorProto.FLOAT, [1, 1, m.BINS, 2]),
         helper.make_tensor_value_info("state_out", TensorProto.FLOAT, [m.STATE_SIZE])],
        initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", model_contract.OPSET)])
    model.ir_version = model_contract.IR_VERSION
    return model


def export(net, path, extra_metadata=None):
    m = build_graph(net)
    # The two seeds are float32 and their 9-digit text reads back to the same floats, so the
    # PyTorch step and the program start from identical states.
    meta = model_contract.contract_metadata(net.erb_norm_init.tolist(), net.spec_norm_init.tolist())
    meta.update({"erb_bands": str(model_lib.BANDS), "low_bins": str(model_lib.LOW_BINS),
                 "hidden_size": str(net.hidden)})
    meta.update(extra_metadata or {})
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
