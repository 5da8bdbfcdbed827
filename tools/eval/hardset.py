"""The harder held-out set: recorded noises and music, rooms, cheap microphones, quiet talkers.

    /usr/bin/python3 tools/eval/hardset.py --corpus build/eval/corpus \
        --noises build/eval/noise --out build/eval/hard

Same clip layout and speech as `testset.py` (the evaluation corpus: recordings, espeak-ng text and
Festival voices training never used), crossed over four conditions:

- dry: speech as recorded;
- room: speech in a synthetic room (`tools/train/rooms.py`, RT60 0.2-0.8 s, direct-to-reverberant
  ratio -3 to 10 dB). The reference is the early part (direct sound and the first 50 ms of
  reflections): a suppressor is not asked to undo the room's colouring, only what smears speech
  (the late tail, which counts against every system alike);
- mic: speech and noise through a cheap microphone (high-pass at 100-400 Hz, low-pass at
  3.4-8 kHz, a presence bump), every other clip also clipped at 25-70 % of its peak. The
  reference is the speech through the same microphone, unclipped: nothing can bring back the band
  the microphone never picked up, but clipping is damage;
- quiet: a quiet talker, speech at -50 to -40 dBFS (the others at -26 dBFS or -38 to -18).

and six noises: five of recorded sound from packages that training never heard
(`tools/train/recorded.py --split eval`: a football crowd; music; effects such as a dog, whistles,
hammering, sawing, a camera's click and notification sounds; a kitchen; birds, crickets and other
animals) and one of the shared generators (their eval seed), cycling through the generator types. Each condition x noise x SNR 0/5/10/15 dB x speech kind has
`--per-cell` clips; rooms and microphones also get clean speech without noise. SNR is active
reference speech power over mean noise power.
"""

import argparse
import json
import sys
from pathlib import Path

import numpy as np

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parent / "train"))
import corpus  # noqa: E402
import noises  # noqa: E402
import recorded  # noqa: E402
import rooms  # noqa: E402
import testset  # noqa: E402

SR = 48000
CONDITIONS = ("dry", "room", "mic", "quiet")


def recorded_crop(rng, stream, n):
    """n samples of a recorded stream from a random start, avoiding stretches that are mostly
    the silence between short effects."""
    for _ in range(20):
        start = int(rng.integers(0, len(stream) - n))
        x = stream[start : start + n].astype(np.float64)
        if np.sqrt(np.mean(x**2)) > 0.1:
            break
    return x


def build(corpus_dir, noises_dir, out_dir, per_cell, seed):
    out = Path(out_dir)
    (out / "clean").mkdir(parents=True, exist_ok=True)
    (out / "noisy").mkdir(parents=True, exist_ok=True)
    manifest = json.loads((Path(corpus_dir) / "corpus.json").read_text())
    kinds = [k for k in testset.KINDS if k in manifest["streams"]]
    streams = {k: corpus.load_stream(corpus_dir, k) for k in kinds}
    pool = np.concatenate([streams[k] for k in kinds])
    # Every category of the recordings given (validation clips use training's own).
    rec = recorded.load_streams(noises_dir)
    noise_kinds = tuple(sorted(rec)) + ("generated",)
    rng = np.random.default_rng(seed)
    generated = 0
    cells = [(c, nz, snr, per_cell) for c in CONDITIONS for nz in noise_kinds for snr in testset.SNRS]
    cells += [(c, "clean", None, 2) for c in ("room", "mic")]
    clips = []
    for kind in kinds:
        utts = manifest["streams"][kind]["utterances"]
        for cond, noise, snr, count in cells:
            for i in range(count):
                a = testset.speech_stretch(rng, streams[kind], utts, 1.5)
                b = testset.speech_stretch(rng, streams[kind], utts, 1.5)
                lead, gap, tail = (np.zeros(int(s * SR), np.float32) for s in (0.5, 1.0, 0.5))
                dry = np.concatenate([lead, a, gap, b, tail]).astype(np.float64)
                alt = (i + (snr or 0) // 5) % 2
                if cond == "quiet":
                    level_db, level = rng.uniform(-50, -40), "quiet"
                elif alt == 0:
                    level_db, level = testset.FIXED_DBFS, "-26 dBFS"
                else:
                    level_db, level = rng.uniform(-38, -18), "varied"
                detail = []
                speech = ref = dry
                if cond == "room":
                    rt60 = rng.uniform(0.2, 0.8)
                    speech, ref = rooms.reverberate(rng, dry, rt60)
                    detail.append(f"RT60 {rt60:.2f} s")
                scale = 10 ** (level_db / 20) / np.sqrt(testset.active_power(ref))
                speech, ref = speech * scale, ref * scale
                n = len(dry)
                if noise == "clean":
                    nz = np.zeros(n)
                else:
                    if noise == "generated":
                        gen = noises.TYPES[generated % len(noises.TYPES)]
                        generated += 1
                        nz = noises.make(gen, rng, n, pool).astype(np.float64)
                        detail.append(gen)
                    else:
                        nz = recorded_crop(rng, rec[noise], n)
                    nz *= np.sqrt(testset.active_power(ref) / 10 ** (snr / 10)) / np.sqrt(np.mean(nz**2))
                noisy = speech + nz
                if cond == "mic":
                    response = rooms.mic_response(rng, n)
                    ref, noisy = rooms.filtered(ref, response), rooms.filtered(noisy, response)
                    if alt == 1:
                        noisy = rooms.clip(noisy, rng)
                        detail.append("clipped")
                    else:
                        detail.append("band-limited")
                peak = np.max(np.abs(noisy))
                if peak > 0.99:  # keep the file unclipped beyond what the condition did
                    ref *= 0.99 / peak
                    noisy *= 0.99 / peak
                tag = f"{snr:02d}dB-{i}" if snr is not None else str(i)
                name = f"{cond}-{kind}-{noise}-{tag}"
                testset.write_wav(out / "clean" / f"{name}.wav", ref)
                testset.write_wav(out / "noisy" / f"{name}.wav", noisy)
                clips.append({"name": name, "kind": kind, "noise": noise, "snr": snr, "condition": cond,
                              "detail": ", ".join(detail), "level": level,
                              "speech_dbfs": round(float(level_db), 1), "seconds": round(n / SR, 2)})
    (out / "clips.json").write_text(json.dumps({"seed": seed, "clips": clips}, indent=1))
    return clips


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", required=True, help="evaluation corpus (tools/train/corpus.py --split eval)")
    ap.add_argument("--noises", required=True, help="held-out recordings (tools/train/recorded.py --split eval)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--per-cell", type=int, default=1, help="clips per condition x noise x SNR x kind")
    ap.add_argument("--seed", type=int, default=20262)
    args = ap.parse_args()
    clips = build(args.corpus, args.noises, args.out, args.per_cell, args.seed)
    print(f"{len(clips)} clips in {args.out}")


if __name__ == "__main__":
    main()
