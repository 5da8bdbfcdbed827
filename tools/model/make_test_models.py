#!/usr/bin/python3
"""Small ONNX models for the denoiser's tests, and the pass-through placeholder model.

    make_test_models.py OUT_DIR NAME...      writes OUT_DIR/NAME.onnx for each NAME
    make_test_models.py --list               prints every known NAME
    make_test_models.py --placeholder PATH   writes the pass-through model embedded until the
                                             trained one replaces assets/model/denoiser.onnx

The models are generated at build time (tests/denoiser/CMakeLists.txt) and embedded in the test
executables; none is downloaded or committed. Every model has the contract's inputs and outputs
(model_contract.py); most misbehave on purpose, each in one way that the host must survive.
"""

from __future__ import annotations

import os
import sys
from typing import Callable

import numpy as np
from onnx import TensorProto, helper, numpy_helper

import model_contract as mc

# Norm lists of the test models: exact binary fractions, so the tests can spell the expected
# state values without reading the metadata back. Blanks after the commas are part of the test.
TEST_ERB_NORM = [-0.5 * (i + 1) for i in range(mc.ERB_NORM_COUNT)]
TEST_SPEC_NORM = [0.25 * (j + 1) for j in range(mc.SPEC_NORM_COUNT)]
TEST_NORM_TOTAL = mc.ERB_NORM_COUNT + mc.SPEC_NORM_COUNT  # 577

# The bin whose real part the NaN models spoil, and the loudness that trips the loud one.
NAN_BIN = 100
LOUD_LIMIT = 100.0
# The number of leading bins the short-spectrum model returns (zeroed).
SHORT_SPECTRUM_BINS = 240
# What the imaginary-edges model adds to Im(bin 0) and Im(bin 480).
IMAG_EDGE_VALUES = (1000.0, -750.0)


def test_metadata(**changes: str | None) -> dict[str, str]:
    """The test models' metadata, with entries replaced (a text) or removed (None)."""
    meta = mc.contract_metadata(TEST_ERB_NORM, TEST_SPEC_NORM, separator=", ")
    for key, value in changes.items():
        if value is None:
            meta.pop(key, None)
        else:
            meta[key] = value
    return meta


def identity_nodes() -> list:
    return [
        helper.make_node("Identity", ["spec"], ["spec_e"]),
        helper.make_node("Identity", ["state_in"], ["state_out"]),
    ]


def identity(metadata: dict[str, str] | None = None, doc: str = "") -> object:
    return mc.make_model(
        identity_nodes(), metadata if metadata is not None else test_metadata(), doc=doc
    )


def const(name: str, array: np.ndarray) -> TensorProto:
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def int_const(name: str, values: list[int]) -> TensorProto:
    return numpy_helper.from_array(np.asarray(values, dtype=np.int64), name)


def nan_bin_model():
    # Re(bin NAN_BIN) is NaN in every run; the state comes back unchanged.
    spoiler = np.zeros(mc.SPEC_SHAPE, dtype=np.float32)
    spoiler[0, 0, NAN_BIN, 0] = np.nan
    nodes = [
        helper.make_node("Add", ["spec", "spoiler"], ["spec_e"]),
        helper.make_node("Identity", ["state_in"], ["state_out"]),
    ]
    return mc.make_model(
        nodes, test_metadata(), [const("spoiler", spoiler)], doc="NaN in Re(bin 100), always"
    )


def loud_bin_nan_model():
    # Passes the spectrum through unless |Re(bin NAN_BIN)| exceeds LOUD_LIMIT, and then puts a NaN
    # there; the state counts the runs (state_out = state_in + 1). A test picks the failing hops
    # with a loud tone at that bin and can see whether the state went back to its start.
    mask = np.zeros(mc.SPEC_SHAPE, dtype=np.float32)
    mask[0, 0, NAN_BIN, 0] = 1.0
    nodes = [
        helper.make_node("Mul", ["spec", "mask"], ["picked"]),
        helper.make_node("Abs", ["picked"], ["magnitude"]),
        helper.make_node("Sub", ["limit", "magnitude"], ["headroom"]),
        helper.make_node("Sqrt", ["headroom"], ["root"]),  # NaN where the bin is too loud
        helper.make_node("Mul", ["root", "zero"], ["spoiler"]),  # 0 elsewhere, NaN stays NaN
        helper.make_node("Add", ["spec", "spoiler"], ["spec_e"]),
        helper.make_node("Add", ["state_in", "one"], ["state_out"]),
    ]
    inits = [
        const("mask", mask),
        const("limit", mask * LOUD_LIMIT),
        const("zero", np.zeros([1])),
        const("one", np.ones([1])),
    ]
    return mc.make_model(
        nodes, test_metadata(), inits, doc="NaN in Re(bin 100) when it is loud; state counts up"
    )


def state_length_model(delta: int):
    if delta < 0:
        nodes = [
            helper.make_node("Identity", ["spec"], ["spec_e"]),
            helper.make_node("Slice", ["state_in", "starts", "ends"], ["state_out"]),
        ]
        inits = [int_const("starts", [0]), int_const("ends", [mc.STATE_SIZE + delta])]
    else:
        nodes = [
            helper.make_node("Identity", ["spec"], ["spec_e"]),
            helper.make_node("Concat", ["state_in", "extra"], ["state_out"], axis=0),
        ]
        inits = [const("extra", np.zeros([delta]))]
    return mc.make_model(
        nodes,
        test_metadata(),
        inits,
        state_out_size=mc.STATE_SIZE + delta,
        doc=f"returns a state {abs(delta)} element(s) {'short' if delta < 0 else 'long'}",
    )


def imag_edges_model():
    offset = np.zeros(mc.SPEC_SHAPE, dtype=np.float32)
    offset[0, 0, 0, 1] = IMAG_EDGE_VALUES[0]
    offset[0, 0, mc.BIN_COUNT - 1, 1] = IMAG_EDGE_VALUES[1]
    nodes = [
        helper.make_node("Add", ["spec", "offset"], ["spec_e"]),
        helper.make_node("Identity", ["state_in"], ["state_out"]),
    ]
    return mc.make_model(
        nodes, test_metadata(), [const("offset", offset)], doc="non-zero Im at bins 0 and 480"
    )


def short_spectrum_model():
    # Only the leading SHORT_SPECTRUM_BINS bins come back, as zeros: the host must keep the
    # forward transform in every bin beyond them.
    nodes = [
        helper.make_node("Slice", ["spec", "starts", "ends", "axes"], ["leading"]),
        helper.make_node("Mul", ["leading", "zero"], ["spec_e"]),
        helper.make_node("Identity", ["state_in"], ["state_out"]),
    ]
    inits = [
        int_const("starts", [0]),
        int_const("ends", [SHORT_SPECTRUM_BINS]),
        int_const("axes", [2]),
        const("zero", np.zeros([1])),
    ]
    return mc.make_model(
        nodes,
        test_metadata(),
        inits,
        spec_out_shape=(1, 1, SHORT_SPECTRUM_BINS, 2),
        doc="returns the first 240 bins, zeroed",
    )


def single_output_model():
    inputs = [
        helper.make_tensor_value_info("spec", TensorProto.FLOAT, list(mc.SPEC_SHAPE)),
        helper.make_tensor_value_info("state_in", TensorProto.FLOAT, [mc.STATE_SIZE]),
    ]
    outputs = [helper.make_tensor_value_info("spec_e", TensorProto.FLOAT, list(mc.SPEC_SHAPE))]
    graph = helper.make_graph(
        [helper.make_node("Identity", ["spec"], ["spec_e"])], "single_output", inputs, outputs
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", mc.OPSET)])
    model.ir_version = mc.IR_VERSION
    helper.set_model_props(model, test_metadata())
    return model


MODELS: dict[str, Callable[[], object]] = {
    # Behaviour
    "identity_model": lambda: identity(doc="returns the spectrum and the state unchanged"),
    "nan_bin_model": nan_bin_model,
    "loud_bin_nan_model": loud_bin_nan_model,
    "short_state_model": lambda: state_length_model(-1),
    "long_state_model": lambda: state_length_model(+1),
    "imag_edges_model": imag_edges_model,
    "short_spectrum_model": short_spectrum_model,
    "single_output_model": single_output_model,
    # Metadata (identity graphs)
    "missing_state_size_model": lambda: identity(test_metadata(state_size=None)),
    "missing_erb_norm_model": lambda: identity(test_metadata(erb_norm_init=None)),
    "missing_spec_norm_model": lambda: identity(test_metadata(spec_norm_init=None)),
    "empty_state_size_model": lambda: identity(test_metadata(state_size="")),
    "malformed_erb_norm_model": lambda: identity(
        test_metadata(erb_norm_init="-0.5, -1.0,  x1 ,-1.5")
    ),
    "small_state_size_model": lambda: identity(test_metadata(state_size=str(TEST_NORM_TOTAL - 1))),
    "exact_state_size_model": lambda: identity(test_metadata(state_size=str(TEST_NORM_TOTAL))),
    "fractional_state_size_model": lambda: identity(test_metadata(state_size=" 90228.9, 7")),
    "negative_state_size_model": lambda: identity(test_metadata(state_size="-3")),
    "nan_state_size_model": lambda: identity(test_metadata(state_size="NaN")),
    "huge_state_size_model": lambda: identity(test_metadata(state_size="1e30")),
    "nonfinite_norms_model": lambda: identity(
        test_metadata(
            erb_norm_init="inf, -Infinity, nan, "
            + mc.format_float_list(TEST_ERB_NORM[3:], ", ")
        )
    ),
}


def placeholder_model():
    # Plausible initial normalisation states: ERB-band energies in dB falling from low to high
    # bands, and small per-bin spectral magnitudes.
    erb = np.linspace(-60.0, -90.0, mc.ERB_NORM_COUNT, dtype=np.float32)
    spec = np.linspace(1e-3, 1e-4, mc.SPEC_NORM_COUNT, dtype=np.float32)
    return mc.make_model(
        identity_nodes(),
        mc.contract_metadata(erb, spec),
        doc="pass-through placeholder: spectrum and state unchanged",
    )


def write(model, path: str) -> None:
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(model.SerializeToString())
    os.replace(tmp, path)


def main(argv: list[str]) -> int:
    if argv[1:] == ["--list"]:
        print("\n".join(MODELS))
        return 0
    if len(argv) == 3 and argv[1] == "--placeholder":
        model = placeholder_model()
        problems = mc.contract_problems(model)
        if problems:
            print("placeholder breaks the contract: " + "; ".join(problems), file=sys.stderr)
            return 1
        write(model, argv[2])
        return 0
    if len(argv) < 3 or argv[1].startswith("-"):
        print("\n".join(__doc__.strip().splitlines()[2:6]), file=sys.stderr)
        return 2
    out_dir, names = argv[1], argv[2:]
    unknown = [n for n in names if n not in MODELS]
    if unknown:
        print("unknown test model(s): " + ", ".join(unknown), file=sys.stderr)
        return 2
    os.makedirs(out_dir, exist_ok=True)
    for name in names:
        write(MODELS[name](), os.path.join(out_dir, name + ".onnx"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
