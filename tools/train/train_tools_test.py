"""Checks of the training tools that CI can run without training: the ONNX importer, the room and
microphone simulation, the split of the recorded-noise packages, the speech-distortion and pause
losses, the machine-noise generators (training's and the held-out set's), and the evaluation's
breakdown of a model's error into damaged speech and noise left in.

    /usr/bin/python3 -B tools/train/train_tools_test.py
"""

import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np
import torch

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parent / "eval"))
import blend  # noqa: E402
import breakdown  # noqa: E402
import hostdsp  # noqa: E402
import export  # noqa: E402
import import_onnx  # noqa: E402
import model as model_lib  # noqa: E402
import noises  # noqa: E402
import recorded  # noqa: E402
import rooms  # noqa: E402
import tonal  # noqa: E402
import train  # noqa: E402

RESERVED = ("alsa-utils", "ktuberling", "asterisk-core-sounds-en", "codec2", "festvox-kallpc16k",
            "festvox-us-slt-hts")


class ImportTest(unittest.TestCase):
    def test_export_then_import_computes_the_same_step(self):
        torch.manual_seed(3)
        net = model_lib.Denoiser(12)
        with torch.no_grad():
            for p in net.parameters():
                p.normal_(0, 0.3)
            net.erb_norm_init.normal_(-8, 2)
            net.spec_norm_init.normal_(-6, 2)
        net.eval()
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp, "m.onnx")
            export.export(net, path, {"training_steps": "5", "training_minutes": "0.1"})
            back, meta = import_onnx.import_model(path)
        self.assertEqual(back.hidden, 12)
        self.assertEqual(meta["training_steps"], "5")
        torch.testing.assert_close(back.erb_norm_init, net.erb_norm_init)
        # Folding again gives the file's matrices...
        for k, v in export.folded_weights(net).items():
            np.testing.assert_allclose(export.folded_weights(back)[k], v, atol=2e-6, rtol=1e-5)
        # ...and the sequence model, which does not fold anything, gives the same gains.
        spec = torch.randn(2, 40, model_lib.BINS, 2) * 0.05
        with torch.no_grad():
            a = net(spec[..., 0], spec[..., 1])
            b = back(spec[..., 0], spec[..., 1])
        torch.testing.assert_close(a, b, atol=1e-5, rtol=1e-4)

    def test_committed_model_round_trips(self):
        model = here.parents[1] / "assets" / "model" / "denoiser.onnx"
        net, _ = import_onnx.import_model(model)
        import onnx
        from onnx import numpy_helper
        stored = {t.name: numpy_helper.to_array(t) for t in onnx.load(str(model)).graph.initializer}
        for k, v in export.folded_weights(net).items():
            np.testing.assert_allclose(v, stored[k], atol=1e-6)


class BlendTest(unittest.TestCase):
    def checkpoint(self, hidden, seed):
        torch.manual_seed(seed)
        net = model_lib.Denoiser(hidden)
        return {"model": net.state_dict(), "hidden": hidden, "step": seed, "seconds": 60.0}

    def test_shares_weigh_the_two_checkpoints(self):
        first, second = self.checkpoint(12, 1), self.checkpoint(12, 2)
        for share in (0.0, 0.5, 1.0):
            mixed = blend.blend(first, second, share)
            self.assertEqual(mixed["step"], 2)
            self.assertIn(f"{share:g}", mixed["blend"])
            for name, value in second["model"].items():
                if value.is_floating_point():
                    want = (1 - share) * first["model"][name] + share * value
                    self.assertTrue(torch.allclose(mixed["model"][name], want), name)

    def test_checkpoints_of_two_sizes_do_not_blend(self):
        with self.assertRaises(ValueError):
            blend.blend(self.checkpoint(12, 1), self.checkpoint(16, 2), 0.5)


class RoomTest(unittest.TestCase):
    def test_impulse_response(self):
        cases = [(0.2, 0.0), (0.5, 6.0), (0.8, -3.0)]
        for rt60, drr in cases:
            with self.subTest(rt60=rt60, drr=drr):
                rir, early = rooms.impulse_response(np.random.default_rng(1), rt60, drr)
                self.assertEqual(early, int(rooms.EARLY_SECONDS * rooms.SR))
                rev = rir.copy()
                rev[0] -= 1.0
                self.assertAlmostEqual(10 * np.log10(1.0 / np.sum(rev**2)), drr, places=6)
                # Energy decay (Schroeder integral) over -5 .. -25 dB, extrapolated to 60 dB; the
                # middle band dominates the energy, so the overall slope is near the given RT60.
                edc = np.cumsum(rev[::-1] ** 2)[::-1]
                edc_db = 10 * np.log10(edc / edc[0])
                t5, t25 = np.argmax(edc_db < -5), np.argmax(edc_db < -25)
                measured = 3 * (t25 - t5) / rooms.SR
                self.assertLess(abs(measured - rt60) / rt60, 0.35, f"measured RT60 {measured:.2f} s")

    def test_early_part_is_the_head_of_the_response(self):
        rng = np.random.default_rng(2)
        x = np.zeros(48000)
        x[100] = 1.0
        wet, early = rooms.reverberate(rng, x, 0.4)
        rir, n = rooms.impulse_response(np.random.default_rng(2), 0.4)
        np.testing.assert_allclose(early[100 : 100 + n], rir[:n], atol=1e-5)
        np.testing.assert_allclose(early[100 + n :], 0.0, atol=1e-5)
        np.testing.assert_allclose(wet[100 : 100 + len(rir)], rir, atol=1e-5)
        np.testing.assert_allclose(wet[100 + len(rir) :], 0.0, atol=1e-5)

    def test_cheap_microphone(self):
        n = 48000
        response = rooms.mic_response(np.random.default_rng(3), n, low=300, high=4000)
        f = np.fft.rfftfreq(n, 1 / rooms.SR)
        db = 20 * np.log10(response)
        self.assertLess(db[np.argmin(abs(f - 100))], -15)   # two octaves under the high-pass
        self.assertLess(db[np.argmin(abs(f - 10000))], -25)  # beyond the low-pass
        self.assertTrue(-4 < db[np.argmin(abs(f - 1000))] < 7)
        x = np.random.default_rng(4).standard_normal(n)
        y = rooms.clip(x, np.random.default_rng(5))
        self.assertLess(np.max(np.abs(y)), 0.71 * np.max(np.abs(x)))
        self.assertGreater(np.max(np.abs(y)), 0.24 * np.max(np.abs(x)))


class SpeechDamageTest(unittest.TestCase):
    """The training term against speech distortion and the evaluation's breakdown both split the
    output into gains x speech and gains x noise; a constant gain gives known figures."""

    def test_distortion_loss(self):
        torch.manual_seed(4)
        clean = torch.randn(3, 20, model_lib.BINS, dtype=torch.complex64)
        clean[2] = 0  # an item without speech must not count
        ref = torch.tensor([0.5, 2.0, 1.0])
        cases = [(1.0, -40.0), (0.0, 0.0), (0.9, 20 * np.log10(0.1)), (0.5, 20 * np.log10(0.5))]
        for gain, want in cases:
            with self.subTest(gain=gain):
                gains = torch.full((3, 20, model_lib.BINS), gain, requires_grad=True)
                loss, value = train.distortion_loss(gains, clean, ref)
                # Up to the 40 dB floor, which adds 1e-4 of the speech energy.
                self.assertAlmostEqual(value, 10 * np.log10(10 ** (want / 10) + (1e-4 if want > -40 else 0)), places=3)
                loss.backward()
                self.assertTrue(torch.all(gains.grad[2] == 0))
        silent, value = train.distortion_loss(torch.ones(1, 5, model_lib.BINS),
                                              torch.zeros(1, 5, model_lib.BINS, dtype=torch.complex64),
                                              torch.ones(1))
        self.assertEqual(value, 0.0)

    def test_breakdown_of_a_constant_gain(self):
        sr, hop = hostdsp.SAMPLE_RATE, hostdsp.HOP
        t = np.arange(3 * sr) / sr
        # A 1.5 kHz burst with 50 ms raised-cosine edges, so that its energy stays near bin 30.
        envelope = np.clip(np.minimum(t - 1.0, 2.0 - t) / 0.05, 0.0, 1.0)
        clean = 0.1 * np.sin(2 * np.pi * 1500 * t) * (0.5 - 0.5 * np.cos(np.pi * envelope))
        noisy = clean + 0.01 * np.random.default_rng(6).standard_normal(len(t))
        hops = len(t) // hop
        for gain in (1.0, 0.5, 0.1):
            with self.subTest(gain=gain):
                got = breakdown.breakdown(np.full((hops, model_lib.BINS), gain), clean, noisy)
                taken_db = 20 * np.log10(1 - gain) if gain < 1 else None
                if taken_db is None:
                    self.assertGreater(got["speech_kept"], 80)
                else:
                    self.assertAlmostEqual(got["speech_kept"], -taken_db, places=3)
                    self.assertAlmostEqual(got["kept_120"], -taken_db, places=3)
                    self.assertAlmostEqual(got["taken_1000"], taken_db, places=3)
                self.assertAlmostEqual(got["noise_pauses"], 20 * np.log10(gain), places=3)
                self.assertAlmostEqual(got["noise_speech"], 20 * np.log10(gain), places=3)
                # A constant gain is only a scale, which SI-SDR ignores (but for the cut last hop).
                self.assertAlmostEqual(got["si_sdr_i"], 0.0, delta=0.05)
        # Gains that keep the tone's band and close every other one: no speech is taken, the
        # noise is mostly gone.
        gains = np.zeros((hops, model_lib.BINS))
        gains[:, 26:35] = 1.0
        got = breakdown.breakdown(gains, clean, noisy)
        self.assertGreater(got["speech_kept"], 40)
        self.assertLess(got["noise_pauses"], -15)
        self.assertGreater(got["si_sdr_i"], 10)


class PauseLossTest(unittest.TestCase):
    """The pause term counts the noise the gains leave where the clean speech is silent, away from
    speech by the guard and after the first hops; a constant gain gives its own level."""

    def batch(self):
        torch.manual_seed(8)
        hops = 120
        clean = torch.randn(3, hops, model_lib.BINS, dtype=torch.complex64)
        clean[0, 70:] = 0  # speech, then a pause from hop 70
        clean[1] = 0  # no speech at all: every hop after the first ones is a pause
        clean[2, :] = clean[2, :] * 1e-4  # 80 dB down everywhere but...
        clean[2, 60] = torch.randn(model_lib.BINS, dtype=torch.complex64) * 3  # ...one loud hop
        noise = 0.1 * torch.randn(3, hops, model_lib.BINS, dtype=torch.complex64)
        return clean, clean + noise

    def test_constant_gain_leaves_its_level(self):
        clean, noisy = self.batch()
        for gain in (1.0, 0.1, 0.01, 0.0):
            with self.subTest(gain=gain):
                _, value = train.pause_loss(torch.full((3, 120, model_lib.BINS), gain), noisy, clean)
                # The floor adds 10^-3.5 of the pauses' noise (35 dB down).
                self.assertAlmostEqual(value, 10 * np.log10(gain**2 + 10**-3.5), places=3)

    def test_only_pauses_count(self):
        clean, noisy = self.batch()
        gains = torch.ones(3, 120, model_lib.BINS, requires_grad=True)
        loss, _ = train.pause_loss(gains, noisy, clean)
        loss.backward()
        grad = gains.grad.abs().sum(dim=-1)
        self.assertTrue(torch.all(grad[:, :50] == 0))  # the running means' first half second
        self.assertTrue(torch.all(grad[0, 50:75] == 0))  # speech, and the guard after it
        self.assertTrue(torch.all(grad[0, 75:] > 0))
        self.assertTrue(torch.all(grad[1, 50:] > 0))
        # Hops 80 dB under the loudest count as pauses; the loud hop and its guard do not.
        self.assertTrue(torch.all(grad[2, 55:66] == 0))
        self.assertTrue(torch.all(grad[2, 50:55] > 0) and torch.all(grad[2, 66:] > 0))

    def test_inaudible_noise_does_not_count(self):
        # Noise 30 dB or more under the speech: nothing to take out of the pauses.
        clean, noisy = self.batch()
        faint = clean + (noisy - clean) * 1e-3
        gains = torch.ones(3, 120, model_lib.BINS, requires_grad=True)
        loss, _ = train.pause_loss(gains, faint, clean)
        loss.backward()
        grad = gains.grad.abs().sum(dim=-1)
        self.assertTrue(torch.all(grad[0] == 0))
        self.assertTrue(torch.all(grad[1, 50:] > 0))  # an item without speech always counts

    def test_no_pause_counts_nothing(self):
        clean = torch.randn(2, 60, model_lib.BINS, dtype=torch.complex64)
        loss, value = train.pause_loss(torch.ones(2, 60, model_lib.BINS), clean * 1.1, clean)
        self.assertEqual(value, 0.0)


def white_share():
    return MachineNoiseTest.line_share(np.random.default_rng(0).standard_normal(48000)) + 0.05


class MachineNoiseTest(unittest.TestCase):
    """The machine-noise generators of training (noises.MACHINE_TYPES) and of the held-out tonal
    set (tonal.py) give unit-RMS, finite, seeded noise with the tones they are meant to carry."""

    GENERATORS = [(k, lambda kind, rng, n: noises.make(kind, rng, n)) for k in noises.MACHINE_TYPES] + \
                 [(k, lambda kind, rng, n: tonal.make(kind, rng, n)) for k in tonal.TYPES]

    def test_unit_rms_finite_and_seeded(self):
        for kind, make in self.GENERATORS:
            for n in (4800, 3 * 48000):
                with self.subTest(kind=kind, n=n):
                    x = make(kind, np.random.default_rng(9), n)
                    self.assertEqual(x.shape, (n,))
                    self.assertTrue(np.all(np.isfinite(x)))
                    self.assertAlmostEqual(float(np.sqrt(np.mean(np.square(x, dtype=np.float64)))), 1.0, places=3)
                    np.testing.assert_array_equal(x, make(kind, np.random.default_rng(9), n))
                    self.assertFalse(np.array_equal(x, make(kind, np.random.default_rng(10), n)))

    @staticmethod
    def spectrum(x):
        return np.abs(np.fft.rfft(x)) ** 2, np.fft.rfftfreq(len(x), 1 / 48000)

    @classmethod
    def line_share(cls, x, part=0.05):
        """Share of the energy in the strongest `part` of the 1 Hz bins: near 1 for a few drifting
        lines, about 0.2 for white noise."""
        spec, _ = cls.spectrum(x)
        return np.sort(spec)[-int(len(spec) * part):].sum() / spec.sum()

    @classmethod
    def bright(cls, x):
        """Share of the energy above 1 kHz in what the program's 120 Hz high-pass leaves."""
        spec, f = cls.spectrum(x)
        return spec[f > 1000].sum() / spec[f > 120].sum()

    def test_buzz_is_tonal_and_reaches_the_khz_range(self):
        # Over seeds: the energy sits on lines (the harmonics, smeared a little by the drift), and
        # in most draws they carry a real share of it above 1 kHz.
        white = self.line_share(np.random.default_rng(0).standard_normal(48000))
        self.assertLess(white, 0.3)
        high = []
        for seed in range(12):
            x = noises.buzz(np.random.default_rng(seed), 48000).astype(np.float64)
            self.assertGreater(self.line_share(x), 0.6, f"seed {seed}")
            high.append(self.bright(x))
        self.assertGreater(np.median(high), 10 ** (-20 / 10))
        self.assertGreater(max(high), 10 ** (-6 / 10))

    def test_held_out_buzz_and_fans_carry_their_tones(self):
        for seed in range(4):
            for kind in ("rectifier", "dimmer"):
                x = tonal.make(kind, np.random.default_rng(seed), 48000).astype(np.float64)
                self.assertGreater(self.line_share(x), 0.6, kind)
                self.assertGreater(self.bright(x), 10 ** (-12 / 10), kind)
            # Twin coolers: blade tones over turbulence, more tonal than the turbulence alone.
            self.assertGreater(self.line_share(tonal.coolers(np.random.default_rng(seed), 48000)), white_share())
        # Coil whine: the tone is gated at a frame rate, its energy far above speech's
        # fundamental range.
        spec, f = self.spectrum(tonal.coil(np.random.default_rng(1), 48000).astype(np.float64))
        self.assertGreater(spec[f > 1500].sum() / spec.sum(), 0.9)

    def test_held_out_kinds_are_grouped(self):
        self.assertEqual(set(tonal.GROUPS), set(tonal.TYPES))
        self.assertEqual(set(tonal.GROUPS.values()), {"buzz", "fan", "hvac", "whine"})
        self.assertFalse(set(tonal.TYPES) & set(noises.TRAIN_TYPES))

    def test_training_bank_keeps_its_old_draws_without_machines(self):
        pool = np.random.default_rng(1).standard_normal(48000 * 5).astype(np.float32)
        plain = train.NoiseBank(3, pool, clips=1, seconds=1.0)
        self.assertEqual(set(plain.bank), set(noises.TYPES) - {"babble"})
        kinds = [plain.draw(np.random.default_rng(4)) for _ in range(1)]
        with_machines = train.NoiseBank(3, pool, clips=1, seconds=1.0, machine_share=0.5)
        self.assertEqual(set(with_machines.bank), set(noises.TRAIN_TYPES) - {"babble"})
        rng = np.random.default_rng(5)
        drawn = [with_machines.draw(rng) for _ in range(400)]
        share = np.mean([k in noises.MACHINE_TYPES for k in drawn])
        self.assertTrue(0.4 < share < 0.6, share)
        self.assertIn(kinds[0], noises.TYPES)


class SourcesTest(unittest.TestCase):
    def test_packages_are_split_whole_and_never_reserved(self):
        splits = {}
        for package, split, _, where, _ in recorded.SOURCES:
            splits.setdefault(package, set()).add(split)
            for reserved in RESERVED:
                self.assertNotIn(reserved, package)
                self.assertNotIn(reserved, where)
        both = [p for p, s in splits.items() if len(s) > 1]
        self.assertEqual(both, [])
        self.assertEqual({s for v in splits.values() for s in v}, {"train", "eval"})

    def test_machine_loops_must_be_steady(self):
        rng = np.random.default_rng(7)
        t = np.arange(48000) / 48000
        hum = np.sin(2 * np.pi * 97 * t) + 0.5 * np.sin(2 * np.pi * 194 * t) + 0.3 * rng.standard_normal(48000)
        burst = hum * np.exp(-t / 0.1)
        beep = np.sin(2 * np.pi * 1000 * t)
        cases = [("steady hum", hum, True), ("decaying effect", burst, False), ("pure beep", beep, False),
                 ("too short", hum[:12000], False)]
        for name, x, want in cases:
            with self.subTest(name):
                self.assertEqual(recorded.steady_loop(x.astype(np.float32)), want)

    def test_active_rms_ignores_silence(self):
        tone = np.sin(np.arange(48000) * 0.1) * 0.5
        padded = np.concatenate([np.zeros(96000), tone])
        self.assertAlmostEqual(recorded.active_rms(padded), recorded.active_rms(tone), places=3)
        self.assertEqual(recorded.active_rms(np.zeros(4800)), 0.0)


if __name__ == "__main__":
    unittest.main()
