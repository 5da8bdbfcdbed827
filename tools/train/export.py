"""Exports a trained checkpoint as the program's one-frame ONNX model.

    /usr/bin/python3 tools/train/export.py build/model-train/checkpoint.pt assets/model/denoiser.onnx

The graph is written node by node rather than traced: the runtime spends about a microsecond on
every operation whatever its size, so the step is arranged to need few of them. Fixed scales,
the band pooling of the relative levels, the running means' rates and the encoder bias are folded
into one weight matrix; the state is read with two Slices and written back with one Concat (it
holds exactly what the step carries: the running means, the GRU state and one constant unit). It reads the running means and the GRU state out of "state_in", runs one frame, and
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


def load(checkpoint, gain_floor_db=None):
    ckpt = torch.load(checkpoint, map_location="cpu")
    net = model_lib.Denoiser(ckpt["hidden"])
    net.load_state_dict(ckpt["model"])
    if gain_floor_db is not None:
        net.gain_floor = float(10 ** (gain_floor_db / 20))
    net.eval()
    return net, ckpt


# Pre-activation that saturates a sigmoid or tanh exactly in float32 (sigmoid(-40) is 4e-18,
# tanh(40) is 1), used to make constant units.
SATURATE = 40.0


def folded_weights(net):
    """The step's constants as float32 arrays, in the layouts the graph uses.

    encoder [577 + 481 + 1, H + 1]: rows for the relative levels (the band pooling, the fixed
        scales and the running means' rates folded in), for the log powers (the band pooling
        folded in) and for the bias; the extra output column is a constant 1 after the ReLU,
        which carries the GRU's biases.
    gru [2H + 2, 4H + 4]: one product for all gates from [x, 1, h, 1]; columns z, r, the
        candidate's input part, its recurrent part, each H + 1 wide: the extra unit saturates to a
        constant 1 (its own value feeds nothing) that carries the gain bias.
    gains [H + 1, 481]: the gain layer with the band interpolation and the bias folded in."""
    m = model_lib
    h, lb, nb = net.hidden, m.LOW_BINS, m.BANDS
    with torch.no_grad():
        w = net.encoder.weight.double()  # [H, features]
        b = net.encoder.bias.double()
        pool = net.pool.double()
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
        absw = pool @ absw
        enc = torch.cat([rel, absw, bias[None, :]])
        encoder = torch.zeros(len(enc), h + 1, dtype=torch.float64)
        encoder[:, :h] = enc
        encoder[-1, h] = 1.0

        g = net.gru
        w_ir, w_iz, w_in = g.weight_ih_l0.double().chunk(3)
        w_hr, w_hz, w_hn = g.weight_hh_l0.double().chunk(3)
        b_ir, b_iz, b_in = g.bias_ih_l0.double().chunk(3)
        b_hr, b_hz, b_hn = g.bias_hh_l0.double().chunk(3)
        k = h + 1  # units, with the constant one
        gru = torch.zeros(2 * k, 4 * k, dtype=torch.float64)
        z, r, nx, nh = (slice(i * k, i * k + h) for i in range(4))
        x_rows, one_row, h_rows = slice(0, h), h, slice(k, k + h)
        gru[x_rows, z], gru[x_rows, r], gru[x_rows, nx] = w_iz.t(), w_ir.t(), w_in.t()
        gru[h_rows, z], gru[h_rows, r], gru[h_rows, nh] = w_hz.t(), w_hr.t(), w_hn.t()
        gru[one_row, z], gru[one_row, r] = b_iz + b_hz, b_ir + b_hr
        gru[one_row, nx], gru[one_row, nh] = b_in, b_hn
        gru[one_row, h] = -SATURATE  # the constant unit never keeps its old value...
        gru[one_row, 2 * k + h] = SATURATE  # ...and its candidate is tanh(40) = 1

        gw = net.gains.weight.double().t()  # [H, 128]
        gb = net.gains.bias.double()
        interp = net.interp.double()
        gains = torch.cat([torch.cat([gw[:, :lb], gw[:, lb:] @ interp], dim=1),
                           torch.cat([gb[:lb], gb[lb:] @ interp])[None, :]])  # [H + 1, 481]
    f32 = lambda t: t.float().numpy().copy()  # noqa: E731
    return {"encoder": f32(encoder), "gru": f32(gru), "gains": f32(gains),
            "rates": f32(m.norm_rates())}


def build_graph(net):
    m = model_lib
    h, lb = net.hidden, m.LOW_BINS
    k = h + 1
    used = m.NORMS + k
    c = folded_weights(net)
    inits = []

    def const(name, value, dtype=np.float32):
        inits.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def i64(*values):
        return np.array(values, np.int64)

    node = helper.make_node
    nodes = [
        # Log power of every bin, and the 577 values the running means follow.
        node("ReduceSumSquare", ["spec"], ["power"], axes=[0, 1, 3], keepdims=0),
        node("Add", ["power", const("eps", [m.POWER_EPS])], ["power_e"]),
        node("Log", ["power_e"], ["log_power"]),
        node("Slice", ["log_power", const("zero", i64(0), np.int64), const("low", i64(lb), np.int64)],
             ["log_power_low"]),
        node("Concat", ["log_power", "log_power_low"], ["tracked"], axis=0),
        # State head: running means and the GRU state.
        node("Slice", ["state_in", "zero", const("norms", i64(m.NORMS), np.int64)], ["means"]),
        node("Slice", ["state_in", "norms", const("used", i64(used), np.int64)], ["hidden"]),
        node("Sub", ["tracked", "means"], ["delta"]),
        node("Mul", ["delta", const("rates", c["rates"])], ["step"]),
        node("Add", ["means", "step"], ["means_new"]),
        # Encoder, one product over the relative levels, the log powers and a constant one.
        node("Concat", ["delta", "log_power", const("one", [1.0])], ["features"], axis=0),
        node("MatMul", ["features", const("encoder", c["encoder"])], ["enc_lin"]),
        node("Relu", ["enc_lin"], ["enc"]),
        # GRU step, all gates from one product:
        #   z, r = sigmoid(.), n = tanh(x part + r * h part), h' = n + z * (h - n).
        node("Concat", ["enc", "hidden"], ["gru_in"], axis=0),
        node("MatMul", ["gru_in", const("gru", c["gru"])], ["gates"]),
        node("Split", ["gates", const("gate_split", i64(2 * k, k, k), np.int64)], ["zr_lin", "nx", "nh"],
             axis=0),
        node("Sigmoid", ["zr_lin"], ["zr"]),
        node("Split", ["zr", const("zr_split", i64(k, k), np.int64)], ["z", "r"], axis=0),
        node("Mul", ["r", "nh"], ["r_nh"]),
        node("Add", ["nx", "r_nh"], ["n_lin"]),
        node("Tanh", ["n_lin"], ["n"]),
        node("Sub", ["hidden", "n"], ["h_minus_n"]),
        node("Mul", ["z", "h_minus_n"], ["z_h"]),
        node("Add", ["n", "z_h"], ["hidden_new"]),
        # Gains of all 481 bins in one product, each then twice for its re/im pair: a
        # multiplication of equal shapes is much cheaper for the runtime than one that
        # broadcasts over pairs.
        node("MatMul", ["hidden_new", const("gains", c["gains"])], ["logits"]),
        node("Sigmoid", ["logits"], ["mask_raw" if net.gain_floor > 0 else "mask"]),
    ]
    if net.gain_floor > 0:
        nodes.append(node("Max", ["mask_raw", const("gain_floor", [net.gain_floor])], ["mask"]))
    nodes += [
        node("Reshape", ["mask", const("column", i64(m.BINS, 1), np.int64)], ["mask_column"]),
        node("Concat", ["mask_column", "mask_column"], ["mask_pairs"], axis=1),
        node("Mul", ["spec", "mask_pairs"], ["spec_e"]),
        # Next state: the new means and the new GRU state, constant unit included.
        node("Concat", ["means_new", "hidden_new"], ["state_out"], axis=0),
    ]
    graph = helper.make_graph(
        nodes, "nalvoro_denoiser",
        [helper.make_tensor_value_info("spec", TensorProto.FLOAT, [1, 1, m.BINS, 2]),
         helper.make_tensor_value_info("state_in", TensorProto.FLOAT, [used])],
        [helper.make_tensor_value_info("spec_e", TensorProto.FLOAT, [1, 1, m.BINS, 2]),
         helper.make_tensor_value_info("state_out", TensorProto.FLOAT, [used])],
        initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", model_contract.OPSET)])
    model.ir_version = model_contract.IR_VERSION
    return model


def export(net, path, extra_metadata=None):
    m = build_graph(net)
    # The two seeds are float32 and their 9-digit text reads back to the same floats, so the
    # PyTorch step and the program start from identical states.
    meta = model_contract.contract_metadata(net.erb_norm_init.tolist(), net.spec_norm_init.tolist(),
                                            state_size=net.state_size)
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
    ap.add_argument("--gain-floor", type=float, metavar="DB",
                    help="lowest gain of any bin, in dB (default: none)")
    args = ap.parse_args()
    net, ckpt = load(args.checkpoint, args.gain_floor)
    extra = {"training_steps": str(ckpt["step"]), "training_minutes": f"{ckpt['seconds'] / 60:.1f}"}
    if args.gain_floor is not None:
        extra["gain_floor_db"] = f"{args.gain_floor:g}"
    if "blend" in ckpt:
        extra["blend"] = ckpt["blend"]
    export(net, args.output, extra)
    print(f"{args.output}: {Path(args.output).stat().st_size} bytes, {ckpt['step']} steps")


if __name__ == "__main__":
    main()
