"""Recorded noises and music from Debian's game, sound-theme and music packages, at 48 kHz.

    /usr/bin/python3 tools/train/recorded.py --split train --out build/model-data/noise-train

The generators of `noises.py` are all synthetic; these are real recordings (wind, fire, water,
thunder, machines, a city, a television, typing on a real keyboard, footsteps, a football crowd,
a dog, whistles, music, notification sounds). Every package belongs to one split only, so that no
held-out recording, and no recording of a held-out package, is ever heard in training.

Each category becomes one stream: the recordings one after the other, each set to an RMS of 1
over its active part, short effects (under 2 s) followed by 0.2-3 s of silence so that they come
and go as in a room. Written as `recorded.i16` (int16 at 1/8 full scale) plus `recorded.json`
(the categories' offsets and lengths, and every file used).
"""

import argparse
import json
import random
import subprocess
import sys
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

SR = 48000
SCALE = 8.0  # unit-RMS noise stored as int16 at 1/8 full scale: headroom for peaks of 8x RMS

# (package, split, category, path or archive, glob). Packages are split whole between training
# and the held-out set. Never any of the reserved packages (alsa-utils' sounds, ktuberling-data,
# asterisk-core-sounds-en, codec2-examples, festvox-kallpc16k, festvox-us-slt-hts), nor files
# that hold speech (etw's commentary, tuxpaint's spoken prompts).
UFOAI = "/usr/share/games/ufoai/base/0snd.pk3"
WIDELANDS = "/usr/share/games/widelands/data/sound"
SOURCES = [
    # Training.
    ("ufoai-sound", "train", "ambience", UFOAI, "sound/ambience/*.ogg"),
    ("ufoai-sound", "train", "steps", UFOAI, "sound/footsteps/*.ogg"),
    ("ufoai-sound", "train", "effects", UFOAI, "sound/doors/*.ogg"),
    ("ufoai-sound", "train", "effects", UFOAI, "sound/impact/*.ogg"),
    ("lincity-ng-data", "train", "ambience", "/usr/share/games/lincity-ng/sounds", "*.wav"),
    ("lincity-ng-data", "train", "music", "/usr/share/games/lincity-ng/music/default", "*.ogg"),
    ("bucklespring-data", "train", "keys", "/usr/share/buckle/wav", "*.wav"),
    ("extremetuxracer-data", "train", "music", "/usr/share/games/etr/music", "*.ogg"),
    ("extremetuxracer-data", "train", "ambience", "/usr/share/games/etr/sounds", "*_slide.wav"),
    ("minetest-data", "train", "steps", "/usr/share/games/minetest/games/minetest_game/mods",
     "*/sounds/*.ogg"),
    # The robots' motors, engines and machines of a programming game: short seamless loops, kept
    # only when steady (see `steady_loop`) and repeated into a few seconds of machine noise.
    ("colobot-common-sounds", "train", "machines", "/usr/share/games/colobot/sounds", "*.wav"),
    # Held out (evaluation only).
    ("etw-data", "eval", "crowd", "/usr/share/games/etw/crowd", "*.wav"),
    # Not the samples that are shouts or words (hallelujah, letsgo, ouch, pass, replay, ...).
] + [("etw-data", "eval", "effects", "/usr/share/games/etw/snd", f"{name}.wav")
     for name in ("bandierina", "boou", "cannon", "crash", "crowd", "dog", "fischiocorto",
                  "fischiolungo", "fondo", "palo", "shoot", "shoot2", "shoot3", "shot")] + [
    ("etw-data", "eval", "music", "/usr/share/games/etw/music", "*.wav"),
    ("asterisk-moh-opsound-wav", "eval", "music", "/usr/share/asterisk/moh", "*.wav"),
    ("lomiri-sounds", "eval", "effects", "/usr/share/sounds/lomiri/notifications", "*"),
    ("lomiri-sounds", "eval", "effects", "/usr/share/sounds/lomiri/camera", "*/*"),
    ("lomiri-sounds", "eval", "music", "/usr/share/sounds/lomiri/ringtones", "*"),
    ("freeciv-data", "eval", "music", "/usr/share/games/freeciv/stdmusic", "*.ogg"),
    ("freeciv-data", "eval", "effects", "/usr/share/games/freeciv/stdsounds", "*.ogg"),
    ("widelands-data", "eval", "kitchen", WIDELANDS, "*/taverns/*.ogg"),
    ("widelands-data", "eval", "animals", WIDELANDS, "animals/*.ogg"),
] + [("widelands-data", "eval", "effects", WIDELANDS, f"{folder}/*.ogg")
     for folder in ("hammering", "smiths", "sawmill", "woodcutting", "stonecutting", "mill", "atlanteans/saw")] + [
]
PACKAGES = sorted({s[0] for s in SOURCES})


def decode(path):
    """Any file sox reads, as mono float32 at 48 kHz."""
    out = subprocess.run(["sox", str(path), "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1",
                          "-r", str(SR), "-", "remix", "-", "rate", "-v"], capture_output=True)
    if out.returncode != 0:
        return None
    return np.frombuffer(out.stdout, dtype=np.float32)


def files(split):
    """(package, category, label, loader) of every recording of a split, in a fixed order."""
    out = []
    for package, s, category, where, pattern in SOURCES:
        if s != split:
            continue
        if where.endswith(".pk3"):
            if not Path(where).exists():
                continue
            with zipfile.ZipFile(where) as z:
                names = sorted(n for n in z.namelist() if Path(n).match(pattern))
            for n in names:
                out.append((package, category, f"{package}:{n}", ("zip", where, n)))
        else:
            for p in sorted(Path(where).glob(pattern)):
                if p.is_file():
                    out.append((package, category, f"{package}:{p.name}", ("file", str(p))))
    return out


def load(source):
    if source[0] == "file":
        return decode(source[1])
    with zipfile.ZipFile(source[1]) as z, tempfile.TemporaryDirectory() as tmp:
        p = Path(tmp, Path(source[2]).name)
        p.write_bytes(z.read(source[2]))
        return decode(p)


def active_rms(x):
    """RMS over the 10 ms frames within 40 dB of the loudest (so that silence in a file does not
    make its sound louder than its neighbours')."""
    n = len(x) // 480
    if n == 0:
        return 0.0
    e = np.mean(x[: n * 480].reshape(n, 480).astype(np.float64) ** 2, axis=1)
    if e.max() <= 1e-12:
        return 0.0
    return float(np.sqrt(np.mean(e[e > e.max() * 1e-4])))


# Categories made of loops: a file joins only if it is a steady loop, and is repeated to LOOP_SECONDS.
LOOPED = {"machines"}
LOOP_SECONDS = 8.0


def steady_loop(x):
    """A steady machine loop rather than an effect or a beep: at least 0.5 s long, its 50 ms levels
    within 2.5 dB (standard deviation) of each other, and not a pure tone (90 % of the energy
    within 2 % of the strongest frequency)."""
    if len(x) < SR // 2:
        return False
    n = len(x) // 2400
    e = np.mean(x[: n * 2400].reshape(n, 2400).astype(np.float64) ** 2, axis=1) + 1e-12
    level = 10 * np.log10(e)
    if np.std(level[level > level.max() - 30]) > 2.5:
        return False
    spec = np.abs(np.fft.rfft(x[: 4 * SR].astype(np.float64))) ** 2
    f = np.fft.rfftfreq(min(len(x), 4 * SR), 1.0 / SR)
    peak = f[np.argmax(spec)]
    return bool(spec[np.abs(f - peak) <= 0.02 * peak + 2.0].sum() < 0.9 * spec.sum())


def build(split, out_dir, seed=5, workers=4):
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(seed)
    jobs = files(split)
    if not jobs:
        raise SystemExit(f"recorded.py: no recordings for {split}; run tools/train/install-data")
    with ThreadPoolExecutor(workers) as pool:
        audio = list(pool.map(lambda j: load(j[3]), jobs))
    streams, used = {}, []
    for (package, category, label, _), x in zip(jobs, audio):
        if x is None or len(x) < 2400 or not np.all(np.isfinite(x)):
            continue
        rms = active_rms(x)
        if rms < 1e-5:
            continue
        if category in LOOPED:
            if not steady_loop(x):
                continue
            x = np.tile(x, int(np.ceil(LOOP_SECONDS * SR / len(x))))
        x = np.clip(x / rms, -SCALE, SCALE).astype(np.float32)
        parts = streams.setdefault(category, [])
        parts.append(x)
        if len(x) < 2 * SR:
            parts.append(np.zeros(int(rng.uniform(0.2, 3.0) * SR), np.float32))
        used.append({"package": package, "category": category, "file": label,
                     "seconds": round(len(x) / SR, 2)})
    manifest = {"split": split, "sample_rate": SR, "scale": SCALE, "categories": {}, "files": used}
    data, pos = [], 0
    for category in sorted(streams):
        x = np.concatenate(streams[category])
        data.append(x)
        manifest["categories"][category] = {"offset": pos, "samples": len(x),
                                            "minutes": round(len(x) / SR / 60, 2)}
        pos += len(x)
        print(f"{split} {category}: {len(x) / SR / 60:.1f} min", file=sys.stderr)
    q = np.round(np.concatenate(data) / SCALE * 32767).astype(np.int16)
    (out_dir / "recorded.i16").write_bytes(q.tobytes())
    (out_dir / "recorded.json").write_text(json.dumps(manifest, indent=1))
    return manifest


def load_streams(out_dir):
    """The categories of a built split as float32 arrays at unit active RMS."""
    out_dir = Path(out_dir)
    manifest = json.loads((out_dir / "recorded.json").read_text())
    raw = np.fromfile(out_dir / "recorded.i16", dtype=np.int16)
    scale = manifest["scale"] / 32767.0
    return {c: raw[v["offset"] : v["offset"] + v["samples"]].astype(np.float32) * scale
            for c, v in manifest["categories"].items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--split", choices=["train", "eval"], required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--workers", type=int, default=4)
    args = ap.parse_args()
    build(args.split, args.out, workers=args.workers)


if __name__ == "__main__":
    main()
