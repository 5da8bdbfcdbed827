"""Held-out machine noises for the tonal evaluation set: mains buzz, fans, air conditioning and
coil whine made by mechanisms that the training generators (`tools/train/noises.py`: buzz,
cooler, hvac, whine) never use. Evaluation only; nothing under tools/train imports this module.

- rectifier: the charging current of a capacitor-input rectifier, narrow pulses at the crests of
  the mains (full- or half-wave), coupled into the audio path through a high-pass and a resonance:
  a buzz whose harmonics stay strong far into the kHz range. (Training builds buzz from harmonic
  series, clipped and rectified sines, never from conduction pulses.)
- dimmer: a phase-cut (triac) mains waveform, its hard edges low-passed, with the lamp filament's
  singing resonance excited at every firing and the choke's hum at twice the mains.
- coolers: two PC fans of 7 and 9 blades at close speeds, so that their blade-pass tones beat,
  each speed wandering; turbulence with a broad peak; the motors' commutation ticks.
- desk-fan: a large slow fan whose head turns: the broadband part swells and fades over the
  turn and the blade tones move with it (a small Doppler shift).
- air-unit: a compressor and its outdoor fan: the motor's rotation lines with strong low
  harmonics, pulsing at the compressor's stroke, over a duct rumble and air hiss.
- coil: coil whine that follows a frame rate: a high tone (2-14 kHz) switched on and off at
  60-240 Hz, gliding with the load.

Every generator takes a numpy Generator and a length in samples at 48 kHz and returns float32
noise at an RMS of 1.
"""

import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "train"))
import noises  # noqa: E402

SR = 48000
TYPES = ("rectifier", "dimmer", "coolers", "desk-fan", "air-unit", "coil")
# The per-noise table groups them by what a listener would call them.
GROUPS = {"rectifier": "buzz", "dimmer": "buzz", "coolers": "fan", "desk-fan": "fan",
          "air-unit": "hvac", "coil": "whine"}


def _unit(x):
    x = np.asarray(x, np.float64)
    return (x / max(np.sqrt(np.mean(x * x)), 1e-12)).astype(np.float32)


def _wander(rng, n, depth, seconds):
    """Relative frequency wander: a sum of three slow sinusoids of random periods around
    `seconds`, peak about `depth`."""
    t = np.arange(n) / SR
    out = np.zeros(n)
    for _ in range(3):
        out += np.sin(2 * np.pi * t / (seconds * rng.uniform(0.5, 2.0)) + rng.uniform(0, 6.3))
    return out / 3 * depth


def _filter(x, gain_fn):
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / SR)
    return np.fft.irfft(spec * gain_fn(np.maximum(f, 1.0)), n=len(x))


def _resonance(f, centre, q, boost_db):
    return 1 + (10 ** (boost_db / 20) - 1) / (1 + (q * (f / centre - centre / f)) ** 2)


def rectifier(rng, n):
    mains = rng.choice([50.0, 60.0]) * (1 + rng.uniform(-0.003, 0.003))
    phase = 2 * np.pi * np.cumsum(mains * (1 + _wander(rng, n, 0.002, 5.0))) / SR
    width = np.deg2rad(rng.uniform(5, 25))  # conduction angle
    full = rng.random() < 0.7
    crest = np.mod(phase, np.pi if full else 2 * np.pi) - np.pi / 2
    pulses = np.where(np.abs(crest) < width / 2, np.cos(np.pi * crest / width) ** 2, 0.0)
    centre = rng.uniform(800, 5000)
    slope, corner = rng.uniform(0.5, 1.5), rng.uniform(300, 1500)
    coupled = _filter(pulses - pulses.mean(),
                      lambda f: (f / corner) ** slope / (1 + (f / corner) ** slope)
                      * _resonance(f, centre, rng.uniform(1, 4), rng.uniform(4, 14))
                      / (1 + (f / rng.uniform(6000, 14000)) ** 4))
    hiss = noises.colored(rng, n, rng.uniform(0, 1)) * 10 ** (rng.uniform(-45, -20) / 20)
    return _unit(_unit(coupled) + hiss)


def dimmer(rng, n):
    mains = rng.choice([50.0, 60.0]) * (1 + rng.uniform(-0.003, 0.003))
    phase = 2 * np.pi * np.cumsum(mains * (1 + _wander(rng, n, 0.002, 4.0))) / SR
    alpha = np.deg2rad(rng.uniform(30, 150))  # firing angle in each half cycle
    corner, sing = rng.uniform(2000, 10000), rng.uniform(1500, 7000)
    cut = np.where(np.mod(phase, np.pi) >= alpha, np.sin(phase), 0.0)
    edges = _filter(cut - cut.mean(), lambda f: 1 / (1 + (f / corner) ** 2))
    filament = _filter(cut - cut.mean(), lambda f: _resonance(f, sing, 8.0, 30.0) - 1)
    choke = np.sin(2 * phase + rng.uniform(0, 6.3))
    out = _unit(edges) + _unit(filament) * 10 ** (rng.uniform(-20, 0) / 20) \
        + choke * 10 ** (rng.uniform(-20, -5) / 20)
    return _unit(out + noises.white(rng, n) * 10 ** (rng.uniform(-50, -30) / 20))


def _fan_tones(rng, n, blades, rps, wander, harmonics):
    shaft = 2 * np.pi * np.cumsum(rps * (1 + wander)) / SR + rng.uniform(0, 6.3)
    out = np.zeros(n)
    for k in range(1, harmonics + 1):
        out += k ** -rng.uniform(0.7, 1.5) * np.sin(k * blades * shaft + rng.uniform(0, 6.3))
    return out, shaft


def coolers(rng, n):
    out = np.zeros(n)
    turbulence = noises.colored(rng, n, rng.uniform(0.3, 1.0)).astype(np.float64)
    peak, boost = rng.uniform(600, 2500), rng.uniform(6, 12)
    turbulence = _filter(turbulence, lambda f: _resonance(f, peak, 1.0, boost))
    for blades in (7, 9):
        rps = rng.uniform(20, 40)
        wander = _wander(rng, n, rng.uniform(0.005, 0.02), rng.uniform(2, 8))
        tones, shaft = _fan_tones(rng, n, blades, rps, wander, int(rng.integers(4, 12)))
        ticks = np.maximum(np.cos(4 * shaft), 0.0) ** 40
        out += _unit(tones) * 10 ** (rng.uniform(-6, 0) / 20) + _unit(ticks) * 10 ** (rng.uniform(-40, -25) / 20)
    return _unit(_unit(out) * 10 ** (rng.uniform(-12, 6) / 20) + _unit(turbulence))


def desk_fan(rng, n):
    turn = rng.uniform(6, 12)  # seconds per sweep of the head
    t = np.arange(n) / SR
    sweep = np.sin(2 * np.pi * t / turn + rng.uniform(0, 6.3))
    blades = int(rng.integers(3, 6))
    rps = rng.uniform(12, 24)
    tones, _ = _fan_tones(rng, n, blades, rps, 0.005 * sweep, int(rng.integers(3, 10)))
    rumble = _filter(noises.colored(rng, n, rng.uniform(1.0, 1.8)).astype(np.float64),
                     lambda f: 1 / (1 + (f / rng.uniform(1500, 5000)) ** 2))
    swell = 10 ** (rng.uniform(3, 8) * sweep / 20)
    return _unit((_unit(rumble) + _unit(tones) * 10 ** (rng.uniform(-15, 3) / 20)) * swell)


def air_unit(rng, n):
    rot = rng.choice([2900.0, 3500.0]) / 60 * (1 + rng.uniform(-0.02, 0.02))
    phase = 2 * np.pi * np.cumsum(rot * (1 + _wander(rng, n, 0.003, 3.0))) / SR
    lines = sum(k ** -0.6 * np.sin(k * phase + rng.uniform(0, 6.3)) for k in range(1, 16))
    pulse = 1 + rng.uniform(0.2, 0.6) * np.cos(phase)  # one stroke per turn
    fan, _ = _fan_tones(rng, n, int(rng.integers(3, 5)), rng.uniform(10, 15), 0.0, 5)
    duct_hz = rng.uniform(30, 90)
    duct = _filter(noises.colored(rng, n, 2.0).astype(np.float64),
                   lambda f: _resonance(f, duct_hz, 2.0, 10.0) / np.sqrt(1 + (20.0 / f) ** 4))
    hiss = noises.colored(rng, n, 0.5) * 10 ** (rng.uniform(-30, -15) / 20)
    return _unit(_unit(lines * pulse) * 10 ** (rng.uniform(-10, 3) / 20)
                 + _unit(fan) * 10 ** (rng.uniform(-15, 0) / 20) + _unit(duct) + hiss)


def coil(rng, n):
    centre = np.exp(rng.uniform(np.log(2000), np.log(14000)))
    load = _wander(rng, n, rng.uniform(0.05, 0.25), rng.uniform(0.5, 3.0))
    freq = np.minimum(centre * (1 + load), 23000)
    tone = np.sin(2 * np.pi * np.cumsum(freq) / SR)
    frame = rng.uniform(60, 240)
    duty = rng.uniform(0.2, 0.8)
    gate = (np.mod(np.arange(n) / SR * frame, 1.0) < duty).astype(np.float64)
    gate = np.convolve(gate, np.ones(24) / 24, mode="same")
    floor = noises.colored(rng, n, rng.uniform(0.5, 2.0)) * 10 ** (rng.uniform(-45, -25) / 20)
    return _unit(_unit(tone * gate) + floor)


GENERATORS = {"rectifier": rectifier, "dimmer": dimmer, "coolers": coolers, "desk-fan": desk_fan,
              "air-unit": air_unit, "coil": coil}


def make(kind, rng, n):
    return GENERATORS[kind](rng, n)
