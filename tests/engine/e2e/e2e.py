"""The Python half of scripts/e2e-linux: the test clip, and the measurements on the recordings.

    /usr/bin/python3 tests/engine/e2e/e2e.py clip OUT_DIR
        clean.wav and noisy.wav (48 kHz mono float): espeak-ng speech in seeded fan noise at
        5 dB SNR, laid out as 0.5 s noise, then the sentences in five voices with 0.6 s of noise
        after each; over two minutes, so that the timing rests on more than a short stretch.

    /usr/bin/python3 tests/engine/e2e/e2e.py measure WORK_DIR OFFSET_MS DENOISE_FILE
        reads clean.wav, noisy.wav, mic.f32 and cable.f32 (what nalvoro-e2e recorded from the
        microphone and the cable's monitor; the cable recording started OFFSET_MS after the
        microphone's), runs DENOISE_FILE (nalvoro-denoise-file) over the microphone recording
        and prints name=value lines: latency, and the SI-SDR improvement of the live and of the
        offline output.

    /usr/bin/python3 tests/engine/e2e/e2e.py soak-measure WORK_DIR
        reads what scripts/soak-linux left in WORK_DIR (the clip, mic.f32 and cable.f32 from
        nalvoro-soak-io and its io.txt, the program's log with its per-cycle counters, and
        resources.txt) and prints name=value lines: silences on the cable and in the microphone,
        latency, the program's counters and the growth of its memory, descriptors and threads.

The metrics (SI-SDR, delay, alignment, the conditioned reference) and the WAV and noise helpers
are the evaluation's own.
"""

import re
import subprocess
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools" / "eval"))
sys.path.insert(0, str(ROOT / "tools" / "train"))
import conditioning  # noqa: E402
import metrics  # noqa: E402
import noises  # noqa: E402
import testset  # noqa: E402

SR = 48000
SNR_DB = 5.0
SEED = 4242
SENTENCES = (
    "The quick brown fox jumps over the lazy dog while the kettle starts to whistle.",
    "Please call me back tomorrow morning, I will be at my desk after nine o'clock.",
    "The meeting moved to the small room on the third floor, next to the kitchen.",
    "Could you send me the numbers from last week before lunch, if that is not too much trouble?",
    "We should leave early on Friday, because the roads will be busy before the holiday.",
)
# Latency is measured in windows of this length, searching lags up to MAX_LAG_S.
WINDOW_S = 0.5
MAX_LAG_S = 0.25
# A block of the microphone that becomes visible this much after its time came late.
LATE_MS = 15.0


# Each sentence in each voice: over two minutes of clip, so that the timing of a run rests on
# more than one stretch of the machine's other work.
VOICES = ("en-us", "en-gb", "en-us+f3", "en-gb+m3", "en-us+f2")


def speak(text, voice="en-us"):
    """espeak-ng speech at 48 kHz as float64, silence trimmed at both ends."""
    wav = subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "--stdout", text],
                         check=True, capture_output=True).stdout
    raw = subprocess.run(["sox", "-t", "wav", "-", "-t", "raw", "-r", str(SR), "-e", "floating-point",
                          "-b", "32", "-c", "1", "-"], input=wav, check=True, capture_output=True).stdout
    x = np.frombuffer(raw, "<f4").astype(np.float64)
    active = np.flatnonzero(np.abs(x) > 1e-3)
    return x[active[0] : active[-1] + 1] if len(active) else x


def make_clip(out_dir):
    out = Path(out_dir)
    rng = np.random.default_rng(SEED)
    lead, gap = np.zeros(int(0.5 * SR)), np.zeros(int(0.6 * SR))
    speech = [speak(text, voice) for voice in VOICES for text in SENTENCES]
    clean = np.concatenate([lead] + [part for s in speech for part in (s, gap)])
    clean *= 10 ** (-26 / 20) / np.sqrt(testset.active_power(clean))
    noise = noises.make("fan", rng, len(clean)).astype(np.float64)
    noise *= np.sqrt(testset.active_power(clean) / 10 ** (SNR_DB / 10)) / np.sqrt(np.mean(noise**2))
    noisy = clean + noise
    peak = np.max(np.abs(noisy))
    if peak > 0.99:
        clean *= 0.99 / peak
        noisy *= 0.99 / peak
    testset.write_wav(out / "clean.wav", clean)
    testset.write_wav(out / "noisy.wav", noisy)
    print(f"clip_seconds={len(clean) / SR:.2f}")
    print(f"speech_seconds={sum(len(s) for s in speech) / SR:.2f}")


def delay_of(output, clean):
    """The delay of `output` against `clean` (searched over the whole output), in samples."""
    padded = np.zeros(max(len(output), len(clean)))
    padded[: len(clean)] = clean
    return metrics.estimate_delay(output, padded, max_lag=max(len(output) - len(clean), 0))


def aligned_to(output, clean, step=SR // 4, search=SR // 50):
    """`output` shifted back to line up with `clean`, a quarter of a second at a time.

    The live path may shorten its output queue while it runs, which steps its delay by a few
    milliseconds once; one alignment for the whole clip would score everything after the step
    as damage. Each piece is therefore aligned on its own, within `search` samples of the delay
    of the whole clip (a piece too quiet to tell keeps the last delay): a step costs only the
    piece it falls in, and gaps and distortion still count in full."""
    whole = delay_of(output, clean)
    out = np.zeros(len(clean), np.float64)
    delay = whole
    for start in range(0, len(clean), step):
        ref = clean[start : start + step]
        low = max(whole - search + start, 0)
        part = output[low : low + len(ref) + 2 * search]
        if np.sqrt(np.mean(ref**2)) > 1e-4 and len(part) >= len(ref):
            padded = np.zeros(len(part))
            padded[: len(ref)] = ref
            delay = low - start + metrics.estimate_delay(part, padded, max_lag=len(part) - len(ref))
        piece = np.asarray(output[start + delay : start + delay + len(ref)], np.float64)
        out[start : start + len(piece)] = piece
    return out


def latencies_ms(mic, cable, offset_ms, speech):
    """Microphone -> cable delay per window where the microphone carries speech, in ms.

    `speech` is the clean clip laid over the microphone's time line. Windows without speech are
    left out: the pipeline removes the noise there, so the cable holds too little of it to time,
    and such windows gave delays of 20 to 250 ms that no sample took."""
    window, max_lag = int(WINDOW_S * SR), int(MAX_LAG_S * SR)
    out = []
    for start in range(0, len(mic) - window - max_lag, window):
        ref = mic[start : start + window]
        if np.sqrt(np.mean(speech[start : start + window] ** 2)) < 1e-3:
            continue
        # The cable recording started offset_ms after the microphone's: cable[lo] was recorded at
        # the moment of mic[start], so the lag found from there is the delay (plus what the
        # rounding of the shift left over).
        shift = int(round(offset_ms * SR / 1000))
        lo = start - shift
        if lo < 0 or lo + window + max_lag > len(cable):
            continue
        padded = np.zeros(window + max_lag)
        padded[:window] = ref
        lag = metrics.estimate_delay(cable[lo : lo + window + max_lag], padded, max_lag=max_lag)
        out.append(lag * 1000.0 / SR + offset_ms - shift * 1000.0 / SR)
    return out


def silent_runs_at(x, min_length):
    """Where `x` holds runs of at least `min_length` exact zeros: their starts and lengths."""
    silent = np.concatenate([[False], np.asarray(x) == 0.0, [False]])
    edges = np.flatnonzero(np.diff(silent.astype(np.int8)))
    starts, lengths = edges[0::2], edges[1::2] - edges[0::2]
    keep = lengths >= min_length
    return starts[keep], lengths[keep]


def silent_runs(x, min_length):
    """How many runs of at least `min_length` exact zeros `x` holds."""
    return len(silent_runs_at(x, min_length)[0])


def unexplained_gaps(cable_starts, cable_lengths, mic_starts, mic_lengths, shift, before):
    """The cable's gaps that no gap of the microphone explains, as a boolean mask.

    A cable gap at cable sample c lies at microphone sample c + shift; a microphone gap explains
    it when the two overlap once the microphone's is moved later by anything from 0 to `before`
    samples (the pipeline's delay)."""
    out = np.ones(len(cable_starts), bool)
    for i, (c, n) in enumerate(zip(cable_starts + shift, cable_lengths)):
        # microphone gap [m, m + k) moved by up to `before` overlaps [c, c + n)
        out[i] = not np.any((mic_starts < c + n) & (mic_starts + mic_lengths + before > c))
    return out


def measure(work_dir, offset_ms, denoise_file):
    work = Path(work_dir)
    clean = testset.read_wav(work / "clean.wav").astype(np.float64)
    noisy = testset.read_wav(work / "noisy.wav").astype(np.float64)
    mic = np.fromfile(work / "mic.f32", "<f4").astype(np.float64)
    cable = np.fromfile(work / "cable.f32", "<f4").astype(np.float64)

    # The offline chain gets exactly what the live chain got: the microphone recording, with the
    # silence before the clip that the live input conditioning also went through.
    testset.write_wav(work / "mic.wav", mic)
    subprocess.run([denoise_file, str(work / "mic.wav"), str(work / "file.wav")], check=True,
                   capture_output=True)
    file_out = testset.read_wav(work / "file.wav").astype(np.float64)

    # Scored as the evaluation scores the program's chain: against the clean speech put through
    # the same high-pass and input gain (taken where the clip sits in the microphone recording),
    # the improvement over the noisy input against the plain clean speech.
    start = delay_of(mic, noisy)
    clean_at = np.zeros(len(mic))
    clean_at[start : start + len(clean)] = clean[: len(mic) - start]
    lat = latencies_ms(mic, cable, offset_ms, clean_at)
    _, gains = conditioning.condition(mic)
    reference = conditioning.apply(clean_at, gains)[start : start + len(clean)]
    base = metrics.si_sdr(noisy, clean)
    live = metrics.si_sdr(aligned_to(cable, reference), reference)
    offline = metrics.si_sdr(aligned_to(file_out, reference), reference)
    # Gaps in the microphone itself (exact silence of 1 ms or more inside the clip, which the
    # clip's noise never has): the fake microphone's own dropouts, which no pipeline can undo.
    mic_starts, mic_lengths = silent_runs_at(mic[start : start + len(noisy)], SR // 1000)
    print(f"microphone_gaps={len(mic_starts)}")
    # Gaps in what the cable carried while the clip played: the pipeline's own dropouts, and any
    # the sound server made when the program's playback reached it too late; those that follow
    # no gap of the microphone are the program's (or the server's playback side's).
    cable_start = delay_of(cable, noisy)
    starts, lengths = silent_runs_at(cable[cable_start : cable_start + len(noisy)], SR // 1000)
    shift = cable_start + int(round(offset_ms * SR / 1000)) - start
    alone = unexplained_gaps(starts, lengths, mic_starts, mic_lengths, shift, MAX_LAG_S * SR)
    print(f"cable_gaps={len(starts)}")
    print(f"cable_gaps_unexplained={int(np.sum(alone))}")
    print(f"cable_gap_max_ms={(np.max(lengths) * 1000 / SR if len(lengths) else 0):.1f}")
    print(f"cable_gap_unexplained_max_ms="
          f"{(np.max(lengths[alone]) * 1000 / SR if np.any(alone) else 0):.1f}")
    print(f"latency_windows={len(lat)}")
    if lat:
        print(f"latency_ms={np.median(lat):.1f}")
        print(f"latency_p95_ms={np.percentile(lat, 95):.1f}")
        print(f"latency_max_ms={np.max(lat):.1f}")
    else:
        print("latency_ms=none")
        print("latency_p95_ms=none")
    print(f"si_sdr_noisy_db={base:.2f}")
    print(f"si_sdr_gain_db={live - base:.2f}")
    print(f"file_si_sdr_gain_db={offline - base:.2f}")
    print(f"si_sdr_gain_difference_db={abs(live - offline):.2f}")


LEVEL_LINE = re.compile(r"seviye: .*boş kalan (\d+) atılan (\d+) giriş kaybı (\d+)")


def counter_lines(log):
    """The program's per-cycle counters (underrun frames, dropped samples, input lost), in order."""
    out = []
    for line in Path(log).read_text(errors="replace").splitlines():
        m = LEVEL_LINE.search(line)
        if m:
            out.append(tuple(int(v) for v in m.groups()))
    return np.array(out, np.int64).reshape(-1, 3)


def soak_measure(work_dir):
    """The measurements of scripts/soak-linux, as name=value lines."""
    work = Path(work_dir)
    io = dict(line.split("=", 1) for line in (work / "io.txt").read_text().split())
    offset_ms = float(io["recording_offset_ms"])
    clean = testset.read_wav(work / "clean.wav").astype(np.float32)
    noisy = testset.read_wav(work / "noisy.wav").astype(np.float32)
    mic = np.fromfile(work / "mic.f32", "<f4")
    cable = np.fromfile(work / "cable.f32", "<f4")
    minutes = len(mic) / SR / 60
    print(f"recorded_minutes={minutes:.2f}")

    # Both recordings from the first loop of the clip on, on the microphone's time line.
    start = delay_of(mic[: len(noisy) + 10 * SR], noisy)
    shift = int(round(offset_ms * SR / 1000))  # cable[i] was recorded with mic[i + shift]
    mic_starts, mic_lengths = silent_runs_at(mic[start:], SR // 1000)
    c0 = max(start - shift, 0)
    starts, lengths = silent_runs_at(cable[c0:], SR // 1000)
    alone = unexplained_gaps(starts, lengths, mic_starts, mic_lengths, c0 + shift - start,
                             MAX_LAG_S * SR)
    ms = lengths * 1000.0 / SR
    print(f"microphone_gaps={len(mic_starts)}")
    print(f"microphone_gap_total_ms={np.sum(mic_lengths) * 1000.0 / SR:.1f}")
    print(f"cable_silences={len(starts)}")
    print(f"cable_silence_total_ms={np.sum(ms):.1f}")
    print(f"cable_silence_max_ms={(np.max(ms) if len(ms) else 0):.1f}")
    print(f"cable_silences_unexplained={int(np.sum(alone))}")
    print(f"cable_silences_unexplained_over_20ms={int(np.sum(alone & (ms > 20)))}")
    print(f"cable_silence_unexplained_max_ms={(np.max(ms[alone]) if np.any(alone) else 0):.1f}")
    print(f"cable_silences_unexplained_per_10min={np.sum(alone) * 10 / max(minutes, 1e-9):.2f}")
    for s_, n_ in list(zip(starts[alone], ms[alone]))[:20]:
        print(f"cable_silence_at_s={(c0 + s_) / SR:.3f}:{n_:.1f}ms")

    # Late delivery: the microphone's blocks that became visible more than LATE_MS after their
    # time (their data is whole, so no gap in the microphone shows it), and how many of the gaps
    # above followed one. No pipeline can play a sample before it has arrived.
    blocks_path = work / "mic-blocks.f32"
    if blocks_path.exists():
        blocks = np.fromfile(blocks_path, "<f4").reshape(-1, 2).astype(np.float64)
        frames_end = np.cumsum(blocks[:, 0])
        lateness = (blocks[:, 1] - np.percentile(blocks[:, 1], 5)) * 1000.0
        late = lateness > LATE_MS
        late_starts = (frames_end - blocks[:, 0])[late].astype(np.int64) - start
        late_lengths = blocks[late, 0].astype(np.int64)
        after_late = ~unexplained_gaps(starts[alone], lengths[alone], late_starts, late_lengths,
                                       c0 + shift - start, MAX_LAG_S * SR)
        print(f"microphone_late_blocks={int(np.sum(late))}")
        print(f"microphone_lateness_max_ms={np.max(lateness):.1f}")
        print(f"cable_silences_unexplained_after_late_microphone={int(np.sum(after_late))}")

    # Latency: 0.5 s windows every 5 s where the clip's speech plays (the clean clip, tiled over
    # the loops), timed as scripts/e2e-linux times them.
    window, max_lag, step = int(WINDOW_S * SR), int(MAX_LAG_S * SR), 5 * SR
    lat = []
    for j in range(start, len(mic) - window - max_lag, step):
        p = (j - start) % len(clean)
        if p + window > len(clean) or np.sqrt(np.mean(clean[p : p + window] ** 2)) < 1e-3:
            continue
        lo = j - shift
        if lo < 0 or lo + window + max_lag > len(cable):
            continue
        padded = np.zeros(window + max_lag)
        padded[:window] = mic[j : j + window]
        lag = metrics.estimate_delay(cable[lo : lo + window + max_lag].astype(np.float64), padded,
                                     max_lag=max_lag)
        lat.append(lag * 1000.0 / SR + offset_ms - shift * 1000.0 / SR)
    print(f"latency_windows={len(lat)}")
    if lat:
        print(f"latency_ms={np.median(lat):.1f}")
        print(f"latency_p95_ms={np.percentile(lat, 95):.1f}")
        print(f"latency_max_ms={np.max(lat):.1f}")

    # The program's own counters (one line a cycle of 500 ms); the first 2 s belong to the start.
    counters = counter_lines(work / "program.log")
    if len(counters) > 4:
        steady = counters[4:]
        grew = np.diff(steady[:, 0]) > 0
        print(f"underrun_frames={steady[-1, 0] - steady[0, 0]}")
        print(f"underrun_cycles={int(np.sum(grew))}")
        print(f"dropped_samples={steady[-1, 1] - steady[0, 1]}")
        print(f"input_lost_samples={steady[-1, 2] - steady[0, 2]}")
    starts_text = Path(work / "program.log").read_text(errors="replace")
    print(f"pipeline_starts={starts_text.count('başladı:')}")

    # Growth of the program's memory, descriptors and threads from the first minute on.
    rows = np.loadtxt(work / "resources.txt", ndmin=2)
    if len(rows):
        first = rows[np.searchsorted(rows[:, 0], 60.0) if rows[-1, 0] > 60 else 0]
        last = rows[-1]
        for i, name in ((1, "rss_kb"), (2, "fds"), (3, "threads")):
            print(f"{name}_start={int(first[i])}")
            print(f"{name}_end={int(last[i])}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "clip":
        make_clip(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "measure":
        measure(sys.argv[2], float(sys.argv[3]), sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == "soak-measure":
        soak_measure(sys.argv[2])
    else:
        sys.exit(__doc__)
