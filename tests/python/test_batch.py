"""analyze_many: order, per-file failures, and the same results on a Dask cluster."""

import json
import os
import tempfile
import unittest
import warnings

import tarn_support as support
import tarnscope

try:
    import numpy
    from test_recording import write_band_recording
except ImportError:
    numpy = None

try:
    import distributed
except ImportError:
    distributed = None

RATE = 1e6
SAMPLES = 1 << 15
POWER = 10


def same(test, actual, expected):
    """actual and expected Analysis equal, spectra value for value."""
    test.assertEqual((actual.path, actual.ok, actual.error, actual.signals),
                     (expected.path, expected.ok, expected.error, expected.signals))
    test.assertEqual((actual.datatype, actual.sample_rate, actual.centre),
                     (expected.datatype, expected.sample_rate, expected.centre))
    if expected.spectrum is None:
        test.assertIsNone(actual.spectrum)
        return
    for name in ("levels", "max_hold", "min_hold"):
        test.assertIsNone(support.first_difference(getattr(actual.spectrum, name), getattr(expected.spectrum, name)),
                          name)


@unittest.skipUnless(numpy, "numpy is not installed (needed to synthesise the recordings)")
class Batch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        root = cls.folder.name
        cls.good = []
        for k, band in enumerate([(-300e3, -200e3), (100e3, 250e3), (-50e3, 50e3)]):
            base = os.path.join(root, "good%d" % k)
            write_band_recording(base, True, RATE, 100e6 + k * 1e6, [band], SAMPLES, seed=k)
            cls.good.append(base + ".sigmf-data")
        broken = os.path.join(root, "broken")
        support.write_int16(broken + ".sigmf-data", [0] * 64)
        with open(broken + ".sigmf-meta", "w") as stream:
            stream.write('{"global": {')
        short = os.path.join(root, "short")
        support.write_int16(short + ".sigmf-data", [0] * 64)
        with open(short + ".sigmf-meta", "w") as stream:
            json.dump({"global": {"core:datatype": "ci16_le", "core:sample_rate": RATE}}, stream)
        cls.failing = [(broken + ".sigmf-data", "MetadataError: malformed SigMF metadata"),
                       (os.path.join(root, "missing.sigmf-data"), "FileNotFoundError"),
                       (root, "IsADirectoryError"),
                       (short + ".sigmf-data", "shorter than one frame")]
        # Good and failing recordings interleaved, one path twice.
        cls.paths = [cls.good[0], cls.failing[0][0], cls.good[1], cls.failing[1][0], cls.failing[2][0],
                     cls.good[2], cls.failing[3][0], cls.good[0]]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def check(self, results):
        self.assertEqual([r.path for r in results], self.paths, "one result per path, in input order")
        errors = dict(self.failing)
        for result in results:
            with self.subTest(path=os.path.basename(result.path)):
                if result.path in errors:
                    self.assertFalse(result.ok)
                    self.assertIn(errors[result.path], result.error)
                    self.assertIsNone(result.signals)
                    continue
                self.assertTrue(result.ok, result.error)
                self.assertIsNone(result.error)
                recording = tarnscope.Recording(result.path)
                self.assertEqual(result.signals, recording.signals(power=POWER))
                self.assertEqual(len(result.signals), 1, "one band, one signal")
                self.assertIsNone(support.first_difference(result.spectrum.levels, recording.spectrum(POWER)))
                self.assertTrue(numpy.all(result.spectrum.max_hold >= result.spectrum.levels))

    def test_local_threads(self):
        for jobs in (1, 3, None):
            with self.subTest(jobs=jobs):
                self.check(tarnscope.analyze_many(self.paths, jobs=jobs, power=POWER, hold=True))

    def test_options_reach_every_recording(self):
        results = tarnscope.analyze_many(self.good, power=POWER, centre=5e6, threshold=100.0, threads=1)
        self.assertEqual([(r.ok, r.centre, r.signals) for r in results], [(True, 5e6, [])] * 3)
        self.assertIsNone(results[0].spectrum.max_hold, "no holds unless asked for")
        self.assertEqual(tarnscope.analyze_many([]), [])
        with self.assertRaisesRegex(TypeError, "'colour'"):
            tarnscope.analyze_many(self.good, colour="red")
        with self.assertRaisesRegex(ValueError, "jobs must be a positive integer"):
            tarnscope.analyze_many(self.good, jobs=0)

    @unittest.skipUnless(distributed, "python3-distributed is not installed")
    def test_dask_local_cluster_of_two_worker_processes(self):
        expected = tarnscope.analyze_many(self.paths, power=POWER, hold=True)
        # Debian's tornado warns about the cluster's own event loop set-up.
        warnings.filterwarnings("ignore", category=DeprecationWarning, module="tornado")
        with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                                      silence_logs=40) as cluster, distributed.Client(cluster) as client:
            results = tarnscope.analyze_many(self.paths, client=client, power=POWER, hold=True)
            loaded = client.run(lambda: __import__("tarnscope")._library._loaded is not None)
        self.assertEqual(len(loaded), 2, "two worker processes")
        self.assertTrue(any(loaded.values()), "the workers, not this process, ran the analyses")
        self.check(results)
        for actual, wanted in zip(results, expected):
            same(self, actual, wanted)


if __name__ == "__main__":
    unittest.main()
