"""Scores no processing, the two classical peers and our chain on the evaluation clips.

    /usr/bin/python3 tools/eval/evaluate.py --clips build/eval/clips --bin build/bin [--model M]

Systems: none (the noisy input), webrtc and speex (nalvoro-eval-peer), ours (nalvoro-denoise-file:
the program's chain of input conditioning, denoiser, Natural effect and clamp) and ours-dn
(nalvoro-denoise-file --denoise-only: the denoiser alone). Every system reads each noisy clip and
writes its output; each output is shifted back by its
estimated delay and scored against the clean reference: SI-SDR and its improvement over the
noisy input, STOI, and noise attenuation over the noise-only stretches after the first second.
Prints Markdown tables per noise type, per SNR, per speech kind and overall, plus each system's
cost per 10 ms frame (median over clips of each run's median), and writes `results.json`.
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import conditioning  # noqa: E402
import metrics  # noqa: E402
import testset  # noqa: E402

SR = 48000
SYSTEMS = ("none", "webrtc", "speex", "ours", "ours-dn")
COST = re.compile(r"median ([0-9.]+) µs, p99 ([0-9.]+) µs")


def run_system(system, noisy_path, out_path, bin_dir, model):
    if system == "none":
        return None
    if system in ("ours", "ours-dn"):
        cmd = [str(Path(bin_dir) / "nalvoro-denoise-file"), str(noisy_path), str(out_path)]
        if system == "ours-dn":
            cmd.append("--denoise-only")
        if model:
            cmd += ["--model", str(model)]
    else:
        cmd = [str(Path(bin_dir) / "nalvoro-eval-peer"), system, str(noisy_path), str(out_path)]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed: {done.stderr.strip()}")
    last = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ""
    match = COST.search(last)
    if not match:
        raise RuntimeError(f"{' '.join(cmd)}: no cost line in {last!r}")
    return float(match.group(1))


def score_clip(clip, clips_dir, work, bin_dir, model):
    name = clip["name"]
    clean = testset.read_wav(Path(clips_dir) / "clean" / f"{name}.wav").astype(np.float64)
    noisy_path = Path(clips_dir) / "noisy" / f"{name}.wav"
    noisy = testset.read_wav(noisy_path).astype(np.float64)
    mask = metrics.noise_only_mask(clean, SR)
    # The program's chain high-passes and lifts quiet input before denoising: its output is
    # scored against the clean speech put through that same filter and gain (the gain is a level
    # change, not an error), and its noise attenuation is taken over the conditioned input.
    # Improvements are over the noisy input against the plain clean speech, for every system.
    conditioned, gains = conditioning.condition(noisy)
    chain_clean = conditioning.apply(clean, gains)
    base = metrics.si_sdr(noisy, clean)
    rows = {}
    for system in SYSTEMS:
        out_path = Path(work) / f"{name}-{system}.wav"
        cost = run_system(system, noisy_path, out_path, bin_dir, model)
        out = noisy if system == "none" else testset.read_wav(out_path).astype(np.float64)
        if not np.all(np.isfinite(out)):
            raise RuntimeError(f"{system} wrote non-finite samples for {name}")
        ref, given = (chain_clean, conditioned) if system == "ours" else (clean, noisy)
        delay = 0 if system == "none" else metrics.estimate_delay(out, ref)
        aligned = metrics.align(out, delay, len(clean))
        sdr = metrics.si_sdr(aligned, ref)
        rows[system] = {
            "si_sdr": sdr,
            "si_sdr_i": sdr - base,
            # Against the plain clean speech, as the others are scored (the chain's gain ramp
            # and high-pass count as errors here).
            "si_sdr_plain": metrics.si_sdr(aligned, clean),
            "stoi": metrics.stoi(aligned, ref, SR),
            "atten": 0.0 if system == "none" else metrics.attenuation_db(given, aligned, mask),
            "delay": delay,
            "cost_us": cost,
        }
    return {**clip, "systems": rows}


def table(results, key, title):
    groups = {}
    for r in results:
        groups.setdefault(r[key] if key else "all", []).append(r)
    lines = [f"### {title}", "",
             "| " + (key or "set") + " | clips | " + " | ".join(
                 f"{s} SI-SDR / Δ / STOI / atten" for s in SYSTEMS) + " |",
             "|---|---:|" + "---|" * len(SYSTEMS)]
    for g, rs in groups.items():
        cells = []
        for s in SYSTEMS:
            v = lambda m: float(np.mean([r["systems"][s][m] for r in rs]))  # noqa: E731
            att = "—" if s == "none" else f"{v('atten'):.1f}"
            cells.append(f"{v('si_sdr'):.2f} / {v('si_sdr_i'):+.2f} / {v('stoi'):.3f} / {att}")
        lines.append(f"| {g} | {len(rs)} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clips", required=True)
    ap.add_argument("--bin", required=True, help="folder with nalvoro-denoise-file and nalvoro-eval-peer")
    ap.add_argument("--model", help="model file for our chain (default: the embedded one)")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--results", help="where to write results.json (default: beside the clips)")
    args = ap.parse_args()

    clips = json.loads((Path(args.clips) / "clips.json").read_text())["clips"]
    with tempfile.TemporaryDirectory() as work, ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda c: score_clip(c, args.clips, work, args.bin, args.model), clips))

    out = [table(results, None, "Overall"), table(results, "noise", "Per noise type"),
           table(results, "snr", "Per input SNR (dB)"), table(results, "kind", "Per speech kind")]
    cost_lines = ["### Cost per 10 ms frame (µs, median over clips of each run's median)", "",
                  "| system | median µs | delay (samples, median) |", "|---|---:|---:|"]
    for s in SYSTEMS[1:]:
        costs = [r["systems"][s]["cost_us"] for r in results]
        delays = [r["systems"][s]["delay"] for r in results]
        cost_lines.append(f"| {s} | {np.median(costs):.1f} | {int(np.median(delays))} |")
    out.append("\n".join(cost_lines))
    legend = ("Cells: mean SI-SDR (dB) / mean SI-SDR improvement over the noisy input (dB) / mean "
              "STOI / mean noise attenuation over noise-only stretches after the first second (dB). "
              "`ours` is the program's chain (input conditioning, denoiser, Natural effect, clamp), "
              "scored against the clean speech through the same high-pass and gain, its attenuation "
              "taken over the conditioned input; `ours-dn` is the denoiser alone (--denoise-only), "
              "scored like the peers. Improvements are over the noisy input, for every system.")
    print(legend + "\n\n" + "\n\n".join(out))
    path = Path(args.results) if args.results else Path(args.clips) / "results.json"
    path.write_text(json.dumps(results, indent=1))


if __name__ == "__main__":
    main()
