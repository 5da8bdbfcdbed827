"""The denoiser host's signal path, re-implemented in numpy and torch.

The model only ever sees what the C++ host hands it, so training, export checks and evaluation all
go through these functions: a 960-point Vorbis window, frames made of the previous and the current
480-sample hop, an unnormalised real FFT, and windowed overlap-add synthesis scaled by 1/960 that
delays the signal by exactly one hop. The input conditioning's high-pass is here too, so training
sees the same low end as the running program.
"""

import numpy as np

SAMPLE_RATE = 48000
HOP = 480
FFT_SIZE = 960
BINS = FFT_SIZE // 2 + 1  # 481


def vorbis_window() -> np.ndarray:
    """w[n] = sin(pi/2 * sin^2(pi (n + 0.5) / 960)), evaluated in float32 like the host."""
    half_pi = np.float32(1.5707964)
    n = np.arange(FFT_SIZE, dtype=np.float32)
    x = ((n + np.float32(0.5)) * half_pi) / np.float32(HOP)
    s = np.sin(x).astype(np.float32)
    return np.sin(s * (s * half_pi)).astype(np.float32)


def frames(signal: np.ndarray) -> np.ndarray:
    """Analysis frames [T, 960] for a signal of T hops: frame t = hop t-1 followed by hop t
    (zeros before the start), exactly as the host fills its frame buffer."""
    signal = np.asarray(signal, dtype=np.float32)
    hops = len(signal) // HOP
    padded = np.concatenate([np.zeros(HOP, np.float32), signal[: hops * HOP]])
    idx = np.arange(hops)[:, None] * HOP + np.arange(FFT_SIZE)[None, :]
    return padded[idx]


def analyse(signal: np.ndarray) -> np.ndarray:
    """Complex spectra [T, 481]: unnormalised rfft of each Vorbis-windowed frame."""
    return np.fft.rfft(frames(signal) * vorbis_window()[None, :], axis=-1)


def synthesise(spectra: np.ndarray) -> np.ndarray:
    """Inverse of `analyse` as the host does it: zero the imaginary parts of the DC and Nyquist
    bins, unnormalised inverse FFT, window, divide by 960, overlap-add; hop t's output is emitted
    after frame t, so the result lags the input by one hop."""
    spectra = np.array(spectra, dtype=np.complex128)
    spectra[:, 0] = spectra[:, 0].real
    spectra[:, -1] = spectra[:, -1].real
    # numpy's irfft already carries the 1/960 factor the host applies after windowing.
    time = np.fft.irfft(spectra, n=FFT_SIZE, axis=-1) * vorbis_window()[None, :]
    hops = spectra.shape[0]
    out = np.zeros((hops + 1) * HOP, np.float64)
    for t in range(hops):
        out[t * HOP : t * HOP + FFT_SIZE] += time[t]
    return out[:hops * HOP].astype(np.float32)


# Fourth-order Butterworth high-pass at 120 Hz, two sections, as the input conditioner runs it.
HIGHPASS_SECTIONS = (
    # b0, b1, b2, a1, a2
    (0.985635161, -1.97127032, 0.985635161, -1.97114873, 0.971391976),
    (0.993963838, -1.98792768, 0.993963838, -1.98780501, 0.988050282),
)


def highpass_response(bins: int = BINS) -> np.ndarray:
    """Complex frequency response of the high-pass at the FFT's bin frequencies."""
    z = np.exp(-1j * np.pi * np.arange(bins) / (bins - 1))
    h = np.ones(bins, np.complex128)
    for b0, b1, b2, a1, a2 in HIGHPASS_SECTIONS:
        h *= (b0 + b1 * z + b2 * z * z) / (1 + a1 * z + a2 * z * z)
    return h


def highpass(signal: np.ndarray) -> np.ndarray:
    """The high-pass cascade in the time domain (float64 here; the host runs float32)."""
    y = np.asarray(signal, dtype=np.float64)
    for b0, b1, b2, a1, a2 in HIGHPASS_SECTIONS:
        out = np.empty_like(y)
        z1 = z2 = 0.0
        for i, x in enumerate(y):
            v = b0 * x + z1
            z1 = b1 * x - a1 * v + z2
            z2 = b2 * x - a2 * v
            out[i] = v
        y = out
    return y
