"""Quality measures for the evaluation, written from their published descriptions (numpy only).

- SI-SDR (Le Roux et al., "SDR - half-baked or well done?", 2019): the estimate is projected on
  the zero-mean reference; the ratio of the projection's energy to the rest, in dB.
- STOI (Taal et al., "An algorithm for intelligibility prediction of time-frequency weighted
  noisy speech", 2011): 10 kHz, 256-sample Hann frames at 50 % overlap, silent frames (40 dB
  under the loudest clean frame) removed, 512-point FFT, 15 one-third octave bands from 150 Hz,
  30-frame segments, the processed envelope normalised and clipped at -15 dB SDR, correlation per
  band and segment, averaged.
- Delay: the lag (0 .. max_lag samples) that maximises the cross-correlation of the output with
  the clean reference; outputs are shifted back by it before scoring.
- Noise attenuation: input energy over output energy, in dB, over the stretches where the clean
  reference is silent.
"""

import numpy as np


def si_sdr(estimate, reference):
    n = min(len(estimate), len(reference))
    s = np.asarray(reference[:n], np.float64)
    e = np.asarray(estimate[:n], np.float64)
    s = s - s.mean()
    e = e - e.mean()
    alpha = np.dot(e, s) / max(np.dot(s, s), 1e-20)
    target = alpha * s
    noise = e - target
    return 10 * np.log10(max(np.dot(target, target), 1e-20) / max(np.dot(noise, noise), 1e-20))


def estimate_delay(output, reference, max_lag=2400):
    """Lag d >= 0 with output[t + d] ~ reference[t]."""
    n = min(len(output), len(reference))
    size = 1 << int(np.ceil(np.log2(2 * n)))
    corr = np.fft.irfft(np.fft.rfft(output[:n], size) * np.conj(np.fft.rfft(reference[:n], size)), size)
    return int(np.argmax(corr[: max_lag + 1]))


def align(output, delay, length):
    """The output shifted back by `delay`, zero-padded or cut to `length`."""
    out = np.zeros(length, np.float64)
    part = np.asarray(output[delay : delay + length], np.float64)
    out[: len(part)] = part
    return out


def resample(x, rate_in, rate_out):
    """Band-limited resampling through the FFT (whole-signal)."""
    n_out = int(round(len(x) * rate_out / rate_in))
    spec = np.fft.rfft(x)
    keep = n_out // 2 + 1
    if keep <= len(spec):
        spec = spec[:keep]
    else:
        spec = np.concatenate([spec, np.zeros(keep - len(spec), spec.dtype)])
    return np.fft.irfft(spec, n_out) * (n_out / len(x))


def _third_octave_matrix(fs, nfft, bands=15, min_freq=150.0):
    f = np.linspace(0, fs, nfft + 1)[: nfft // 2 + 1]
    k = np.arange(bands)
    lo = min_freq * 2.0 ** ((2 * k - 1) / 6)
    hi = min_freq * 2.0 ** ((2 * k + 1) / 6)
    m = np.zeros((bands, len(f)))
    for j in range(bands):
        a = int(np.argmin(np.square(f - lo[j])))
        b = int(np.argmin(np.square(f - hi[j])))
        m[j, a:b] = 1
    return m


def _frames(x, size, hop, window):
    count = 1 + (len(x) - size) // hop if len(x) >= size else 0
    idx = np.arange(count)[:, None] * hop + np.arange(size)[None, :]
    return x[idx] * window[None, :]


def _remove_silence(x, y, size=256, hop=128, dyn_range=40.0):
    window = np.hanning(size + 2)[1:-1]
    fx = _frames(x, size, hop, window)
    fy = _frames(y, size, hop, window)
    energy = 20 * np.log10(np.linalg.norm(fx, axis=1) + np.finfo(float).eps)
    keep = energy > energy.max() - dyn_range
    fx, fy = fx[keep], fy[keep]
    n = (len(fx) - 1) * hop + size if len(fx) else 0
    xs, ys = np.zeros(n), np.zeros(n)
    for i in range(len(fx)):
        xs[i * hop : i * hop + size] += fx[i]
        ys[i * hop : i * hop + size] += fy[i]
    return xs, ys


def stoi(processed, clean, fs):
    fs_stoi, size, nfft, segment, beta = 10000, 256, 512, 30, -15.0
    n = min(len(processed), len(clean))
    x = resample(np.asarray(clean[:n], np.float64), fs, fs_stoi)
    y = resample(np.asarray(processed[:n], np.float64), fs, fs_stoi)
    x, y = _remove_silence(x, y)
    window = np.hanning(size + 2)[1:-1]
    spec_x = np.fft.rfft(_frames(x, size, size // 2, window), nfft, axis=1)
    spec_y = np.fft.rfft(_frames(y, size, size // 2, window), nfft, axis=1)
    if len(spec_x) < segment:
        return float("nan")
    bands = _third_octave_matrix(fs_stoi, nfft)
    tx = np.sqrt(np.abs(spec_x) ** 2 @ bands.T).T  # [bands, frames]
    ty = np.sqrt(np.abs(spec_y) ** 2 @ bands.T).T
    clip = 10 ** (-beta / 20)
    scores = []
    for m in range(segment, tx.shape[1] + 1):
        xs = tx[:, m - segment : m]
        ys = ty[:, m - segment : m]
        norm = np.linalg.norm(xs, axis=1, keepdims=True) / (np.linalg.norm(ys, axis=1, keepdims=True) + np.finfo(float).eps)
        yn = np.minimum(ys * norm, xs * (1 + clip))
        xc = xs - xs.mean(axis=1, keepdims=True)
        yc = yn - yn.mean(axis=1, keepdims=True)
        d = np.sum(xc * yc, axis=1) / (np.linalg.norm(xc, axis=1) * np.linalg.norm(yc, axis=1) + np.finfo(float).eps)
        scores.append(d.mean())
    return float(np.mean(scores))


def noise_only_mask(clean, fs, start_s=1.0, min_run_s=0.3, guard_s=0.05):
    """Samples after `start_s` inside runs of silence in the clean reference (120 dB under its
    peak: references made with FFTs, such as a room's early part or a microphone's band, carry
    rounding noise where the speech is silent) that last at least `min_run_s`, shrunk by `guard_s`
    at both ends (the STFT smears speech by a frame)."""
    clean = np.asarray(clean)
    silent = np.abs(clean) <= 1e-6 * np.max(np.abs(clean), initial=0.0)
    mask = np.zeros(len(silent), bool)
    guard, min_run = int(guard_s * fs), int(min_run_s * fs)
    i = 0
    while i < len(silent):
        if not silent[i]:
            i += 1
            continue
        j = i
        while j < len(silent) and silent[j]:
            j += 1
        if j - i >= min_run:
            mask[i + guard : max(i + guard, j - guard)] = True
        i = j
    mask[: int(start_s * fs)] = False
    return mask


def attenuation_db(noisy, output_aligned, mask, cap=80.0):
    e_in = np.sum(np.square(np.asarray(noisy, np.float64)[mask]))
    e_out = np.sum(np.square(np.asarray(output_aligned, np.float64)[mask]))
    if e_in <= 0:
        return float("nan")
    return float(min(cap, 10 * np.log10(e_in / max(e_out, 1e-30))))
