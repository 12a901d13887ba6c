"""tarnscope analyze --annotate read back with the binding and with a plain JSON parser."""

import json
import os
import subprocess
import tempfile
import unittest

import tarnscope

TOOL = os.environ.get("TARNSCOPE_TOOL")

# Keys another writer may have put into the metadata, numbers at the edges of a double included.
FOREIGN_GLOBAL = {"acme:antenna": {"gain_dbi": 2.15, "serial": "\u03a9-7"}, "acme:count": 2**53,
                  "acme:tiny": 5e-324, "core:extensions": [{"name": "acme", "version": "1.0.0",
                                                             "optional": True}]}
FOREIGN_ANNOTATION = {"core:sample_start": 7, "core:sample_count": 3, "core:label": "by hand"}


def tool(*arguments):
    return subprocess.run([TOOL] + list(arguments), check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True).stdout


@unittest.skipUnless(TOOL, "the tarnscope program is not built")
class AnnotateRoundTrip(unittest.TestCase):
    CASES = [
        # name, kind, centre, bands (offset:bandwidth:level)
        ("complex", "--complex", 433.92e6, ["-300000:120000:20", "250000:150000:30"]),
        ("real", "--real", 100e6, ["380000:100000:25", "150000:100000:35"]),
    ]

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def test_annotations_are_the_bindings_signals_and_the_rest_is_kept(self):
        for name, kind, centre, bands in self.CASES:
            with self.subTest(name):
                data = os.path.join(self.folder, name + ".sigmf-data")
                meta = os.path.join(self.folder, name + ".sigmf-meta")
                tool("generate", data, kind, "--sample-rate", "1e6", "--center", repr(centre),
                     "--seconds", "0.1", "--seed", "4", *["--signal=" + band for band in bands])
                with open(meta) as stream:
                    original = json.load(stream)
                original["global"].update(FOREIGN_GLOBAL)
                original["annotations"].insert(0, FOREIGN_ANNOTATION)
                with open(meta, "w") as stream:
                    json.dump(original, stream)

                texts = []
                for _ in range(2):
                    tool("analyze", data, "--annotate", "--format", "json")
                    with open(meta, "rb") as stream:
                        texts.append(stream.read())
                self.assertEqual(texts[0], texts[1], "a second run writes the same file")
                annotated = json.loads(texts[1].decode("utf-8"))

                rest = {key: value for key, value in annotated.items() if key != "annotations"}
                self.assertEqual(rest, {key: value for key, value in original.items() if key != "annotations"})
                self.assertIs(type(annotated["global"]["acme:count"]), int)

                annotations = annotated["annotations"]
                starts = [a["core:sample_start"] for a in annotations]
                self.assertEqual(starts, sorted(starts))
                ours = [a for a in annotations if a.get("core:generator") == "tarnscope"]
                others = [a for a in annotations if a.get("core:generator") != "tarnscope"]
                self.assertEqual(sorted(others, key=lambda a: a["core:sample_start"]),
                                 sorted(original["annotations"], key=lambda a: a["core:sample_start"]),
                                 "generate's bands and the foreign annotation are kept")

                recording = tarnscope.Recording(data)
                self.assertEqual(recording.annotations, annotations, "the binding reads the same file")
                signals = recording.signals()
                self.assertEqual(len(signals), len(bands))
                self.assertEqual([(a["core:freq_lower_edge"], a["core:freq_upper_edge"]) for a in ours],
                                 [(s.lower, s.upper) for s in signals])
                for number, (annotation, signal) in enumerate(zip(ours, signals), 1):
                    self.assertEqual(annotation, {
                        "core:sample_start": 0,
                        "core:sample_count": recording.frame_count() * 4096,
                        "core:freq_lower_edge": signal.lower,
                        "core:freq_upper_edge": signal.upper,
                        "core:label": "signal %d" % number,
                        "core:comment": "%.2f dB above the noise floor" % signal.level,
                        "core:generator": "tarnscope"})


if __name__ == "__main__":
    unittest.main()
