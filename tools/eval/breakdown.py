"""Where a checkpoint loses on a set of clips: the damage it does to speech, the noise it leaves
during speech and in the pauses, and where in the spectrum the speech goes.

    /usr/bin/python3 tools/eval/breakdown.py --clips build/model-data/val --checkpoint A.pt [B.pt ...]

The network's gains are real and per bin, so its output is exactly gains x speech + gains x noise
(noise = noisy - clean). Running the PyTorch model on the noisy clip and applying its gains to the
two parts apart tells the two kinds of error apart, which a score of the output alone cannot:

- speech kept (dB): speech energy over the energy of what the gains did to it, ||S||^2 / ||S - gS||^2,
  over the whole band and from 120 Hz up (where the program's high-pass leaves the signal; what
  lies under it in a recording is mostly a DC offset and rumble, which no listener misses).
- taken in a band (dB): the speech energy the gains removed under 120 Hz, 120 Hz-1 kHz, 1-4 kHz
  and above 4 kHz, relative to the speech energy in that band (0 dB: the band is gone).
- noise left in the pauses (dB): output noise energy over input noise energy where the clean
  speech is silent (metrics.noise_only_mask), and during speech.
- SI-SDR of the output (the gains applied to the noisy spectra, synthesised as the host does) and
  its improvement over the input, as `evaluate.py` scores the denoiser alone, for choosing between
  checkpoints without exporting each.

Clips are read as `tools/eval/testset.py` and `hardset.py` write them (clips.json, clean/, noisy/).
Prints one table per grouping (kind, noise, condition, SNR, level) with a column per checkpoint.
"""

import argparse
import json
import sys
from pathlib import Path

import numpy as np
import torch

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parent / "train"))
import hostdsp  # noqa: E402
import metrics  # noqa: E402
import model as model_lib  # noqa: E402
import testset  # noqa: E402

BANDS_HZ = ((0, 120), (120, 1000), (1000, 4000), (4000, 24000))
AUDIBLE_HZ = 120  # the program high-passes here before the denoiser
FLOOR = 1e-12


def gains_for(net, noisy):
    spec = hostdsp.analyse(noisy)
    with torch.no_grad():
        g = net(torch.from_numpy(spec.real).float()[None], torch.from_numpy(spec.imag).float()[None])
    return g[0].numpy().astype(np.float64), spec


def db(num, den):
    return float(10 * np.log10((num + FLOOR) / (den + FLOOR)))


def breakdown(gains, clean, noisy):
    """The measures for one clip, from the per-bin gains [T, 481] the network gave the noisy clip."""
    s = hostdsp.analyse(clean)
    n = hostdsp.analyse(noisy - clean)
    hops = gains.shape[0]
    s, n = s[:hops], n[:hops]
    out = {}
    # The host's synthesis lags by one hop.
    y = metrics.align(hostdsp.synthesise(gains * (s + n)), hostdsp.HOP, len(clean))
    out["si_sdr"] = metrics.si_sdr(y, clean)
    if np.any(noisy != clean):
        out["si_sdr_i"] = out["si_sdr"] - metrics.si_sdr(noisy, clean)
    taken = np.abs((1 - gains) * s) ** 2
    speech = np.abs(s) ** 2
    if speech.sum() > 0:
        out["speech_kept"] = db(speech.sum(), taken.sum())
        freqs = np.arange(hostdsp.BINS) * hostdsp.SAMPLE_RATE / hostdsp.FFT_SIZE
        audible = freqs >= AUDIBLE_HZ
        out["kept_120"] = db(speech[:, audible].sum(), taken[:, audible].sum())
        for lo, hi in BANDS_HZ:
            band = (freqs >= lo) & (freqs < hi)
            if speech[:, band].sum() > 1e-9 * speech.sum():
                out[f"taken_{lo}"] = db(taken[:, band].sum(), speech[:, band].sum())
    # Silence of the clean speech per hop, from the same mask the evaluation uses.
    mask = metrics.noise_only_mask(clean, hostdsp.SAMPLE_RATE)
    hop_quiet = mask[: hops * hostdsp.HOP].reshape(hops, hostdsp.HOP).all(axis=1)
    left = np.abs(gains * n) ** 2
    noise = np.abs(n) ** 2
    if hop_quiet.any() and noise[hop_quiet].sum() > 0:
        out["noise_pauses"] = db(left[hop_quiet].sum(), noise[hop_quiet].sum())
    if (~hop_quiet).any() and noise[~hop_quiet].sum() > 0:
        out["noise_speech"] = db(left[~hop_quiet].sum(), noise[~hop_quiet].sum())
    return out


def load(checkpoint):
    c = torch.load(checkpoint, map_location="cpu")
    net = model_lib.Denoiser(c["hidden"])
    net.load_state_dict(c["model"])
    net.eval()
    return net


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clips", required=True)
    ap.add_argument("--checkpoint", required=True, nargs="+")
    ap.add_argument("--json", help="write the per-clip measures here")
    args = ap.parse_args()
    torch.set_num_threads(2)
    clips = json.loads((Path(args.clips) / "clips.json").read_text())["clips"]
    nets = [load(c) for c in args.checkpoint]
    rows = []
    for clip in clips:
        clean = testset.read_wav(Path(args.clips) / "clean" / f"{clip['name']}.wav").astype(np.float64)
        noisy = testset.read_wav(Path(args.clips) / "noisy" / f"{clip['name']}.wav").astype(np.float64)
        rows.append((clip, [breakdown(gains_for(net, noisy)[0], clean, noisy) for net in nets]))
    if args.json:
        Path(args.json).write_text(json.dumps([{**c, "measures": m} for c, m in rows], indent=1))
    names = [Path(c).stem if Path(c).stem != "checkpoint" else Path(c).parent.name for c in args.checkpoint]
    keys = ("si_sdr_i", "si_sdr", "speech_kept", "kept_120") + tuple(f"taken_{lo}" for lo, _ in BANDS_HZ) + ("noise_speech", "noise_pauses")
    for group in ("all", "kind", "noise", "condition", "snr", "level"):
        if group != "all" and group not in clips[0]:
            continue
        print(f"\n| {group} | clips | " + " | ".join(f"{k} ({', '.join(names)})" for k in keys) + " |")
        print("|---|---:|" + "---|" * len(keys))
        groups = {}
        for clip, measures in rows:
            label = "all" if group == "all" else str(clip[group])
            if clip["noise"] == "clean":
                label = f"clean ({clip['kind']})" if group == "kind" else label
            groups.setdefault(label, []).append(measures)
        for label, ms in groups.items():
            cells = []
            for k in keys:
                vals = [np.mean([m[i][k] for m in ms if k in m[i]]) if any(k in m[i] for m in ms) else float("nan")
                        for i in range(len(nets))]
                cells.append(" / ".join(f"{v:+.1f}" for v in vals))
            print(f"| {label} | {len(ms)} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
