"""Seeded rooms and microphones: synthetic room impulse responses and cheap-microphone responses,
shared by training and the held-out set (which use other seeds).

A room impulse response here is the direct sound (1 at sample 0), 4-24 early reflections in the
first 50 ms and a late tail of noise decaying at the room's RT60, faster at high frequencies
(as air and soft surfaces absorb them), with its level set by a direct-to-reverberant ratio. The
speech reference for reverberant speech is the early part: the direct sound and the reflections
of the first 50 ms. Those reflections are heard as part of the voice (they colour it but do not
smear it), no single-channel suppressor could remove them, and the dry speech is not even
defined up to a delay and a colouring once a room has had it; the late tail is what makes
reverberant speech hard to follow, and it counts as noise.
"""

import numpy as np
import torch

SR = 48000
EARLY_SECONDS = 0.05


def impulse_response(rng, rt60, drr_db=None):
    """(rir, early) for a room with the given RT60 in seconds; `early` is the number of samples
    of the early part. `drr_db` is the direct-to-reverberant energy ratio (default: drawn from
    -3 to 10 dB, a talker at arm's length to a few metres from the microphone)."""
    if drr_db is None:
        drr_db = rng.uniform(-3.0, 10.0)
    n = int((rt60 * 1.1 + EARLY_SECONDS) * SR)
    early = int(EARLY_SECONDS * SR)
    t = np.arange(n) / SR
    # Late tail: three bands decaying at their own rates (low 1.2x, high 0.5x the RT60), starting
    # after a short gap as the first reflections arrive.
    start = rng.uniform(0.003, 0.012)
    spec_len = n
    f = np.fft.rfftfreq(spec_len, 1.0 / SR)
    tail = np.zeros(n)
    edges = [(0, 500, 1.2), (500, 4000, 1.0), (4000, SR / 2 + 1, 0.5)]
    for lo, hi, factor in edges:
        noise = np.fft.rfft(rng.standard_normal(spec_len))
        noise[(f < lo) | (f >= hi)] = 0
        band = np.fft.irfft(noise, n=spec_len)
        tail += band * np.exp(-6.91 * t / (rt60 * factor))
    onset = np.clip((t - start) / 0.005, 0.0, 1.0)
    tail *= onset
    # Early reflections: sparse taps, weaker the later they come.
    refl = np.zeros(n)
    for _ in range(int(rng.integers(4, 25))):
        d = rng.uniform(0.001, EARLY_SECONDS)
        i = int(d * SR)
        refl[i] += rng.choice([-1.0, 1.0]) * rng.uniform(0.1, 0.7) * np.exp(-6.91 * d / rt60)
    rev = tail + refl
    rev *= np.sqrt(10 ** (-drr_db / 10) / max(np.sum(rev**2), 1e-12))
    rir = rev
    rir[0] += 1.0
    return rir.astype(np.float64), early


def convolve(x, h):
    """Full linear convolution by FFT, cut to the length of x."""
    n = len(x) + len(h) - 1
    size = 1 << (n - 1).bit_length()
    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)
    return y[: len(x)]


def reverberate(rng, x, rt60):
    """(reverberant speech, its early part) of x in a room drawn with the given RT60, both as
    long as x. float32 FFTs (torch's are several times faster than numpy's float64 ones, which
    matters in the training loader)."""
    rir, early = impulse_response(rng, rt60)
    n = len(x) + len(rir) - 1
    size = 1 << (n - 1).bit_length()
    spec = torch.fft.rfft(torch.from_numpy(np.asarray(x, np.float32)), size)
    out = []
    for h in (rir, rir[:early]):
        y = torch.fft.irfft(spec * torch.fft.rfft(torch.from_numpy(h.astype(np.float32)), size), size)
        out.append(y[: len(x)].double().numpy())
    return out[0], out[1]


def mic_response(rng, n, low=None, high=None):
    """Magnitude response (rfft bins of a length-n signal) of a cheap microphone: a high-pass at
    `low` Hz (default 100-400) and a steep low-pass at `high` Hz (default 3.4-8 kHz), with a
    presence bump of 0-6 dB somewhere between 1.5 and 5 kHz."""
    low = rng.uniform(100, 400) if low is None else low
    high = rng.uniform(3400, 8000) if high is None else high
    f = np.maximum(np.fft.rfftfreq(n, 1.0 / SR), 1.0)
    hp = (f / low) ** 2 / np.sqrt(1 + (f / low) ** 4)
    lp = 1 / np.sqrt(1 + (f / high) ** 8)
    centre, gain = rng.uniform(1500, 5000), rng.uniform(0, 6)
    bump = 10 ** (gain * np.exp(-0.5 * (np.log2(f / centre) / 0.5) ** 2) / 20)
    return hp * lp * bump


def filtered(x, response):
    """x filtered with a zero-phase magnitude response from `mic_response(len(x))`."""
    return np.fft.irfft(np.fft.rfft(x) * response, n=len(x))


def clip(x, rng, low=0.25, high=0.7):
    """Hard clipping of x at a level a fraction of its peak (an input stage driven too hard)."""
    level = np.max(np.abs(x)) * rng.uniform(low, high)
    return np.clip(x, -level, level)
