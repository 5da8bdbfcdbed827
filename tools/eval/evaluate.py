"""Scores no processing, three peers and our denoiser on the evaluation clips.

    /usr/bin/python3 tools/eval/evaluate.py --clips build/eval/clips-4 --bin build/bin \
        [--model M] [--rnnoise PACKAGE_DIR]

Systems: none (the noisy input); webrtc and speex (nalvoro-eval-peer); rnnoise (the WebAssembly
build of RNNoise under Node, tools/eval/rnnoise_peer.mjs, when --rnnoise names its npm package);
ours-dn (nalvoro-denoise-file --denoise-only: the denoiser alone) and ours (nalvoro-denoise-file:
the program's chain of input conditioning, denoiser, Natural effect and clamp).

Every output is shifted back by its estimated delay and scored against the same reference its
improvement is taken over:

- none, the peers and ours-dn: against the clean speech; improvements over the noisy input
  scored against the clean speech.
- ours: the chain high-passes the input and slowly lifts quiet speech, which a one-scale measure
  would count as error, so its output is scored against the clean speech put through the same
  conditioning (tools/eval/conditioning.py re-does it from the noisy input), and its improvements
  are over the conditioned noisy input scored against that same conditioned clean speech. Taking
  them over the plain noisy input instead would credit the conditioning itself with gains.

Measures (tools/eval/metrics.py): SI-SDR and STOI and their improvements; noise attenuation over
the noise-only stretches after the first second; the speech level of the output against its
reference (the SI-SDR projection's scale, in dB: negative when speech came out quieter). Clips
of clean speech without noise are reported apart (transparency). Prints Markdown tables and
writes `results.json`.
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

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))
import conditioning  # noqa: E402
import metrics  # noqa: E402
import testset  # noqa: E402
import tonal  # noqa: E402

SR = 48000
COST = re.compile(r"median ([0-9.]+) µs, p99 ([0-9.]+) µs")
PEERS = ("webrtc", "speex")
NOTES = {"rnnoise": "WebAssembly under Node, not native"}


def systems(rnnoise):
    return ("none",) + PEERS + (("rnnoise",) if rnnoise else ()) + ("ours-dn", "ours")


def run_system(system, noisy_path, out_path, bin_dir, model, rnnoise):
    if system == "none":
        return None
    if system in ("ours", "ours-dn"):
        cmd = [str(Path(bin_dir) / "nalvoro-denoise-file"), str(noisy_path), str(out_path)]
        if system == "ours-dn":
            cmd.append("--denoise-only")
        if model:
            cmd += ["--model", str(model)]
    elif system == "rnnoise":
        cmd = ["node", str(here / "rnnoise_peer.mjs"), str(rnnoise), str(noisy_path), str(out_path)]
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


def speech_level_db(estimate, reference):
    """20 log10 of the scale of the reference inside the estimate (SI-SDR's projection)."""
    s = reference - reference.mean()
    e = estimate - estimate.mean()
    alpha = np.dot(e, s) / max(np.dot(s, s), 1e-20)
    return float(20 * np.log10(max(abs(alpha), 1e-6)))


def score_clip(clip, clips_dir, work, bin_dir, model, rnnoise, only=None, reused=None):
    name = clip["name"]
    clean = testset.read_wav(Path(clips_dir) / "clean" / f"{name}.wav").astype(np.float64)
    noisy_path = Path(clips_dir) / "noisy" / f"{name}.wav"
    noisy = testset.read_wav(noisy_path).astype(np.float64)
    mask = metrics.noise_only_mask(clean, SR)
    conditioned, gains = conditioning.condition(noisy)
    chain_clean = conditioning.apply(clean, gains)
    # (reference, the input the improvement is over), both from the same world.
    worlds = {"plain": (clean, noisy), "conditioned": (chain_clean, conditioned)}
    bases = {w: (metrics.si_sdr(given, ref), metrics.stoi(given, ref, SR)) for w, (ref, given) in worlds.items()}
    rows = {}
    for system in systems(rnnoise):
        if only and system not in only:
            if system not in reused:
                raise RuntimeError(f"{system} is neither run nor in the reused results for {name}")
            rows[system] = reused[system]
            continue
        out_path = Path(work) / f"{name}-{system}.wav"
        cost = run_system(system, noisy_path, out_path, bin_dir, model, rnnoise)
        out = noisy if system == "none" else testset.read_wav(out_path).astype(np.float64)
        if not np.all(np.isfinite(out)):
            raise RuntimeError(f"{system} wrote non-finite samples for {name}")
        world = "conditioned" if system == "ours" else "plain"
        ref, given = worlds[world]
        delay = 0 if system == "none" else metrics.estimate_delay(out, ref)
        aligned = metrics.align(out, delay, len(clean))
        sdr = metrics.si_sdr(aligned, ref)
        stoi = metrics.stoi(aligned, ref, SR)
        rows[system] = {
            "world": world,
            "si_sdr": sdr,
            "si_sdr_i": sdr - bases[world][0],
            "stoi": stoi,
            "stoi_i": stoi - bases[world][1],
            "level_db": speech_level_db(aligned, ref),
            "atten": 0.0 if system == "none" or clip["noise"] == "clean"
            else metrics.attenuation_db(given, aligned, mask),
            "delay": delay,
            "cost_us": cost,
        }
    return {**clip, "systems": rows}


def mean(rs, system, key):
    """Mean over clips; attenuation skips clips whose noise-only stretches are silent (a recorded
    effect that happens to pause there), where it is undefined."""
    return float(np.nanmean([r["systems"][system][key] for r in rs]))


def overall_table(results, names):
    lines = ["### Overall (noisy clips)", "",
             "| system | SI-SDR | ΔSI-SDR | STOI | ΔSTOI | speech level | attenuation | µs per 10 ms | delay |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for s in names:
        cost = "—" if s == "none" else f"{np.median([r['systems'][s]['cost_us'] for r in results]):.0f}"
        if s in NOTES:
            cost += f" ({NOTES[s]})"
        delay = "—" if s == "none" else str(int(np.median([r["systems"][s]["delay"] for r in results])))
        att = "—" if s == "none" else f"{mean(results, s, 'atten'):.1f} dB"
        lines.append(f"| {s} | {mean(results, s, 'si_sdr'):.2f} | {mean(results, s, 'si_sdr_i'):+.2f} | "
                     f"{mean(results, s, 'stoi'):.3f} | {mean(results, s, 'stoi_i'):+.3f} | "
                     f"{mean(results, s, 'level_db'):+.1f} dB | {att} | {cost} | {delay} |")
    return "\n".join(lines)


def group_table(results, names, key, title, label=None):
    groups = {}
    for r in results:
        groups.setdefault(label(r) if label else r[key], []).append(r)
    shown = [s for s in names if s != "none"]
    lines = [f"### {title}: ΔSI-SDR dB / ΔSTOI", "",
             f"| {key} | clips | " + " | ".join(shown) + " |",
             "|---|---:|" + "---|" * len(shown)]
    for g, rs in groups.items():
        cells = [f"{mean(rs, s, 'si_sdr_i'):+.2f} / {mean(rs, s, 'stoi_i'):+.3f}" for s in shown]
        lines.append(f"| {g} | {len(rs)} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def attenuation_table(results, names, key, title):
    """Noise taken out of the speech pauses, per group (the overall mean hides a noise that one
    system leaves in)."""
    groups = {}
    for r in results:
        groups.setdefault(r[key], []).append(r)
    shown = [s for s in names if s != "none"]
    lines = [f"### {title}: attenuation in the pauses, dB", "",
             f"| {key} | clips | " + " | ".join(shown) + " |", "|---|---:|" + "---|" * len(shown)]
    for g, rs in groups.items():
        lines.append(f"| {g} | {len(rs)} | " + " | ".join(f"{mean(rs, s, 'atten'):.1f}" for s in shown) + " |")
    return "\n".join(lines)


def clean_table(results, names):
    shown = [s for s in names if s != "none"]
    lines = ["### Clean speech without noise: SI-SDR dB / speech level dB", "",
             "| kind | clips | " + " | ".join(shown) + " |", "|---|---:|" + "---|" * len(shown)]
    groups = {"all": results}
    for r in results:
        groups.setdefault(r["kind"], []).append(r)
    for r in results:
        if "condition" in r:
            groups.setdefault(r["condition"], []).append(r)
    for g, rs in groups.items():
        cells = [f"{mean(rs, s, 'si_sdr'):.1f} / {mean(rs, s, 'level_db'):+.1f}" for s in shown]
        lines.append(f"| {g} | {len(rs)} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


LEGEND = (
    "ΔSI-SDR and ΔSTOI are improvements over the input, each scored against the same reference as "
    "the output: `ours-dn` (the denoiser alone, `--denoise-only`) and the peers against the clean "
    "speech, over the noisy input; `ours` (the program's chain: input conditioning, denoiser, "
    "Natural effect, clamp) against the clean speech through the same conditioning, over the "
    "conditioned noisy input. Speech level: the output's speech against its reference (negative: "
    "quieter). Attenuation: over noise-only stretches after the first second. Cost: median over "
    "clips of each run's median per 10 ms frame."
)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clips", required=True)
    ap.add_argument("--bin", required=True, help="folder with nalvoro-denoise-file and nalvoro-eval-peer")
    ap.add_argument("--model", help="model file for our denoiser (default: the embedded one)")
    ap.add_argument("--rnnoise", help="folder of the @shiguredo/rnnoise-wasm npm package")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--results", help="where to write results.json (default: beside the clips)")
    ap.add_argument("--only", help="comma-separated systems to run; the others' scores are taken from --reuse")
    ap.add_argument("--reuse", help="results.json of an earlier run on the same clips")
    args = ap.parse_args()

    clips = json.loads((Path(args.clips) / "clips.json").read_text())["clips"]
    names = systems(args.rnnoise)
    only = set(args.only.split(",")) if args.only else None
    if only and not args.reuse:
        ap.error("--only needs --reuse")
    reused = {r["name"]: r["systems"] for r in json.loads(Path(args.reuse).read_text())} if args.reuse else {}
    with tempfile.TemporaryDirectory() as work, ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda c: score_clip(c, args.clips, work, args.bin, args.model, args.rnnoise,
                                                     only, reused.get(c["name"], {})), clips))

    noisy = [r for r in results if r["noise"] != "clean"]
    clean = [r for r in results if r["noise"] == "clean"]
    detailed = [r for r in noisy if r.get("detail") and r["noise"] in ("hum", "babble")]
    tonal_groups = [r for r in noisy if r["noise"] in tonal.GROUPS]
    out = [overall_table(noisy, names),
           group_table(noisy, names, "noise", "Per noise type"),
           attenuation_table(noisy, names, "noise", "Per noise type"),
           group_table(detailed, names, "noise", "Hum and babble in detail",
                       label=lambda r: f"{r['noise']}, {r['detail']}") if detailed else "",
           group_table(tonal_groups, names, "noise", "Per kind of machine noise",
                       label=lambda r: tonal.GROUPS[r["noise"]]) if tonal_groups else "",
           attenuation_table([{**r, "noise": tonal.GROUPS[r["noise"]]} for r in tonal_groups], names, "noise",
                             "Per kind of machine noise") if tonal_groups else "",
           group_table(noisy, names, "snr", "Per input SNR (dB)"),
           group_table(noisy, names, "kind", "Per speech kind"),
           group_table(noisy, names, "level", "Per speech level") if all("level" in r for r in noisy) else ""]
    if all("condition" in r for r in noisy):
        out += [group_table(noisy, names, "condition", "Per condition"),
                group_table(noisy, names, "condition", "Per condition and noise",
                            label=lambda r: f"{r['condition']}, {r['noise']}")]
    if clean:
        out.append(clean_table(clean, names))
    print(LEGEND + "\n\n" + "\n\n".join(t for t in out if t))
    path = Path(args.results) if args.results else Path(args.clips) / "results.json"
    path.write_text(json.dumps(results, indent=1))


if __name__ == "__main__":
    main()
