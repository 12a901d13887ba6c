"""Recording: SigMF metadata, and signals reported at radio frequencies."""

import json
import os
import subprocess
import tempfile
import unittest

import tarn_support as support
import tarnscope

try:
    import numpy
except ImportError:
    numpy = None


def write_meta(base, content):
    with open(base + ".sigmf-meta", "wb" if isinstance(content, bytes) else "w") as stream:
        if isinstance(content, (str, bytes)):
            stream.write(content)
        else:
            json.dump(content, stream)


def sigmf(datatype="ci16_le", rate=2e6, frequency=433.92e6, **extra):
    meta = {"global": {"core:datatype": datatype, "core:sample_rate": rate, "core:version": "1.0.0"},
            "captures": [{"core:sample_start": 0, "core:frequency": frequency}],
            "annotations": []}
    meta.update(extra)
    return meta


class Folder(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.base = os.path.join(self.folder, "capture")


class Metadata(Folder):
    def test_any_name_of_the_pair_finds_both_files(self):
        write_meta(self.base, sigmf())
        for path in (self.base + ".sigmf-data", self.base + ".sigmf-meta", self.base):
            with self.subTest(path=os.path.basename(path)):
                recording = tarnscope.Recording(path)
                self.assertEqual(recording.data_path, self.base + ".sigmf-data")
                self.assertEqual(recording.meta_path, self.base + ".sigmf-meta")
                self.assertEqual((recording.is_complex, recording.sample_rate, recording.centre_frequency),
                                 (True, 2e6, 433.92e6))

    def test_base_name_of_data_without_metadata(self):
        support.write_int16(self.base + ".sigmf-data", [0] * 16)
        recording = tarnscope.Recording(self.base, complex=True, sample_rate=1e6)
        self.assertEqual((recording.data_path, recording.meta_path), (self.base + ".sigmf-data", None))

    def test_datatypes(self):
        for datatype, is_complex in (("ci16_le", True), ("ri16_le", False)):
            with self.subTest(datatype=datatype):
                write_meta(self.base, sigmf(datatype))
                self.assertIs(tarnscope.Recording(self.base).is_complex, is_complex)

    def test_options_override_the_metadata(self):
        write_meta(self.base, sigmf("ci16_le"))
        recording = tarnscope.Recording(self.base, complex=False, sample_rate=48000, centre=7e6)
        self.assertEqual((recording.is_complex, recording.sample_rate, recording.centre_frequency),
                         (False, 48000.0, 7e6))

    def test_without_capture_frequency_the_centre_is_zero(self):
        write_meta(self.base, sigmf(captures=[{"core:sample_start": 0}]))
        self.assertEqual(tarnscope.Recording(self.base).centre_frequency, 0.0)

    def test_raw_file_needs_format_and_rate(self):
        raw = os.path.join(self.folder, "raw.bin")
        support.write_int16(raw, [0] * 16)
        recording = tarnscope.Recording(raw, complex=True, sample_rate=1e6)
        self.assertIsNone(recording.meta_path)
        self.assertEqual(recording.centre_frequency, 0.0)
        with self.assertRaisesRegex(tarnscope.MetadataError, "sample format unknown"):
            tarnscope.Recording(raw, sample_rate=1e6)
        with self.assertRaisesRegex(tarnscope.MetadataError, "sample rate unknown"):
            tarnscope.Recording(raw, complex=True)

    @unittest.skipUnless(os.environ.get("TARNSCOPE_TOOL"), "the tarnscope program is not built")
    def test_raw_file_names_say_their_type_as_for_the_analyze_command(self):
        names = sorted(tarnscope.recording.EXTENSIONS) + ["ci16_be", "RU16_LE", "Complex16S", "iq", "raw", "cf32.bak"]
        for name in names:
            with self.subTest(name):
                raw = os.path.join(self.folder, "rec." + name)
                with open(raw, "wb") as stream:
                    stream.write(bytes(16 * 64 * 4))
                run = subprocess.run([os.environ["TARNSCOPE_TOOL"], "analyze", raw, "--sample-rate", "1e6",
                                      "--format", "json", "--power", "6"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
                try:
                    datatype = tarnscope.Recording(raw, sample_rate=1e6).datatype
                except tarnscope.MetadataError as error:
                    self.assertIn("sample format unknown", str(error))
                    self.assertIn("give --complex or --real", run.stderr)
                else:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(datatype, json.loads(run.stdout)["datatype"])
        recording = tarnscope.Recording(os.path.join(self.folder, "rec.cs8"), complex=False, sample_rate=1e6)
        self.assertEqual(recording.datatype, "ri8", "complex= picks the real form of the name's type")

    def test_a_missing_recording_is_file_not_found(self):
        # With options too: without metadata or samples there is nothing to read.
        raw = os.path.join(self.folder, "raw.bin")
        for path, options in ((self.base + ".sigmf-data", {}), (self.base, {}), (self.base + ".sigmf-meta", {}),
                              (raw, dict(datatype="ci16_le", sample_rate=1e6))):
            with self.subTest(path=os.path.basename(path), **options):
                with self.assertRaises(FileNotFoundError) as caught:
                    tarnscope.Recording(path, **options)
                self.assertEqual(caught.exception.filename, path)

    def test_annotations_are_read_back(self):
        note = {"core:sample_start": 0, "core:sample_count": 4096, "core:freq_lower_edge": 433.8e6,
                "core:freq_upper_edge": 433.9e6, "core:label": "signal 1", "core:generator": "tarnscope"}
        write_meta(self.base, sigmf(annotations=[note]))
        self.assertEqual(tarnscope.Recording(self.base).annotations, [note])

    def test_bad_metadata_is_reported_with_the_file(self):
        cases = [
            ("unsupported datatype", sigmf("cf16_le"), "'cf16_le' is not a SigMF datatype"),
            ("datatype as a number", sigmf(16), "core:datatype is not a string"),
            ("channels as text", sigmf(**{"global": {"core:datatype": "ci16_le", "core:sample_rate": 1.0,
                                                     "core:num_channels": "2"}}),
             "core:num_channels is not an integer of at least 1"),
            ("header bytes negative", sigmf(captures=[{"core:sample_start": 0, "core:header_bytes": -4}]),
             "core:header_bytes is not an integer of at least 0"),
            ("captures out of order", sigmf(captures=[{"core:sample_start": 8}, {"core:sample_start": 8}]),
             "captures are sorted by core:sample_start"),
            ("not JSON", '{"global": {', "malformed SigMF metadata"),
            ("nested too deeply", '{"global": %s%s}' % ("[" * 100000, "]" * 100000), "nested too deeply"),
            ("not UTF-8", b'{"global": {"core:datatype": "ci16_le\xff"}}', "malformed SigMF metadata"),
            ("an integer of 5000 digits", '{"global": {"core:offset": %s}}' % ("1" * 5000), "malformed SigMF metadata"),
            ("not an object", "[1, 2]", "not a JSON object"),
            ("no global", {"captures": []}, 'no "global" object'),
            ("rate as text", sigmf(rate="2e6"), "core:sample_rate is not a finite number"),
            ("captures not a list", sigmf(captures={}), '"captures" is not an array'),
            ("frequency as text", sigmf(frequency="433"), "core:frequency is not a finite number"),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                write_meta(self.base, content)
                with self.assertRaises(tarnscope.MetadataError) as caught:
                    tarnscope.Recording(self.base + ".sigmf-data")
                self.assertIn(message, str(caught.exception))
                self.assertIn(self.base + ".sigmf-meta", str(caught.exception))

    def test_missing_rate_unless_given(self):
        meta = sigmf()
        del meta["global"]["core:sample_rate"]
        write_meta(self.base, meta)
        with self.assertRaisesRegex(tarnscope.MetadataError, "sample rate unknown"):
            tarnscope.Recording(self.base)
        self.assertEqual(tarnscope.Recording(self.base, sample_rate=5e5).sample_rate, 5e5)


class FrequencyAxis(Folder):
    """The positions of the library's spectra at radio frequency."""

    def test_complex_spectrum_rises_from_centre_minus_half_the_rate(self):
        write_meta(self.base, sigmf("ci16_le", rate=1e6, frequency=100e6))
        frequencies = tarnscope.Recording(self.base).frequencies(power=4)
        self.assertEqual(len(frequencies), 16)
        self.assertEqual(frequencies[0], 100e6 - 0.5e6)
        self.assertEqual(frequencies[8], 100e6, "position N/2 is 0 Hz")
        self.assertEqual(frequencies[15], 100e6 + 7 * 1e6 / 16)

    def test_real_spectrum_falls_to_zero_hertz_at_its_end(self):
        write_meta(self.base, sigmf("ri16_le", rate=1e6, frequency=50e6))
        frequencies = tarnscope.Recording(self.base).frequencies(power=4)
        self.assertEqual(len(frequencies), 8)
        self.assertEqual(frequencies[0], 50e6 + 7 * 1e6 / 16, "position 0 holds bin N/2 - 1")
        self.assertEqual(frequencies[7], 50e6, "the last position is 0 Hz")


def write_band_recording(base, is_complex, rate, centre, bands, samples, seed):
    """A SigMF pair: white noise plus bands (low, high offsets in Hz from the centre for
    complex samples, from 0 Hz for real ones) 30 dB above it, as 16-bit samples."""
    rng = numpy.random.default_rng(seed)
    if is_complex:
        offsets = numpy.fft.fftfreq(samples, 1.0 / rate)
    else:
        offsets = numpy.fft.rfftfreq(samples, 1.0 / rate)
    gain = numpy.ones(offsets.shape)
    for low, high in bands:
        gain[(offsets >= low) & (offsets < high)] = 10 ** (30 / 20)
    spectrum = gain * (rng.standard_normal(offsets.shape) + 1j * rng.standard_normal(offsets.shape))
    if is_complex:
        signal = numpy.fft.ifft(spectrum)
        signal = numpy.stack([signal.real, signal.imag], axis=1).ravel()
    else:
        signal = numpy.fft.irfft(spectrum, samples)
    values = numpy.round(signal * (8000 / numpy.abs(signal).max())).astype("<i2")
    values.tofile(base + ".sigmf-data")
    write_meta(base, sigmf("ci16_le" if is_complex else "ri16_le", rate=rate, frequency=centre))


@unittest.skipUnless(numpy, "numpy is not installed (needed to synthesise the recordings)")
class Signals(Folder):
    RATE = 1e6
    SAMPLES = 1 << 18
    CASES = [
        # name, complex, centre, bands (offsets), expected radio bands
        ("complex", True, 100e6, [(-300e3, -200e3), (100e3, 250e3)],
         [(99.7e6, 99.8e6), (100.1e6, 100.25e6)]),
        ("real", False, 50e6, [(100e3, 250e3), (320e3, 400e3)],
         [(50.1e6, 50.25e6), (50.32e6, 50.4e6)]),
    ]

    def test_each_band_is_one_signal_inside_it(self):
        for name, is_complex, centre, bands, expected in self.CASES:
            with self.subTest(name):
                base = os.path.join(self.folder, name)
                write_band_recording(base, is_complex, self.RATE, centre, bands, self.SAMPLES, seed=5)
                # The smoothed detector's bands lie inside the true ones.
                signals = tarnscope.Recording(base).signals(power=12, detector="smoothed")
                self.assertEqual(len(signals), len(expected), signals)
                for signal, (low, high) in zip(signals, expected):
                    self.assertTrue(low <= signal.lower < signal.centre < signal.upper <= high,
                                    "expected %r inside [%r, %r]" % (signal, low, high))
                    self.assertAlmostEqual(signal.upper - signal.lower, signal.bandwidth, delta=1e-6)
                    self.assertGreater(signal.level, 20.0)

    def test_by_default_each_band_is_one_signal_with_its_true_edges(self):
        for name, is_complex, centre, bands, expected in self.CASES:
            with self.subTest(name):
                base = os.path.join(self.folder, name)
                write_band_recording(base, is_complex, self.RATE, centre, bands, self.SAMPLES, seed=5)
                recording = tarnscope.Recording(base)
                power = recording.auto_power()
                self.assertGreaterEqual(recording.frame_count(power), 32)
                bin_width = recording.bin_width(power)
                signals = recording.signals()
                self.assertEqual(len(signals), len(expected), signals)
                for signal, (low, high) in zip(signals, expected):
                    self.assertAlmostEqual(signal.lower, low, delta=2 * bin_width)
                    self.assertAlmostEqual(signal.upper, high, delta=2 * bin_width)
                    self.assertAlmostEqual(signal.level, 30.0, delta=1.0)

    def test_unknown_detector_is_a_value_error(self):
        write_meta(self.base, sigmf("ci16_le"))
        support.write_int16(self.base + ".sigmf-data", [0] * 8192)
        with self.assertRaisesRegex(ValueError, "unknown detector 'best'"):
            tarnscope.Recording(self.base).signals(detector="best")

    def test_short_file_is_refused_unless_frames_are_given(self):
        write_meta(self.base, sigmf("ci16_le"))
        support.write_int16(self.base + ".sigmf-data", [0] * (2 * 4096 - 2))
        recording = tarnscope.Recording(self.base)
        with self.assertRaisesRegex(ValueError, "shorter than one frame of 4096 complex samples"):
            recording.signals(power=12)
        self.assertEqual(recording.frame_count(power=11), 1)
        self.assertEqual(recording.signals(frames=1), [], "silence holds no signal")

    @unittest.skipUnless(os.environ.get("TARNSCOPE_TOOL"), "the tarnscope program is not built")
    def test_same_signals_as_the_analyze_command(self):
        for name, is_complex, centre, bands, _ in self.CASES:
            for power, threshold in ((12, 6.0), (10, 3.0)):
                with self.subTest(name, power=power, threshold=threshold):
                    base = os.path.join(self.folder, name)
                    write_band_recording(base, is_complex, self.RATE, centre, bands, self.SAMPLES, seed=9)
                    out = subprocess.run([os.environ["TARNSCOPE_TOOL"], "analyze", base + ".sigmf-data",
                                          "--format", "json", "--power", str(power),
                                          "--threshold", repr(threshold)],
                                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                    expected = [(s["centre_hz"], s["lower_hz"], s["upper_hz"], s["bandwidth_hz"], s["level_db"])
                                for s in json.loads(out)["signals"]]
                    self.assertTrue(expected, "the command should find signals")
                    actual = tarnscope.Recording(base).signals(power=power, threshold=threshold)
                    self.assertEqual([tuple(s) for s in actual], expected)

    @unittest.skipUnless(os.environ.get("TARNSCOPE_TOOL"), "the tarnscope program is not built")
    def test_zero_padding_is_left_out_as_by_the_analyze_command(self):
        for name, is_complex, centre, bands, _ in self.CASES:
            with self.subTest(name):
                plain = os.path.join(self.folder, name)
                write_band_recording(plain, is_complex, self.RATE, centre, bands, self.SAMPLES, seed=11)
                values = numpy.fromfile(plain + ".sigmf-data", "<i2")
                # 64 frames of 4096 samples, and 114 frames of zeros after them: 64 % padding.
                padded = plain + "-padded"
                zeros = numpy.zeros(114 * 4096 * (2 if is_complex else 1), "<i2")
                numpy.concatenate([values, zeros]).tofile(padded + ".sigmf-data")
                write_meta(padded, sigmf("ci16_le" if is_complex else "ri16_le", rate=self.RATE, frequency=centre))
                recording = tarnscope.Recording(padded)
                self.assertIsNone(support.first_difference(recording.spectrum(12),
                                                           tarnscope.Recording(plain).spectrum(12)))
                signals = recording.signals(power=12)
                self.assertEqual(len(signals), len(bands), signals)
                self.assertEqual(signals, tarnscope.Recording(plain).signals(power=12))
                out = subprocess.run([os.environ["TARNSCOPE_TOOL"], "analyze", padded + ".sigmf-data",
                                      "--format", "json", "--power", "12"],
                                     check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                report = json.loads(out)
                self.assertEqual((report["frames"], report["frames_averaged"]), (178, 64))
                self.assertEqual([(s["centre_hz"], s["lower_hz"], s["upper_hz"], s["bandwidth_hz"], s["level_db"])
                                  for s in report["signals"]], [tuple(s) for s in signals])



@unittest.skipUnless(numpy, "numpy is not installed (needed to synthesise the recordings)")
class RadioFrequencies(Folder):
    """find_bands and detect of a spectrum placed in frequency: at the frequencies the tool gives."""

    RATE = 1e6
    SAMPLES = 1 << 17
    POWER = 11
    CASES = [
        # name, complex, centre, bands (offsets), expected radio bands
        ("baseband", True, 0.0, [(-140e3, -60e3)], [(-140e3, -60e3)]),
        ("complex", True, 100e6, [(100e3, 250e3)], [(100.1e6, 100.25e6)]),
        ("real", False, 50e6, [(100e3, 250e3)], [(50.1e6, 50.25e6)]),
    ]

    def test_bands_and_records_at_radio_frequencies(self):
        for name, is_complex, centre, bands, expected in self.CASES:
            with self.subTest(name):
                base = os.path.join(self.folder, name)
                write_band_recording(base, is_complex, self.RATE, centre, bands, self.SAMPLES, seed=5)
                recording = tarnscope.Recording(base)
                axis = recording.axis(self.POWER)
                spectrum = recording.calc_spectrum(self.POWER, hold=True)
                found = tarnscope.find_bands(spectrum)
                self.assertEqual(len(found), len(expected), found)
                for band, (low, high) in zip(found, expected):
                    self.assertAlmostEqual(band.lower, low, delta=2 * axis.bin_width)
                    self.assertAlmostEqual(band.upper, high, delta=2 * axis.bin_width)
                    self.assertTrue(band.lower_20db < band.emitter_centre < band.upper_20db)
                    self.assertTrue(band.occupied_lower < band.occupied_upper)
                self.assertEqual([band.emitter_centre for band in found],
                                 [signal.centre for signal in recording.signals(self.POWER)], "as signals() gives")
                # Levels alone: counted from position 0 as before, or placed by an axis.
                plain = tarnscope.find_bands(spectrum.levels, axis.bin_width, spectrum.frames,
                                             max_hold=spectrum.max_hold)
                self.assertEqual([axis.frequency_at(band.centre) for band in plain], [band.centre for band in found])
                self.assertEqual(tarnscope.find_bands(spectrum.levels, frames=spectrum.frames,
                                                      max_hold=spectrum.max_hold, axis=axis), found)
                _, records = tarnscope.detect(spectrum, threshold=6.0)
                self.assertEqual(len(records), len(expected), records)
                for record, (low, high) in zip(records, expected):
                    self.assertTrue(low < record.centre < high, record)
                # The same samples in memory, placed by their rate and centre.
                memory = tarnscope.spectrum(recording.read_samples(), power=self.POWER, sample_rate=self.RATE,
                                            centre=centre, hold=True)
                self.assertEqual([round(band.centre / axis.bin_width) for band in tarnscope.find_bands(memory)],
                                 [round(band.centre / axis.bin_width) for band in found])

    def test_a_spectrum_of_unknown_frequencies_needs_a_bin_width(self):
        samples = numpy.zeros(4096, numpy.complex64)
        with self.assertRaisesRegex(TypeError, "bin_width is needed"):
            tarnscope.find_bands(tarnscope.spectrum(samples, power=8))
        with self.assertRaisesRegex(TypeError, "frames is needed"):
            tarnscope.find_bands([-90.0] * 64, 1.0)
        placed = tarnscope.spectrum(samples, power=8, sample_rate=1e6)
        with self.assertRaisesRegex(ValueError, "bin_width 1.0 is not the 3906.25 Hz of the spectrum's axis"):
            tarnscope.detect(placed, 1.0)


@unittest.skipUnless(numpy, "numpy is not installed")
class Samples(Folder):
    """read_samples: the analysed samples at full scale 1.0."""

    # datatype, the stored values, the samples expected
    CASES = [
        ("ci16_le", numpy.array([-32768, 32767, 0, 16384], "<i2"), [-1 + 32767 / 32768 * 1j, 0.5j]),
        ("ci8", numpy.array([-128, 127, 0, 64], "i1"), [-1 + 127 / 128 * 1j, 0.5j]),
        ("cu8", numpy.array([0, 255, 128, 192], "u1"), [-1 + 127 / 128 * 1j, 0.5j]),
        ("cf64_be", numpy.array([0.25, -0.5, 1.5, 2.0], ">f8"), [0.25 - 0.5j, 1.5 + 2j]),
        ("ri16_be", numpy.array([-32768, 16384], ">i2"), [-1.0, 0.5]),
        ("ru16_le", numpy.array([0, 49152], "<u2"), [-1.0, 0.5]),
        ("ri32_le", numpy.array([-2**31, 2**30], "<i4"), [-1.0, 0.5]),
        ("rf32_le", numpy.array([0.1, -3.0], "<f4"), [numpy.float32(0.1), -3.0]),
    ] if numpy is not None else []

    def test_every_kind_of_datatype_at_full_scale(self):
        for datatype, stored, expected in self.CASES:
            with self.subTest(datatype):
                stored.tofile(self.base + ".sigmf-data")
                write_meta(self.base, sigmf(datatype))
                samples = tarnscope.Recording(self.base).read_samples()
                self.assertEqual(samples.dtype, numpy.complex64 if datatype[0] == "c" else numpy.float32)
                self.assertEqual(samples.tolist(), numpy.array(expected, samples.dtype).tolist())

    def test_range_channel_header_and_capture(self):
        # Two channels of cf32_le after a 16-byte header; the second capture after 8 more bytes.
        values = numpy.arange(2 * 2 * 10, dtype="<f4")
        stored = b"h" * 16 + values[:2 * 2 * 6].tobytes() + b"x" * 8 + values[2 * 2 * 6:].tobytes()
        with open(self.base + ".sigmf-data", "wb") as stream:
            stream.write(stored)
        meta = sigmf("cf32_le", captures=[{"core:sample_start": 0, "core:header_bytes": 16},
                                          {"core:sample_start": 6, "core:header_bytes": 8}])
        meta["global"]["core:num_channels"] = 2
        write_meta(self.base, meta)
        pairs = values.reshape(10, 2, 2)
        channel = pairs[:, 1, 0] + 1j * pairs[:, 1, 1]
        recording = tarnscope.Recording(self.base, channel=1, capture=0)
        self.assertEqual(recording.read_samples().tolist(), channel[:6].tolist())
        self.assertEqual(recording.read_samples(start=2, count=3).tolist(), channel[2:5].tolist())
        self.assertEqual(recording.read_samples(start=6).tolist(), [])
        self.assertEqual(tarnscope.Recording(self.base, channel=1, capture=1).read_samples().tolist(),
                         channel[6:].tolist())
        for start, count in ((0, 7), (7, None), (-1, 2), (5, -1)):
            with self.subTest(start=start, count=count):
                with self.assertRaisesRegex(ValueError, "holds 6"):
                    recording.read_samples(start, count)
        with self.assertRaisesRegex(tarnscope.MetadataError, "pass capture=K"):
            tarnscope.Recording(self.base).read_samples()

if __name__ == "__main__":
    unittest.main()
