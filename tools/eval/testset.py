"""Deterministic evaluation set: 48 kHz noisy speech with clean references.

    /usr/bin/python3 tools/eval/testset.py --corpus build/model-data/eval --out build/eval/clips

Clip layout: 0.5 s of noise, a first speech stretch, 1 s of noise, a second speech stretch,
0.5 s of noise. Speech comes from the evaluation corpus (recordings, espeak-ng text and Festival
voices that training never used), noises from the shared generators with seeds training never
used. Every noise type is crossed with SNR 0, 5, 10, 15 dB and each speech kind the corpus holds
(real, synthetic, festival). Within a cell, every other clip has its speech at a fixed active level
of -26 dBFS (where the program's input conditioning aims), the others at a level drawn from -38 to
-18 dBFS. Hum alternates between 50 and 60 Hz mains, always with strong harmonics; babble
alternates between crowds of recorded voices only and crowds of every kind. SNR is active speech
power (10 ms frames within 40 dB of the loudest) over mean noise power. A few clips per kind carry
no noise at all (noise "clean"), to check that clean speech comes through unharmed.
Writes `clean/NAME.wav`, `noisy/NAME.wav` (float WAV) and `clips.json`.

`--noise-set tonal` crosses the same layout with the held-out machine noises of `tonal.py`
(mains buzz from a rectifier's charging pulses and from a dimmer, twin PC coolers, a turning desk
fan, an air-conditioning unit, coil whine; mechanisms the training generators never use) instead
of the generator types, and `--noise-set machines` with the training's own machine generators
(`noises.MACHINE_TYPES`: buzz, cooler, hvac, whine), for validation clips from the training
corpus only.
"""

import argparse
import json
import struct
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "train"))
import noises  # noqa: E402
import tonal  # noqa: E402

SR = 48000
SNRS = (0, 5, 10, 15)
KINDS = ("synthetic", "real", "festival")
FIXED_DBFS = -26.0


def write_wav(path, samples):
    """32-bit float mono WAV at 48 kHz."""
    data = np.asarray(samples, "<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 4 + 26 + 12 + 8 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHHH", 18, 3, 1, SR, SR * 4, 4, 32, 0)
    header += b"fact" + struct.pack("<II", 4, len(samples))
    header += b"data" + struct.pack("<I", len(data))
    Path(path).write_bytes(header + data)


def read_wav(path):
    """Reads the float WAVs this module writes and the float WAVs the tools write."""
    raw = Path(path).read_bytes()
    pos = 12
    while pos < len(raw):
        cid, size = raw[pos : pos + 4], struct.unpack("<I", raw[pos + 4 : pos + 8])[0]
        if cid == b"data":
            return np.frombuffer(raw[pos + 8 : pos + 8 + size], "<f4").astype(np.float32)
        pos += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


class Stream:
    """One or more int16 corpus streams end to end, read from disk on demand: slicing gives float32
    samples exactly as `corpus.load_stream` would, without holding gigabytes of floats (the
    training corpus is over eight hours)."""

    def __init__(self, corpus_dir, names):
        self.parts = [np.memmap(Path(corpus_dir) / f"{n}.i16", dtype=np.int16, mode="r") for n in names]
        self.starts = np.cumsum([0] + [len(p) for p in self.parts])

    def __len__(self):
        return int(self.starts[-1])

    def __getitem__(self, key):
        start, stop, _ = key.indices(len(self))
        pieces = []
        for part, first in zip(self.parts, self.starts[:-1]):
            lo, hi = max(start - first, 0), min(stop - first, len(part))
            if lo < hi:
                pieces.append(np.asarray(part[lo:hi]))
        joined = np.concatenate(pieces) if pieces else np.zeros(0, np.int16)
        return joined.astype(np.float32) / 32767.0


def speech_stretch(rng, stream, utterances, min_seconds, max_seconds=4.0):
    """Consecutive utterances of the stream from a random start, with 0.1-0.25 s pauses, until
    at least `min_seconds` long; cut at `max_seconds` (with a 20 ms fade) so that one long line
    of dialog does not make a clip long."""
    parts, total = [], 0
    i = int(rng.integers(len(utterances)))
    while total < min_seconds * SR:
        start, length, _ = utterances[i % len(utterances)]
        parts.append(stream[start : start + length])
        total += length
        gap = np.zeros(int(rng.uniform(0.1, 0.25) * SR), np.float32)
        parts.append(gap)
        total += len(gap)
        i += 1
    out = np.concatenate(parts[:-1])
    limit = int(max_seconds * SR)
    if len(out) > limit:
        out = out[:limit].copy()
        fade = int(0.02 * SR)
        out[-fade:] *= np.linspace(1.0, 0.0, fade, dtype=np.float32)
    return out


def active_power(x):
    n = len(x) // 480
    e = np.mean(np.square(x[: n * 480].reshape(n, 480).astype(np.float64)), axis=1)
    return float(np.mean(e[e > e.max() * 1e-4]))


NOISE_SETS = {"generators": noises.TYPES, "machines": noises.MACHINE_TYPES, "tonal": tonal.TYPES}


def make_noise(kind, rng, n, alt, pools):
    """A clip's noise; `alt` (0 or 1) picks hum at 50 or 60 Hz, babble from recorded voices only
    or from every kind."""
    if kind in tonal.GENERATORS:
        return tonal.make(kind, rng, n), tonal.GROUPS[kind]
    if kind == "hum":
        return noises.hum(rng, n, f0=(50.0, 60.0)[alt], strong=True), f"{(50, 60)[alt]} Hz"
    if kind == "babble":
        name = ("real", "mixed")[alt]
        return noises.babble(rng, n, pools[name]), f"{name} voices"
    return noises.make(kind, rng, n), ""


def build(corpus_dir, out_dir, per_cell, seed, clean_per_kind=4, noise_set="generators"):
    """Writes the clips and returns their descriptions."""
    out = Path(out_dir)
    (out / "clean").mkdir(parents=True, exist_ok=True)
    (out / "noisy").mkdir(parents=True, exist_ok=True)
    manifest = json.loads((Path(corpus_dir) / "corpus.json").read_text())
    kinds = [k for k in KINDS if k in manifest["streams"]]
    streams = {k: Stream(corpus_dir, [k]) for k in kinds}
    pools = {"real": streams["real"], "mixed": Stream(corpus_dir, kinds)}
    rng = np.random.default_rng(seed)
    clips = []
    cells = [(noise, snr, per_cell) for noise in NOISE_SETS[noise_set] for snr in SNRS]
    cells.append(("clean", None, clean_per_kind))
    for kind in kinds:
        utts = manifest["streams"][kind]["utterances"]
        for noise, snr, count in cells:
            for i in range(count):
                a = speech_stretch(rng, streams[kind], utts, 1.5)
                b = speech_stretch(rng, streams[kind], utts, 1.5)
                lead, gap, tail = (np.zeros(int(s * SR), np.float32) for s in (0.5, 1.0, 0.5))
                clean = np.concatenate([lead, a, gap, b, tail]).astype(np.float64)
                fixed = i % 2 == 0
                level_db = FIXED_DBFS if fixed else rng.uniform(-38, -18)
                clean *= 10 ** (level_db / 20) / np.sqrt(active_power(clean))
                if noise == "clean":
                    noisy, detail = clean.copy(), ""
                else:
                    # Crossed with the level choice (i % 2) over the SNRs of a cell.
                    n, detail = make_noise(noise, rng, len(clean), (i + snr // 5) % 2, pools)
                    n = n.astype(np.float64)
                    n *= np.sqrt(active_power(clean) / 10 ** (snr / 10)) / np.sqrt(np.mean(n**2))
                    noisy = clean + n
                peak = np.max(np.abs(noisy))
                if peak > 0.99:  # keep the input unclipped; SNR is unchanged
                    clean *= 0.99 / peak
                    noisy *= 0.99 / peak
                name = f"{kind}-{noise}-{snr:02d}dB-{i}" if snr is not None else f"{kind}-{noise}-{i}"
                write_wav(out / "clean" / f"{name}.wav", clean)
                write_wav(out / "noisy" / f"{name}.wav", noisy)
                clips.append({"name": name, "kind": kind, "noise": noise, "snr": snr, "detail": detail,
                              "level": "-26 dBFS" if fixed else "varied",
                              "speech_dbfs": round(level_db, 1), "seconds": round(len(clean) / SR, 2)})
    (out / "clips.json").write_text(json.dumps({"seed": seed, "clips": clips}, indent=1))
    return clips


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", required=True, help="evaluation corpus (tools/train/corpus.py --split eval)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--per-cell", type=int, default=2, help="clips per kind x noise x SNR")
    ap.add_argument("--clean-per-kind", type=int, default=4,
                    help="clips of clean speech per kind (with --per-cell 0: a transparency set)")
    ap.add_argument("--seed", type=int, default=20261)
    ap.add_argument("--noise-set", choices=sorted(NOISE_SETS), default="generators",
                    help="generators (the shared generator types), tonal (held-out machine noises) "
                         "or machines (training's machine generators, for validation only)")
    args = ap.parse_args()
    clips = build(args.corpus, args.out, args.per_cell, args.seed, args.clean_per_kind, args.noise_set)
    print(f"{len(clips)} clips in {args.out}")


if __name__ == "__main__":
    main()
