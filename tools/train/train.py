"""Trains the denoiser on mixtures made on the fly from the speech corpus and seeded noises.

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/train/train.py \
        --data build/model-data/train --out build/model-train --minutes 60

Each step draws a batch of 4 s mixtures: a speech stretch (real or synthetic; 8 % of the items
have none), randomly equalised and levelled between -46 and -14 dBFS, plus one or two noises from
a seeded noise bank at an SNR of -5 to 20 dB. The mixtures go through the same framing and
high-pass as in the program. The loss compares compressed magnitudes and compressed complex
spectra of the masked mixture with the clean speech, with an extra term against over-suppressing
speech. Training stops when the time budget is spent; checkpoints are written as it goes.
"""

import argparse
import json
import math
import os
import sys
import time
from pathlib import Path

import numpy as np
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))
import corpus  # noqa: E402
import hostdsp  # noqa: E402
import model as model_lib  # noqa: E402
import noises  # noqa: E402
import recorded  # noqa: E402
import rooms  # noqa: E402

HOP = hostdsp.HOP
COMPRESS = 0.3
# Share of items per speech stream: recorded speech, espeak-ng, Festival diphone voices.
STREAM_SHARES = {"real": 0.42, "synthetic": 0.40, "diphone": 0.18}


class NoiseBank:
    """Per noise type, a few minutes of seeded noise; items take random stretches of it. Babble
    is made fresh for every item instead, from the whole speech pool, so that the network never
    hears the same crowd twice."""

    def __init__(self, seed, speech_pool, clips=48, seconds=12.0, recorded_dir=None, recorded_share=0.0,
                 machine_share=0.0):
        rng = np.random.default_rng(seed)
        n = int(seconds * hostdsp.SAMPLE_RATE)
        self.pool = speech_pool
        # The machine generators join the bank only when they are drawn, so that runs without them
        # get the same bank (and mixtures) as before.
        self.machine_share = machine_share
        kinds = noises.TRAIN_TYPES if machine_share > 0 else noises.TYPES
        self.bank = {k: np.stack([noises.make(k, rng, n, speech_pool) for _ in range(clips)])
                     for k in kinds if k != "babble"}
        # Recorded noises and music (tools/train/recorded.py), one stream per category.
        self.recorded = recorded.load_streams(recorded_dir) if recorded_dir else {}
        self.recorded_share = recorded_share if self.recorded else 0.0

    def draw(self, rng):
        """A noise kind: a recorded category `recorded_share` of the time, else a generator."""
        if self.recorded and rng.random() < self.recorded_share:
            names = sorted(self.recorded)
            return names[rng.integers(len(names))]
        if self.machine_share > 0 and rng.random() < self.machine_share:
            return noises.MACHINE_TYPES[rng.integers(len(noises.MACHINE_TYPES))]
        return noises.TYPES[rng.integers(len(noises.TYPES))]

    def crop(self, rng, kind, length):
        if kind == "babble":
            return noises.crowd(rng, length, self.pool)
        if kind in self.recorded:
            stream = self.recorded[kind]
            for _ in range(8):  # skip stretches that fall mostly into the gaps between effects
                start = rng.integers(0, len(stream) - length)
                x = stream[start : start + length].astype(np.float64)
                rms = np.sqrt(np.mean(x**2))
                if rms > 0.05:
                    break
            return x / max(rms, 1e-6)
        clips = self.bank[kind]
        i = rng.integers(len(clips))
        start = rng.integers(0, clips.shape[1] - length)
        return clips[i, start : start + length]


class Mixer:
    def __init__(self, data_dir, seed, frames, recorded_dir=None, recorded_share=0.0, reverb=0.0,
                 mic=0.0, clipping=0.0, clean=0.0, quiet=0.0, raw=0.0, machine_share=0.0):
        self.reverb, self.mic, self.clipping = reverb, mic, clipping
        self.clean, self.quiet, self.raw = clean, quiet, raw
        self.rng = np.random.default_rng(seed)
        names = [n for n in STREAM_SHARES if (Path(data_dir) / f"{n}.i16").exists()]
        # One int16 pool holds all speech (the streams are views of it): a few GB less than
        # float copies, and the babble maker draws on the same memory.
        raw = [np.fromfile(Path(data_dir) / f"{n}.i16", dtype=np.int16) for n in names]
        pool = np.concatenate(raw)
        del raw
        self.streams, pos = {}, 0
        for n in names:
            size = (Path(data_dir) / f"{n}.i16").stat().st_size // 2
            self.streams[n] = pool[pos : pos + size]
            pos += size
        shares = np.array([STREAM_SHARES[n] for n in names])
        self.shares = shares / shares.sum()
        self.bank = NoiseBank(seed + 1, pool, recorded_dir=recorded_dir, recorded_share=recorded_share,
                              machine_share=machine_share)
        self.frames = frames
        self.length = frames * HOP
        self.hp = torch.from_numpy(hostdsp.highpass_response()).to(torch.complex64)
        self.window = torch.from_numpy(hostdsp.vorbis_window())
        freqs = np.linspace(0, 1, hostdsp.BINS)
        self.logf = torch.from_numpy(np.log2(1 + 1000 * freqs) / np.log2(1001)).float()

    def stft(self, x):
        """Host framing of a batch of signals [B, L] -> complex [B, T, 481]."""
        padded = torch.nn.functional.pad(x, (HOP, 0))
        frames = padded.unfold(-1, hostdsp.FFT_SIZE, HOP)[:, : self.frames]
        return torch.fft.rfft(frames * self.window, dim=-1)

    def batch(self, size):
        rng = self.rng
        speech = np.zeros((size, self.length), np.float32)
        noise = np.zeros((size, self.length), np.float32)
        ref = np.zeros(size, np.float32)
        for b in range(size):
            has_speech = rng.random() > 0.08
            late = 0.0
            if has_speech:
                stream = self.streams[list(self.streams)[rng.choice(len(self.streams), p=self.shares)]]
                pre = int(1.15 * hostdsp.SAMPLE_RATE)  # the longest tail of what was said before
                start = rng.integers(pre, len(stream) - self.length)
                # Quiet talkers (-54 to -40 dBFS) get a share of their own: the common range
                # barely reaches them. (The share's draw is skipped when it is zero, so runs
                # without it draw the same mixtures as before.)
                if self.quiet > 0 and rng.random() < self.quiet:
                    gain = 10 ** (rng.uniform(-28, -14) / 20)
                else:
                    gain = 10 ** (rng.uniform(-20, 12) / 20)
                if rng.random() < self.reverb:
                    # The reference is the early part (direct sound and first 50 ms); the late
                    # tail counts as noise.
                    x = stream[start - pre : start + self.length] * (gain / 32767.0)
                    wet, early = rooms.reverberate(rng, x.astype(np.float64), rng.uniform(0.15, 1.0))
                    speech[b] = early[pre:]
                    late = wet[pre:] - early[pre:]
                else:
                    speech[b] = stream[start : start + self.length] * (gain / 32767.0)
                # The corpus sets active speech to an RMS of 0.05. Clean items carry only a
                # faint floor 30-60 dB under the speech: whatever the network takes away there is
                # speech.
                if self.clean > 0 and rng.random() < self.clean:
                    snr = rng.uniform(30, 60)
                else:
                    snr = rng.uniform(-5, 20)
                noise_rms = 0.05 * gain / 10 ** (snr / 20)
                ref[b] = gain
            else:
                noise_rms = 10 ** (rng.uniform(-60, -15) / 20)
                ref[b] = noise_rms / 0.05 * 10 ** (10 / 20)
            kind = self.bank.draw(rng)
            mix = self.bank.crop(rng, kind, self.length).astype(np.float64)
            if rng.random() < 0.3:
                other = self.bank.draw(rng)
                mix = mix + self.bank.crop(rng, other, self.length) * 10 ** (rng.uniform(-15, -3) / 20)
                mix /= np.sqrt(np.mean(mix**2)) + 1e-12
            mix = mix * noise_rms + late
            if rng.random() < self.mic:
                # A cheap microphone: narrow band (the reference goes through it too, since no
                # denoiser can bring back what it never picked up), sometimes driven into clipping
                # (the reference stays unclipped).
                response = rooms.mic_response(rng, self.length)
                s_mic = rooms.filtered(speech[b].astype(np.float64), response)
                mix = rooms.filtered(mix, response)
                if rng.random() < self.clipping:
                    mix = rooms.clip(s_mic + mix, rng) - s_mic
                speech[b] = s_mic
            noise[b] = mix
        s = self.stft(torch.from_numpy(speech))
        n = self.stft(torch.from_numpy(noise))
        # Random smooth microphone colouring of the speech, +-6 dB over log frequency.
        eq_db = torch.zeros(size, hostdsp.BINS)
        for k in range(1, 4):
            amp = torch.from_numpy(rng.uniform(-3, 3, size)).float()[:, None]
            ph = torch.from_numpy(rng.uniform(0, 2 * math.pi, size)).float()[:, None]
            eq_db += amp * torch.cos(k * math.pi * self.logf[None, :] + ph)
        s = s * (10 ** (eq_db / 20))[:, None, :]
        # The program high-passes before the denoiser, but a share of items may skip it so that
        # the network, run on raw input, learns to leave what lies under 120 Hz with the speech
        # (recordings carry a DC offset and rumble) and still take the noise there.
        hp = self.hp.expand(size, hostdsp.BINS)
        if self.raw > 0:
            raw = torch.from_numpy(rng.random(size) < self.raw)[:, None]
            hp = torch.where(raw, torch.ones_like(hp), hp)
        s = s * hp[:, None, :]
        n = n * hp[:, None, :]
        return s, s + n, torch.from_numpy(ref)


class Batches(torch.utils.data.IterableDataset):
    """Endless batches from one mixer, made in a worker process while the network trains."""

    def __init__(self, mixer, size):
        super().__init__()
        self.mixer, self.size = mixer, size

    def __iter__(self):
        while True:
            yield self.mixer.batch(self.size)


def loss_targets(noisy, clean, ref):
    """What the loss needs of a batch, none of it trainable: the mixture's and the clean speech's
    magnitudes, scaled so that speech at the corpus level weighs the same at any input level,
    the clean magnitudes compressed, and the cosine of the phase difference between the two."""
    scale = (1.0 / ref)[:, None, None]
    xa = noisy.abs() * scale
    sa_lin = clean.abs() * scale
    cos = (noisy.real * clean.real + noisy.imag * clean.imag) / (noisy.abs() * clean.abs() + 1e-20)
    return xa, (sa_lin + 1e-8) ** COMPRESS, cos


def spectral_loss(gains, xa, sa, cos, over_weight=1.0):
    """Errors of compressed magnitudes and of compressed complex spectra (the enhanced spectrum
    keeps the mixture's phase), plus a term against over-suppressing speech. With real gains the
    complex error is |ya|^2 + |sa|^2 - 2 ya sa cos(phase difference)."""
    ya = (gains * xa + 1e-8) ** COMPRESS
    mag = torch.mean((ya - sa) ** 2)
    cplx = torch.mean(ya * ya + sa * sa - 2 * ya * sa * cos)
    over = torch.mean(torch.relu(sa - ya) ** 2)
    return mag + 0.5 * cplx + over_weight * over, (mag.item(), cplx.item(), over.item())


def overlap_add(spectra, window):
    """Host synthesis of complex spectra [B, T, 481]: inverse FFT, synthesis window, overlap-add at
    the hop. Returns [B, (T + 1) * 480]; the mixture and the clean speech share its delay."""
    frames = torch.fft.irfft(spectra, n=hostdsp.FFT_SIZE, dim=-1) * window
    b, t, _ = frames.shape
    out = torch.zeros(b, t + 1, HOP, dtype=frames.dtype)
    out[:, :t] += frames[..., :HOP]
    out[:, 1:] += frames[..., HOP:]
    return out.reshape(b, -1)


def signal_loss(gains, noisy, clean, ref, window, ceiling_db=30.0):
    """Mean over items with speech of the output's error energy over the speech energy, in dB, on
    the synthesised signals. Not scale-invariant: speech taken away is error as much as noise left
    in. The error is floored 30 dB under the speech so that clips the network already gets right
    do not dominate the mean."""
    scale = (1.0 / ref)[:, None]
    s = overlap_add(clean, window) * scale
    y = overlap_add(noisy * gains, window) * scale
    energy = torch.sum(s * s, dim=-1)
    has_speech = energy > 1e-6
    if not bool(has_speech.any()):
        return torch.zeros(()), 0.0
    err = torch.sum((y - s) ** 2, dim=-1)
    db = 10 * torch.log10(err + energy * 10 ** (-ceiling_db / 10) + 1e-12) - 10 * torch.log10(energy + 1e-12)
    loss = db[has_speech].mean()
    return loss, loss.item()


def distortion_loss(gains, clean, ref, floor_db=-40.0):
    """Mean over items with speech of the speech the gains take away, in dB of the speech energy:
    ||(1 - g) S||^2 / ||S||^2 on the spectra. Unlike the other terms it sees the speech alone, so
    noise removed elsewhere cannot pay for damaged speech. Floored (40 dB down by default) so that
    items already passed intact do not dominate. Its range in dB is much wider than the signal
    term's: weighted like it, it pays the network to pass everything (a run at 0.02 per dB with
    the floor at -40 dB ended near unity gains), so weigh it a few times less."""
    s2 = (clean.abs() * (1.0 / ref)[:, None, None]) ** 2
    energy = torch.sum(s2, dim=(1, 2))
    has_speech = energy > 1e-6
    if not bool(has_speech.any()):
        return torch.zeros(()), 0.0
    taken = torch.sum((1.0 - gains) ** 2 * s2, dim=(1, 2))
    db = 10 * torch.log10(taken + energy * 10 ** (floor_db / 10) + 1e-12) - 10 * torch.log10(energy + 1e-12)
    loss = db[has_speech].mean()
    return loss, loss.item()


def pause_loss(gains, noisy, clean, floor_db=-35.0, skip=50, guard=5):
    """Mean over items of the noise the gains leave in the speech pauses, in dB of the noise there:
    what a listener hears between words, and what a mean over the whole item lets through because
    the pauses are short. Pause hops are those where the clean speech is 50 dB under its loudest
    hop (every hop of an item without speech), `guard` hops away from speech (onsets, trailing
    consonants and the frame's smear are left to the other terms), after the first `skip` hops
    (the running means need a moment to learn the noise). Floored `floor_db` under the noise: past
    that, silence is silence, and a deeper floor only teaches the network to take quiet speech for
    noise. Items whose noise lies 30 dB or more under their speech do not count: nobody hears that
    floor, and pressing it down taught a first run (at -40 dB) to cut quiet speech."""
    s2 = clean.real**2 + clean.imag**2
    diff = noisy - clean
    d2 = diff.real**2 + diff.imag**2
    s_hop = torch.sum(s2, dim=-1)
    loudest = torch.amax(s_hop, dim=1, keepdim=True)
    speech = (s_hop > loudest * 1e-5).float()
    speech = torch.nn.functional.max_pool1d(speech[:, None], 2 * guard + 1, stride=1, padding=guard)[:, 0]
    pause = speech < 0.5
    pause[:, :skip] = False
    n2 = d2 * pause[..., None]
    total = torch.sum(n2, dim=(1, 2))
    audible = torch.sum(d2, dim=(1, 2)) > 1e-3 * torch.sum(s2, dim=(1, 2))
    counted = (torch.sum(pause, dim=1) >= 5) & (total > 0) & audible
    if not bool(counted.any()):
        return torch.zeros(()), 0.0
    left = torch.sum(gains * gains * n2, dim=(1, 2))
    db = 10 * torch.log10(left + total * 10 ** (floor_db / 10) + 1e-30) - 10 * torch.log10(total + 1e-30)
    loss = db[counted].mean()
    return loss, loss.item()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, default=60.0)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--seconds", type=float, default=4.0)
    ap.add_argument("--hidden", type=int, default=96)
    ap.add_argument("--over-weight", type=float, default=1.0,
                    help="weight of the term against over-suppressing speech")
    ap.add_argument("--signal-weight", type=float, default=0.0,
                    help="weight per dB of the synthesised signal's error-to-speech ratio")
    ap.add_argument("--distortion-weight", type=float, default=0.0,
                    help="weight per dB of the speech the gains take away (speech alone)")
    ap.add_argument("--distortion-floor", type=float, default=-40.0,
                    help="dB of the speech energy under which taken speech no longer counts")
    ap.add_argument("--clean-share", type=float, default=0.0,
                    help="share of speech items with only a faint floor 30-60 dB under the speech")
    ap.add_argument("--quiet-share", type=float, default=0.0,
                    help="share of speech items from a quiet talker, -54 to -40 dBFS")
    ap.add_argument("--raw-share", type=float, default=0.0,
                    help="share of items without the program's 120 Hz high-pass")
    ap.add_argument("--machine-share", type=float, default=0.0,
                    help="share of generator draws from the machine noises (buzz, cooler, hvac, whine)")
    ap.add_argument("--pause-weight", type=float, default=0.0,
                    help="weight per dB of the noise left in the speech pauses")
    ap.add_argument("--pause-floor", type=float, default=-35.0,
                    help="dB of the pauses' noise under which what is left no longer counts")
    ap.add_argument("--steps", type=int, default=0,
                    help="step budget: the schedule ends at whichever of --steps and --minutes "
                         "comes first (a run paused from outside still ends on its steps)")
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--noises", metavar="DIR", help="recorded noises (tools/train/recorded.py --split train)")
    ap.add_argument("--recorded-share", type=float, default=0.4,
                    help="share of noise draws taken from the recorded noises")
    ap.add_argument("--reverb", type=float, default=0.0, help="share of speech items in a synthetic room")
    ap.add_argument("--mic", type=float, default=0.0, help="share of items through a band-limited microphone")
    ap.add_argument("--clipping", type=float, default=0.0, help="share of those that clip")
    ap.add_argument("--init", metavar="CHECKPOINT",
                    help="start from these weights (e.g. tools/train/import_onnx.py's output) with a "
                         "fresh optimiser and schedule")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--resume", metavar="CHECKPOINT",
                    help="continue a stopped run: its weights, step count, elapsed time and "
                         "arguments (only --out and --threads are taken from this command line)")
    args = ap.parse_args()

    resumed = None
    if args.resume:
        resumed = torch.load(args.resume)
        keep = {"out": args.out, "threads": args.threads, "resume": args.resume}
        args = argparse.Namespace(**{**vars(args), **resumed["args"], **keep})

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    frames = int(args.seconds * 100)
    t0 = time.time()
    mixer = Mixer(args.data, args.seed, frames, args.noises, args.recorded_share, args.reverb, args.mic,
                  args.clipping, getattr(args, "clean_share", 0.0), getattr(args, "quiet_share", 0.0),
                  getattr(args, "raw_share", 0.0), getattr(args, "machine_share", 0.0))
    steps = getattr(args, "steps", 0)
    step = 0
    if resumed:
        step = resumed["step"]
        # Same noise bank as before, but fresh draws: replaying the first batches would waste
        # the remaining time on mixtures the network has already seen.
        mixer.rng = np.random.default_rng([args.seed, step])
    print(f"data ready in {time.time() - t0:.0f} s", flush=True)

    net = model_lib.Denoiser(args.hidden)
    if resumed:
        net.load_state_dict(resumed["model"])
    elif args.init:
        start_from = torch.load(args.init)
        if start_from["hidden"] != args.hidden:
            raise SystemExit(f"--init has H = {start_from['hidden']}, not --hidden {args.hidden}")
        net.load_state_dict(start_from["model"])
    else:
        # Start the running means where typical input puts them.
        with torch.no_grad():
            _, noisy, _ = mixer.batch(64)
            power = noisy.abs() ** 2
            log_power = torch.log(power + model_lib.POWER_EPS).mean(dim=(0, 1))
            net.erb_norm_init.copy_(log_power)
            net.spec_norm_init.copy_(log_power[: model_lib.LOW_BINS])
    opt = torch.optim.Adam(net.parameters(), lr=args.lr)
    batches = iter(torch.utils.data.DataLoader(Batches(mixer, args.batch), batch_size=None,
                                               num_workers=1, prefetch_factor=4))

    budget = args.minutes * 60
    # A resumed run keeps its place on the learning-rate schedule; the fresh optimiser warms up
    # again over a few steps because its moment estimates start from zero.
    start = time.time() - (resumed["seconds"] if resumed else 0.0)
    first_step = step
    warmup = 30 if resumed else 100
    log = open(out / "train.log", "a")
    running = None
    last_save = time.time()
    while True:
        elapsed = time.time() - start
        if elapsed >= budget or (steps and step >= steps):
            break
        frac = max(elapsed / budget, step / steps if steps else 0.0)
        lr = args.lr * min(1.0, (step - first_step + 1) / warmup) * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * frac)))
        for group in opt.param_groups:
            group["lr"] = lr
        clean, noisy, ref = next(batches)
        targets = loss_targets(noisy, clean, ref)
        gains = net(noisy.real.contiguous(), noisy.imag.contiguous())
        loss, parts = spectral_loss(gains, *targets, over_weight=args.over_weight)
        sig_db = 0.0
        if args.signal_weight > 0:
            sig, sig_db = signal_loss(gains, noisy, clean, ref, mixer.window)
            loss = loss + args.signal_weight * sig
        dist_db = 0.0
        if getattr(args, "distortion_weight", 0.0) > 0:
            dist, dist_db = distortion_loss(gains, clean, ref, getattr(args, "distortion_floor", -40.0))
            loss = loss + args.distortion_weight * dist
        pause_db = 0.0
        if getattr(args, "pause_weight", 0.0) > 0:
            pause, pause_db = pause_loss(gains, noisy, clean, getattr(args, "pause_floor", -35.0))
            loss = loss + args.pause_weight * pause
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        step += 1
        running = loss.item() if running is None else 0.98 * running + 0.02 * loss.item()
        if step % 20 == 0:
            line = (f"step {step} t {elapsed / 60:.1f} min lr {lr:.2e} loss {running:.4f} "
                    f"mag {parts[0]:.4f} cplx {parts[1]:.4f} over {parts[2]:.4f} signal {sig_db:+.2f} dB "
                    f"taken {dist_db:+.2f} dB pauses {pause_db:+.2f} dB")
            print(line, flush=True)
            log.write(line + "\n")
            log.flush()
        if time.time() - last_save > 300:
            save(net, out, step, time.time() - start, args)
            last_save = time.time()
    save(net, out, step, time.time() - start, args)
    print(f"done: {step} steps in {(time.time() - start) / 60:.1f} min", flush=True)


def save(net, out, step, seconds, args):
    torch.save({"model": net.state_dict(), "hidden": args.hidden, "step": step, "seconds": seconds,
                "args": vars(args)}, out / "checkpoint.tmp")
    os.replace(out / "checkpoint.tmp", out / "checkpoint.pt")
    (out / "progress.json").write_text(json.dumps({"step": step, "minutes": round(seconds / 60, 1)}))


if __name__ == "__main__":
    main()
