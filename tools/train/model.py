"""The denoising network: per-bin and band features with running normalisation, two GRUs, and a
real-valued gain per bin (fine gains for the lowest 96 bins, interpolated band gains above).

Everything the network carries from one frame to the next lives in one flat state vector whose
layout is fixed here, so that the exported one-frame graph and the sequence model used in training
compute the same thing:

    [0, 481)        running mean of each bin's log power (dB)       "erb_norm_init" seeds it
    [481, 577)      running mean of the magnitude of bins 0..95     "spec_norm_init" seeds it
    [577, 577+H)    hidden state of the first GRU
    [577+H, 577+2H) hidden state of the second GRU
    [577+2H, 90228) unused, always zero
"""

import math

import numpy as np
import torch
from torch import nn

BINS = 481
LOW_BINS = 96  # 0 .. 4.75 kHz get a gain of their own
BANDS = 32
STATE_SIZE = 90228
NORM_ALPHA = math.exp(-480 / 48000 / 1.0)  # running means with a 1 s time constant
DB_EPS = 1e-10
MAG_EPS = 1e-4
FEATURES = BANDS * 2 + LOW_BINS + 2 * LOW_BINS


def erb_band_edges(bins=BINS, bands=BANDS, sr=48000, min_width=2):
    """Band edges (bin indices, bands + 1 of them) equally spaced on the ERB-rate scale, each band
    at least `min_width` bins wide."""
    def erb(f):
        return 21.4 * np.log10(1 + 0.00437 * f)

    def inv(e):
        return (10 ** (e / 21.4) - 1) / 0.00437

    nyq = sr / 2
    edges = [0]
    for b in range(1, bands):
        target = int(round(inv(erb(nyq) * b / bands) / nyq * (bins - 1)))
        edges.append(max(target, edges[-1] + min_width))
    edges.append(bins)
    if edges[-2] >= bins - 1:
        raise ValueError("band layout does not fit")
    return edges


def band_matrices():
    """(pool [481, 32]: averages each band's bins; interp [32, 481]: linear interpolation of band
    values between band centres, flat beyond the first and last centre)."""
    edges = erb_band_edges()
    pool = np.zeros((BINS, BANDS), np.float32)
    centres = []
    for b in range(BANDS):
        lo, hi = edges[b], edges[b + 1]
        pool[lo:hi, b] = 1.0 / (hi - lo)
        centres.append((lo + hi - 1) / 2)
    interp = np.zeros((BANDS, BINS), np.float32)
    for k in range(BINS):
        if k <= centres[0]:
            interp[0, k] = 1
        elif k >= centres[-1]:
            interp[-1, k] = 1
        else:
            j = int(np.searchsorted(centres, k, side="right")) - 1
            t = (k - centres[j]) / (centres[j + 1] - centres[j])
            interp[j, k] = 1 - t
            interp[j + 1, k] = t
    return torch.from_numpy(pool), torch.from_numpy(interp)


class Denoiser(nn.Module):
    def __init__(self, hidden=128):
        super().__init__()
        self.hidden = hidden
        pool, interp = band_matrices()
        self.register_buffer("pool", pool)
        self.register_buffer("interp", interp[:, LOW_BINS:].contiguous())
        self.register_buffer("erb_norm_init", torch.full((BINS,), -20.0))
        self.register_buffer("spec_norm_init", torch.full((LOW_BINS,), 0.01))
        self.encoder = nn.Linear(FEATURES, hidden)
        self.gru1 = nn.GRU(hidden, hidden, batch_first=True)
        self.gru2 = nn.GRU(hidden, hidden, batch_first=True)
        self.gains = nn.Linear(2 * hidden, BANDS + LOW_BINS)

    # ------------------------------------------------------------------ features
    def features(self, re, im, db_mean, mag_mean):
        """Frame features from the spectrum (re, im: [..., 481]) and the running means already
        updated with this frame."""
        power = re * re + im * im
        db = 10.0 * torch.log10(power + DB_EPS)
        rel = (db - db_mean) / 20.0
        band_rel = rel @ self.pool
        band_abs = 10.0 * torch.log10(power @ self.pool + DB_EPS) / 40.0
        scale = 1.0 / (mag_mean + MAG_EPS)
        low_re = torch.clamp(re[..., :LOW_BINS] * scale, -8.0, 8.0)
        low_im = torch.clamp(im[..., :LOW_BINS] * scale, -8.0, 8.0)
        return torch.cat([band_rel, band_abs, rel[..., :LOW_BINS], low_re, low_im], dim=-1)

    def update_means(self, re, im, db_mean, mag_mean):
        power = re * re + im * im
        db = 10.0 * torch.log10(power + DB_EPS)
        mag = torch.sqrt(power[..., :LOW_BINS] + 1e-20)
        db_mean = NORM_ALPHA * db_mean + (1 - NORM_ALPHA) * db
        mag_mean = NORM_ALPHA * mag_mean + (1 - NORM_ALPHA) * mag
        return db_mean, mag_mean

    def running_means(self, re, im):
        """The running means after each frame of [B, T, 481] spectra, from the initial state,
        without a loop over frames: m_t = a^t (m_0 + (1 - a) sum_{s<=t} a^-s x_s). Sequences of a few
        thousand frames stay well inside float32 range."""
        frames = re.shape[1]
        t = torch.arange(frames, dtype=torch.float64, device=re.device)
        grow = (NORM_ALPHA ** (-(t + 1))).float()[None, :, None]
        decay = (NORM_ALPHA ** (t + 1)).float()[None, :, None]
        power = re * re + im * im
        db = 10.0 * torch.log10(power + DB_EPS)
        mag = torch.sqrt(power[..., :LOW_BINS] + 1e-20)

        def ema(x, init):
            return decay * init + (1 - NORM_ALPHA) * decay * torch.cumsum(x * grow, dim=1)

        return ema(db, self.erb_norm_init), ema(mag, self.spec_norm_init)

    def mask(self, h1, h2):
        g = torch.sigmoid(self.gains(torch.cat([h1, h2], dim=-1)))
        band, low = g[..., :BANDS], g[..., BANDS:]
        return torch.cat([low, band @ self.interp], dim=-1)

    # ------------------------------------------------------------------ training: whole sequences
    def forward(self, re, im):
        """re, im: [B, T, 481] spectra from the initial state. Returns the gains [B, T, 481]."""
        batch, frames, _ = re.shape
        with torch.no_grad():
            db_means, mag_means = self.running_means(re, im)
        x = torch.relu(self.encoder(self.features(re, im, db_means, mag_means)))
        h1, _ = self.gru1(x)
        h2, _ = self.gru2(h1)
        return self.mask(h1, h2)

    # ------------------------------------------------------------------ one frame, state in/out
    def initial_state(self):
        state = torch.zeros(STATE_SIZE)
        state[:BINS] = self.erb_norm_init
        state[BINS : BINS + LOW_BINS] = self.spec_norm_init
        return state

    def export_constants(self):
        """Fixed matrices of the one-frame graph, computed outside the traced graph so they
        export as plain weights: the encoder weights with columns in the step's feature order
        (relative band levels, relative low-bin levels, band log powers, low bins interleaved
        re/im) and with the features' fixed scales folded in, and the band-gain interpolation."""
        with torch.no_grad():
            h, nb, lb = self.hidden, BANDS, LOW_BINS
            w = self.encoder.weight
            ln_to_db = 10.0 / math.log(10.0)
            w = torch.cat([w[:, :nb] / 20.0, w[:, 2 * nb : 2 * nb + lb] / 20.0,
                           w[:, nb : 2 * nb] * (ln_to_db / 40.0),
                           torch.stack([w[:, 2 * nb + lb : 2 * nb + 2 * lb], w[:, 2 * nb + 2 * lb :]],
                                       dim=2).reshape(h, 2 * lb)], dim=1)
        return w.t().contiguous().detach(), self.interp.detach().clone()

    def step(self, spec, state, constants=None):
        """One frame for export. spec: [1, 1, 481, 2] raw spectrum; state: [90228].
        Returns (spec_e, state_out). Computes what `forward` computes for one frame, arranged
        for the runtime: few operations (each costs about as much as a thousand multiply-adds
        at this size), no product with mostly-zero matrices, and only the used head of the
        state read and written (the rest of the output is zero padding)."""
        h = self.hidden
        used = BINS + LOW_BINS + 2 * h
        w_enc, interp = constants if constants is not None else self.export_constants()
        x = spec.reshape(BINS, 2)
        power = (x * x).sum(-1)
        db = torch.log(power + DB_EPS) * (10.0 / math.log(10.0))
        db_mean, mag_mean, h1, h2 = torch.split(state[:used], [BINS, LOW_BINS, h, h])
        db_mean = db_mean + (1 - NORM_ALPHA) * (db - db_mean)
        mag = torch.sqrt(power[:LOW_BINS] + 1e-20)
        mag_mean = mag_mean + (1 - NORM_ALPHA) * (mag - mag_mean)
        low = torch.clamp(x[:LOW_BINS] / (mag_mean + MAG_EPS).unsqueeze(1), -8.0, 8.0)
        rel = db - db_mean
        feats = torch.cat([rel @ self.pool, rel[:LOW_BINS], torch.log(power @ self.pool + DB_EPS),
                           low.reshape(-1)]).unsqueeze(0)
        enc = torch.relu(feats @ w_enc + self.encoder.bias)
        y1, h1n = self.gru1(enc.reshape(1, 1, h), h1.reshape(1, 1, h))
        y2, h2n = self.gru2(y1, h2.reshape(1, 1, h))
        g = torch.sigmoid(self.gains(torch.cat([y1, y2], dim=2).reshape(1, 2 * h))).reshape(-1)
        band, low_gain = torch.split(g, [BANDS, LOW_BINS])
        mask = torch.cat([low_gain, band @ interp]).reshape(BINS, 1)
        spec_e = (x * mask).reshape(1, 1, BINS, 2)
        state_out = torch.nn.functional.pad(
            torch.cat([db_mean, mag_mean, h1n.reshape(h), h2n.reshape(h)]), (0, STATE_SIZE - used))
        return spec_e, state_out


class OneStep(nn.Module):
    """The graph that is exported: one frame in, one frame out."""

    def __init__(self, model):
        super().__init__()
        self.model = model
        self.names = ("w_enc", "interp")
        for name, value in zip(self.names, model.export_constants()):
            self.register_buffer(name, value)

    def forward(self, spec, state_in):
        return self.model.step(spec, state_in, tuple(getattr(self, n) for n in self.names))
