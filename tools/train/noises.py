"""Seeded noise generators, shared by training and the evaluation set (which uses other seeds).

Every generator takes a numpy Generator and a length in samples at 48 kHz and returns float32
noise scaled to an RMS of 1 (the mixer sets the level). None of them reads a file: babble takes its
voices from the caller's speech pool.
"""

import numpy as np

SR = 48000
# The kinds the generator evaluation set crosses with every SNR (kept as they were, so that its
# clips stay the same from model to model).
TYPES = ("white", "pink", "brown", "hum", "fan", "babble", "keyboard", "jumps")
# Tonal and stationary machine noise that training draws as well: mains buzz, fans and coolers,
# air conditioning, coil and transformer whine.
MACHINE_TYPES = ("buzz", "cooler", "hvac", "whine")
TRAIN_TYPES = TYPES + MACHINE_TYPES


def _unit_rms(x: np.ndarray) -> np.ndarray:
    rms = np.sqrt(np.mean(np.square(x, dtype=np.float64)))
    return (x / max(rms, 1e-12)).astype(np.float32)


def _shaped(rng, n, shape_fn):
    """White Gaussian noise coloured in the frequency domain by |H(f)| = shape_fn(f)."""
    spec = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / SR)
    spec *= shape_fn(np.maximum(f, 1.0))
    return _unit_rms(np.fft.irfft(spec, n=n))


def _resonances(f, centres, widths, gains):
    """Gaussian bumps of the given gains at `centres` (Hz), `widths` their standard deviations."""
    return sum(g * np.exp(-0.5 * ((f - c) / w) ** 2) for c, w, g in zip(centres, widths, gains))


def _tilt_with_resonances(lowest_hz, tilt, cutoff, centres, widths, gains):
    """A magnitude shape: a power-law tilt (flat under `lowest_hz`), rolled off above `cutoff`,
    with Gaussian resonances at `centres`."""
    def shape(f):
        base = np.maximum(f, lowest_hz) ** (-tilt / 2) / (1 + (f / cutoff) ** 2)
        return base * (1 + _resonances(f, centres, widths, gains))
    return shape


def colored(rng, n, exponent):
    """Power spectrum ~ 1/f^exponent: 0 white, 1 pink, 2 brown (floored at 15 Hz)."""
    return _shaped(rng, n, lambda f: np.maximum(f, 15.0) ** (-exponent / 2.0))


def white(rng, n, pool=None):
    return colored(rng, n, 0.0)


def pink(rng, n, pool=None):
    return colored(rng, n, rng.uniform(0.8, 1.2))


def brown(rng, n, pool=None):
    return colored(rng, n, rng.uniform(1.7, 2.2))


def hum(rng, n, pool=None, f0=None, strong=None):
    """Mains hum: 50 or 60 Hz (or `f0`) with a slow drift of the mains frequency and level and a
    faint broadband floor. Half the time (or when `strong`) a buzz whose harmonics reach far up,
    as from a saturated transformer or a rectifier: a soft-clipped sine (odd harmonics) plus a
    rectified one (even harmonics); otherwise a few harmonics that fall off quickly."""
    f0 = (rng.choice([50.0, 60.0]) if f0 is None else f0) * (1.0 + rng.uniform(-0.004, 0.004))
    strong = rng.random() < 0.5 if strong is None else strong
    t = np.arange(n) / SR
    drift = 1.0 + 0.002 * np.sin(2 * np.pi * rng.uniform(0.05, 0.3) * t + rng.uniform(0, 6.3))
    phase = 2 * np.pi * f0 * np.cumsum(drift) / SR
    if strong:
        drive = 10 ** rng.uniform(0.5, 2.0)
        out = np.tanh(drive * np.sin(phase)) / np.tanh(drive)
        rectified = np.abs(np.sin(phase + rng.uniform(0, 2 * np.pi))) - 2 / np.pi
        out = out + rng.uniform(0.0, 1.5) * rectified + 0.3 * rng.uniform() * np.sin(phase)
    else:
        out = np.zeros(n)
        odd_bias = rng.uniform(0.0, 1.0)
        decay = rng.uniform(0.1, 0.5)
        for h in range(1, int(rng.integers(6, 40))):
            if h * f0 > 20000:
                break
            amp = np.exp(-decay * (h - 1)) * (1.0 + odd_bias * (h % 2)) * rng.uniform(0.3, 1.0)
            out += amp * np.sin(h * phase + rng.uniform(0, 2 * np.pi))
    out = _unit_rms(out)
    wobble = 1.0 + 0.1 * np.sin(2 * np.pi * rng.uniform(0.1, 1.0) * t)
    floor = white(rng, n) * 10 ** (rng.uniform(-50, -30) / 20)
    return _unit_rms(out * wobble + floor)


def fan(rng, n, pool=None):
    """Fan or air conditioner: low-weighted broadband noise with a few resonances, blade-pass
    tones and a slow amplitude modulation."""
    centres = rng.uniform(100, 3000, size=int(rng.integers(1, 4)))
    widths = centres * rng.uniform(0.1, 0.5, size=len(centres))
    gains = rng.uniform(1.0, 6.0, size=len(centres))
    tilt = rng.uniform(0.5, 1.5)
    cutoff = rng.uniform(1500, 8000)

    out = _shaped(rng, n, _tilt_with_resonances(40.0, tilt, cutoff, centres, widths, gains))
    t = np.arange(n) / SR
    blade = rng.uniform(60, 300)
    tones = sum(
        rng.uniform(0.02, 0.3) / h * np.sin(2 * np.pi * blade * h * t + rng.uniform(0, 6.3))
        for h in range(1, 5)
    )
    am = 1.0 + rng.uniform(0.0, 0.2) * np.sin(2 * np.pi * rng.uniform(0.3, 3.0) * t)
    return _unit_rms((out + tones) * am)


def babble(rng, n, pool):
    """Several talkers at once, drawn from `pool` (a 1-D float array of speech at 48 kHz)."""
    out = np.zeros(n)
    for _ in range(int(rng.integers(3, 9))):
        start = int(rng.integers(0, len(pool) - n))
        seg = pool[start : start + n].astype(np.float64)
        rms = np.sqrt(np.mean(seg**2))
        if rms > 1e-6:
            out += seg / rms * 10 ** (rng.uniform(-6, 0) / 20)
    return _unit_rms(out + 1e-4 * rng.standard_normal(n))


def crowd(rng, n, pool):
    """Training babble, more varied than `babble`: 2-10 talkers up to 12 dB apart, some muffled
    as if further away, some talking only part of the time."""
    out = np.zeros(n)
    f = np.fft.rfftfreq(n, 1.0 / SR)
    for _ in range(int(rng.integers(2, 11))):
        start = int(rng.integers(0, len(pool) - n))
        seg = pool[start : start + n].astype(np.float64)
        rms = np.sqrt(np.mean(seg**2))
        if rms <= 1e-6:
            continue
        seg = seg / rms * 10 ** (rng.uniform(-12, 0) / 20)
        if rng.random() < 0.4:
            cutoff = rng.uniform(800, 6000)
            seg = np.fft.irfft(np.fft.rfft(seg) / (1 + (f / cutoff) ** 2), n=n)
        if rng.random() < 0.3:
            on, off = sorted(rng.uniform(0, n, 2))
            ramp = 2400  # 50 ms fades
            seg = seg * np.interp(np.arange(n), [on - ramp, on, off, off + ramp], [0, 1, 1, 0])
        out += seg
    return _unit_rms(out + 1e-4 * rng.standard_normal(n))


def keyboard(rng, n, pool=None):
    """Typing: key presses and lighter releases as short resonant bursts at irregular times, over
    a faint room floor."""
    out = np.zeros(n)
    rate = rng.uniform(3.0, 10.0)
    t = rng.uniform(0, 0.3)
    length = int(0.03 * SR)
    k = np.arange(length) / SR
    while t < n / SR:
        for strength in (1.0, rng.uniform(0.2, 0.6)):  # press, then release
            pos = int(t * SR)
            if pos >= n:
                break
            tau = rng.uniform(0.001, 0.006)
            f_res = rng.uniform(1500, 9000)
            burst = rng.standard_normal(length) * np.exp(-k / tau)
            burst += 0.7 * np.sin(2 * np.pi * f_res * k) * np.exp(-k / (tau * 1.5))
            end = min(n, pos + length)
            out[pos:end] += strength * rng.uniform(0.3, 1.0) * burst[: end - pos]
            t += rng.uniform(0.06, 0.15)
        t += rng.exponential(1.0 / rate)
    floor = pink(rng, n) * 10 ** (rng.uniform(-45, -30) / 20) * np.sqrt(np.mean(out**2) + 1e-12)
    return _unit_rms(out + floor)


def jumps(rng, n, pool=None):
    """A coloured noise whose level jumps by up to 20 dB at random moments (10 ms ramps)."""
    base = colored(rng, n, rng.uniform(0.0, 2.0)).astype(np.float64)
    gain_db = np.zeros(n)
    pos, level = 0, 0.0
    while pos < n:
        step = int(rng.uniform(0.3, 2.0) * SR)
        gain_db[pos : pos + step] = level
        pos += step
        level = float(np.clip(level + rng.uniform(-20, 20), -25, 10))
    ramp = np.ones(480) / 480
    gain_db = np.convolve(gain_db, ramp, mode="same")
    return _unit_rms(base * 10 ** (gain_db / 20))


def _drift(rng, n, depth, rate_hz):
    """A slow relative deviation of a frequency: a smoothed random walk (low-passed noise at
    about `rate_hz`) plus one slow sinusoid, scaled to a peak of about `depth`."""
    hops = n // 480 + 2
    walk = np.cumsum(rng.standard_normal(hops))
    k = min(hops, max(1, int(100 / max(rate_hz, 0.05))))
    walk = np.convolve(walk - np.linspace(walk[0], walk[-1], hops), np.ones(k) / k, mode="same")
    walk /= np.max(np.abs(walk)) + 1e-12
    t = np.arange(hops) / 100.0
    sine = np.sin(2 * np.pi * rng.uniform(0.02, 0.5) * t + rng.uniform(0, 6.3))
    mix = rng.uniform(0, 1)
    curve = (mix * walk + (1 - mix) * sine) * depth
    return np.interp(np.arange(n) / 480.0, np.arange(hops), curve)


def _periodic(phase, table):
    """A periodic waveform given by one period `table` (uniform over [0, 2 pi)) read at the
    running `phase` (radians), linearly interpolated: any harmonic content at a drifting pitch for
    the price of one lookup per sample."""
    size = len(table)
    pos = np.mod(phase, 2 * np.pi) * (size / (2 * np.pi))
    i = pos.astype(np.int64) % size
    frac = pos - np.floor(pos)
    return table[i] * (1 - frac) + table[(i + 1) % size] * frac


def _harmonic_table(amps, phases, size=16384):
    theta = np.arange(size) * (2 * np.pi / size)
    table = np.zeros(size)
    for h, (a, p) in enumerate(zip(amps, phases), start=1):
        if a:
            table += a * np.sin(h * theta + p)
    return table


def _envelope(rng, freqs, count_max=3, lo=200.0, hi=6000.0):
    """A random smooth spectral envelope: 0 to `count_max` resonances (+3 to +15 dB) between
    `lo` and `hi` Hz, as the path from the source to the microphone would give."""
    gain = np.ones_like(freqs, dtype=np.float64)
    for _ in range(int(rng.integers(0, count_max + 1))):
        c = np.exp(rng.uniform(np.log(lo), np.log(hi)))
        w = c * rng.uniform(0.1, 0.6)
        gain *= 1 + (10 ** (rng.uniform(3, 15) / 20) - 1) * np.exp(-0.5 * ((freqs - c) / w) ** 2)
    return gain


def buzz(rng, n, pool=None):
    """Mains buzz of many harmonics reaching well into the kHz range, at 50 or 60 Hz with a
    little drift: a ground loop, a rectifier, a saturated transformer, a dimmer. The harmonic
    series is built in one of three ways: a power-law slope (0 to -7 dB per octave) with an
    uneven odd/even balance and per-harmonic scatter, possibly over a 100/120 Hz base (full-wave
    rectification), often with weak low harmonics (a small loudspeaker); a hard- or soft-clipped
    sine; or a half- or full-wave rectified sine, each tilted by up to +-3 dB per octave. A random resonant envelope colours it, and a hiss or
    rumble floor 10-50 dB under it comes along."""
    mains = rng.choice([50.0, 60.0]) * (1.0 + rng.uniform(-0.005, 0.005))
    freq = mains * (1.0 + _drift(rng, n, rng.uniform(0.0005, 0.004), rng.uniform(0.1, 2.0)))
    phase = 2 * np.pi * np.cumsum(freq) / SR + rng.uniform(0, 2 * np.pi)
    top = rng.uniform(1500, 16000)
    how = rng.integers(3)
    if how == 0:
        base = 2 if rng.random() < 0.3 else 1
        count = int(min(top, 20000) // mains)
        h = np.arange(1, count + 1)
        amps = h.astype(np.float64) ** (-rng.uniform(0.0, 1.2))
        amps *= 10 ** (rng.uniform(-6, 6, count) / 20)
        amps[h % 2 == 1] *= 10 ** (rng.uniform(-12, 6) / 20)
        amps[h % base != 0] = 0.0
        if rng.random() < 0.5:
            amps[: base * int(rng.integers(1, 5))] *= 10 ** (rng.uniform(-30, -6) / 20)  # weak low harmonics
        amps *= _envelope(rng, h * mains)
        table = _harmonic_table(amps, rng.uniform(0, 2 * np.pi, count))
    else:
        theta = np.arange(16384) * (2 * np.pi / 16384)
        s = np.sin(theta)
        if how == 1:
            if rng.random() < 0.5:
                c = rng.uniform(0.03, 0.8)
                table = np.clip(s, -c, c * rng.uniform(0.5, 1.0))  # hard, often asymmetric
            else:
                drive = 10 ** rng.uniform(0.3, 2.5)
                table = np.tanh(drive * s + rng.uniform(-0.5, 0.5))
        else:
            table = np.abs(s) if rng.random() < 0.6 else np.maximum(s, 0.0)
            table = table ** rng.uniform(1.0, 4.0)  # sharper peaks: more harmonics
        table = table - table.mean()
        # Colour the clipped or rectified wave like the harmonic series above: the table's
        # harmonics through a slope and an envelope (and cut at the top frequency).
        spec = np.fft.rfft(table)
        h = np.arange(len(spec))
        shape = np.where(h > 0, np.maximum(h, 1).astype(np.float64) ** rng.uniform(-0.4, 0.6), 0.0)
        shape *= _envelope(rng, h * mains) * (h * mains < top)
        table = np.fft.irfft(spec * shape, n=len(table))
    out = _unit_rms(_periodic(phase, table))
    t = np.arange(n) / SR
    out = out * (1.0 + rng.uniform(0, 0.15) * np.sin(2 * np.pi * rng.uniform(0.05, 2.0) * t))
    floor = colored(rng, n, rng.uniform(0.0, 2.0)) * 10 ** (rng.uniform(-50, -10) / 20)
    return _unit_rms(out + floor)


def cooler(rng, n, pool=None):
    """A fan, a PC cooler or a power-supply fan: a blade-pass tone (blades x rotation rate,
    20-900 Hz) with harmonics, whose pitch drifts (a smoothed random walk and a slow swing, up to
    +-6 %) and sometimes ramps; shaft-rate sidebands; the blades' modulation of a broadband
    rumble with resonances; sometimes a motor whine in the kHz range. Tones from 20 dB under
    the broadband part to 10 dB over it."""
    blades = int(rng.integers(3, 12))
    rps = rng.uniform(4.0, 80.0) if rng.random() < 0.5 else rng.uniform(15.0, 50.0)
    rps = min(rps, 900.0 / blades)
    rate = rps * (1.0 + _drift(rng, n, rng.uniform(0.002, 0.06), rng.uniform(0.05, 3.0)))
    if rng.random() < 0.2:  # spinning up or down
        rate *= np.linspace(1.0, rng.uniform(0.8, 1.25), n)
    shaft = 2 * np.pi * np.cumsum(rate) / SR + rng.uniform(0, 2 * np.pi)
    count = int(rng.integers(3, 30))
    h = np.arange(1, count + 1)
    amps = h.astype(np.float64) ** (-rng.uniform(0.5, 2.0)) * 10 ** (rng.uniform(-8, 4, count) / 20)
    blade_table = _harmonic_table(amps, rng.uniform(0, 2 * np.pi, count))
    # Blade-pass harmonics sit at multiples of `blades` of the shaft rate.
    theta = np.arange(16384) * (2 * np.pi / 16384)
    table = np.interp(np.mod(theta * blades, 2 * np.pi), theta, blade_table, period=2 * np.pi)
    table += rng.uniform(0, 0.3) * np.sin(theta + rng.uniform(0, 6.3))  # imbalance at the shaft rate
    tones = _unit_rms(_periodic(shaft, table))
    centres = rng.uniform(100, 4000, size=int(rng.integers(0, 4)))
    widths = centres * rng.uniform(0.05, 0.5, size=len(centres))
    gains = rng.uniform(1.0, 8.0, size=len(centres))
    tilt = rng.uniform(0.3, 2.0)
    cutoff = rng.uniform(800, 10000)

    rumble = _shaped(rng, n, _tilt_with_resonances(30.0, tilt, cutoff, centres, widths, gains))
    rumble = rumble.astype(np.float64)
    blade_phase = np.mod(shaft * blades, 2 * np.pi)
    rumble *= 1.0 + rng.uniform(0, 0.5) * np.cos(blade_phase)  # each blade's pass
    out = rumble + tones * 10 ** (rng.uniform(-20, 10) / 20)
    if rng.random() < 0.3:
        f = rng.uniform(1000, 8000) * (1.0 + _drift(rng, n, rng.uniform(0.001, 0.02), 1.0))
        out += np.sin(2 * np.pi * np.cumsum(f) / SR) * 10 ** (rng.uniform(-35, -15) / 20)
    return _unit_rms(out)


def hvac(rng, n, pool=None):
    """Air conditioning and ventilation: a rumble weighted to 20-300 Hz, duct resonances, air
    hiss further up, and the motor's lines: its rotation rate (15-30 Hz) and a few harmonics, or
    a compressor's hum at the mains' harmonics; slow swells of the air flow."""
    lows = rng.uniform(60, 300)
    tilt = rng.uniform(1.0, 2.5)
    hiss = 10 ** (rng.uniform(-30, -8) / 20)
    centres = np.exp(rng.uniform(np.log(40), np.log(900), size=int(rng.integers(1, 6))))
    widths = centres * rng.uniform(0.03, 0.25, size=len(centres))
    gains = rng.uniform(1.0, 10.0, size=len(centres))
    air_from = rng.uniform(500, 3000)

    def shape(f):
        low = 1 / np.sqrt(1 + (f / lows) ** (2 * tilt)) / np.sqrt(1 + (15.0 / f) ** 4)
        air = hiss / np.sqrt(1 + (air_from / f) ** 2) / (1 + (f / 12000) ** 2)
        return low * (1 + _resonances(f, centres, widths, gains)) + air

    out = _shaped(rng, n, shape).astype(np.float64)
    t = np.arange(n) / SR
    out *= 1.0 + rng.uniform(0, 0.3) * np.sin(2 * np.pi * rng.uniform(0.05, 0.5) * t + rng.uniform(0, 6.3))
    if rng.random() < 0.5:
        f0 = rng.uniform(15, 30) * (1 + _drift(rng, n, rng.uniform(0.001, 0.01), 0.3))
    else:
        f0 = rng.choice([50.0, 60.0]) * (1 + _drift(rng, n, 0.002, 0.3))
    count = int(rng.integers(2, 12))
    amps = np.arange(1, count + 1) ** (-rng.uniform(0.5, 1.5)) * 10 ** (rng.uniform(-10, 3, count) / 20)
    lines = _unit_rms(_periodic(2 * np.pi * np.cumsum(f0) / SR, _harmonic_table(amps, rng.uniform(0, 6.3, count))))
    return _unit_rms(_unit_rms(out) + lines * 10 ** (rng.uniform(-30, 3) / 20))


def whine(rng, n, pool=None):
    """Coil whine and transformer whine: one to three high tones (1-16 kHz; a power stage's
    inductor singing under load) whose pitch holds, drifts or jumps between levels as the load
    changes, with a few harmonics, sometimes switching on and off; or a transformer's
    magnetostriction, the mains' even harmonics with a few strong lines between 100 Hz and 2 kHz.
    Over a faint floor."""
    t = np.arange(n) / SR
    out = np.zeros(n)
    if rng.random() < 0.65:
        for _ in range(int(rng.integers(1, 4))):
            f = np.exp(rng.uniform(np.log(1000), np.log(16000)))
            if rng.random() < 0.5:  # load steps: the pitch jumps between a few levels
                levels = f * (1 + rng.uniform(-0.15, 0.15, size=int(rng.integers(2, 5))))
                curve, pos = np.zeros(n), 0
                while pos < n:
                    step = int(rng.uniform(0.1, 1.5) * SR)
                    curve[pos : pos + step] = levels[rng.integers(len(levels))]
                    pos += step
                curve = np.convolve(curve, np.ones(96) / 96, mode="same")
                curve[:48] = curve[48]
                curve[-48:] = curve[-49]
            else:
                curve = f * (1 + _drift(rng, n, rng.uniform(0.0005, 0.03), rng.uniform(0.1, 3.0)))
            curve = np.minimum(curve, 23000)
            phase = 2 * np.pi * np.cumsum(curve) / SR
            tone = np.sin(phase)
            for h in (2, 3):
                if rng.random() < 0.4 and 2 * f * h < SR:
                    tone += rng.uniform(0.05, 0.5) * np.sin(h * phase + rng.uniform(0, 6.3)) * (curve * h < 23500)
            gate = np.ones(n)
            if rng.random() < 0.3:
                pos = 0
                while pos < n:
                    step = int(rng.uniform(0.05, 1.0) * SR)
                    gate[pos : pos + step] = rng.random() < 0.7
                    pos += step
                gate = np.convolve(gate, np.ones(240) / 240, mode="same")
            out += tone * gate * 10 ** (rng.uniform(-12, 0) / 20)
    else:
        mains = rng.choice([50.0, 60.0]) * (1 + _drift(rng, n, 0.002, 0.3))
        count = int(rng.integers(4, 40))
        h = np.arange(1, count + 1)
        amps = np.where(h % 2 == 0, 1.0, rng.uniform(0, 0.2)) * h.astype(np.float64) ** (-rng.uniform(0, 1.0))
        amps *= 10 ** (rng.uniform(-20, 6, count) / 20) * _envelope(rng, h * 50.0, 3, 100, 2000)
        out = _periodic(2 * np.pi * np.cumsum(mains) / SR, _harmonic_table(amps, rng.uniform(0, 6.3, count)))
    out = _unit_rms(out) * (1.0 + rng.uniform(0, 0.1) * np.sin(2 * np.pi * rng.uniform(0.1, 2.0) * t))
    floor = colored(rng, n, rng.uniform(0.0, 2.0)) * 10 ** (rng.uniform(-50, -15) / 20)
    return _unit_rms(out + floor)


GENERATORS = {
    "white": white,
    "pink": pink,
    "brown": brown,
    "hum": hum,
    "fan": fan,
    "babble": babble,
    "keyboard": keyboard,
    "jumps": jumps,
    "buzz": buzz,
    "cooler": cooler,
    "hvac": hvac,
    "whine": whine,
}


def make(kind: str, rng, n: int, pool=None) -> np.ndarray:
    return GENERATORS[kind](rng, n, pool)
