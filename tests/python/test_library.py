"""Where the binding looks for libTarnscope.so, in a fresh interpreter per case."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tarnscope

PACKAGE = os.path.dirname(os.path.abspath(tarnscope.__file__))

# Prints which file the library was loaded from (as the process maps it), or the error.
PROBE = r"""
import json, os, tarnscope
try:
    name = tarnscope.library_path()
except tarnscope.LibraryNotFoundError as error:
    print(json.dumps({"error": str(error), "attempts": error.attempts}))
else:
    with open("/proc/self/maps") as maps:
        mapped = {line.split()[-1] for line in maps if "libTarnscope" in line}
    print(json.dumps({"name": name, "mapped": sorted(os.path.realpath(m) for m in mapped)}))
"""


class LibraryLookup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = os.path.realpath(os.environ["TARNSCOPE_LIBRARY"])

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = folder.name
        # A copy of the package with nothing beside it, importable from root.
        self.package = os.path.join(self.root, "tarnscope")
        shutil.copytree(PACKAGE, self.package, ignore=shutil.ignore_patterns("__pycache__", "*.so"))
        self.missing = os.path.join(self.root, "elsewhere", "libTarnscope.so")

    def probe(self, configured=None, loader_dir=None):
        env = {k: v for k, v in os.environ.items() if k not in ("TARNSCOPE_LIBRARY", "LD_LIBRARY_PATH")}
        env["PYTHONPATH"] = self.root
        if configured is not None:
            env["TARNSCOPE_LIBRARY"] = configured
        if loader_dir is not None:
            env["LD_LIBRARY_PATH"] = loader_dir
        out = subprocess.run([sys.executable, "-c", PROBE], env=env, check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, cwd=self.root).stdout
        return json.loads(out)

    def link(self, folder):
        os.makedirs(folder, exist_ok=True)
        os.symlink(self.library, os.path.join(folder, "libTarnscope.so"))

    def test_next_to_the_package_comes_first(self):
        self.link(self.package)
        other = os.path.join(self.root, "other")
        self.link(other)
        result = self.probe(configured=os.path.join(other, "libTarnscope.so"))
        self.assertEqual(result["name"], os.path.join(self.package, "libTarnscope.so"))
        self.assertEqual(result["mapped"], [self.library])

    def test_environment_variable_when_nothing_is_next_to_it(self):
        result = self.probe(configured=self.library)
        self.assertEqual(result["name"], self.library)
        self.assertEqual(result["mapped"], [self.library])

    def test_loader_path_last(self):
        loader_dir = os.path.join(self.root, "lib")
        self.link(loader_dir)
        result = self.probe(configured=self.missing, loader_dir=loader_dir)
        self.assertIn("name", result, "the loader should find the library on LD_LIBRARY_PATH")
        self.assertEqual(result["mapped"], [self.library])

    def test_error_lists_every_place_tried(self):
        result = self.probe(configured=self.missing)
        if "name" in result:
            self.skipTest("a libTarnscope.so is installed on the loader's path")
        message = result["error"]
        for expected in (os.path.join(self.package, "libTarnscope.so"), self.missing,
                         "TARNSCOPE_LIBRARY", "find_library", "loader's path"):
            self.assertIn(expected, message)
        self.assertEqual(len(result["attempts"]), 5, message)
        self.assertTrue(message.index(self.package) < message.index(self.missing)
                        < message.index("a build tree of") < message.index("loader's path"),
                        "places should be listed in search order")

    def test_error_says_when_the_variable_is_not_set(self):
        result = self.probe()
        if "name" in result:
            self.skipTest("a libTarnscope.so is installed on the loader's path")
        self.assertIn("TARNSCOPE_LIBRARY: not set", result["error"])

    def test_a_build_tree_of_the_source_tree_it_is_in(self):
        # The package as python/tarnscope of a source tree, with build trees beside it.
        source = os.path.join(self.root, "src")
        shutil.copytree(self.package, os.path.join(source, "python", "tarnscope"))
        other = os.path.join(self.root, "other")

        def tree(name, home=source, sanitize=""):
            self.link(os.path.join(source, name, "lib"))
            with open(os.path.join(source, name, "CMakeCache.txt"), "w") as stream:
                stream.write("# This is the CMakeCache file.\n//Sanitizers\nTARN_SANITIZE:STRING=%s\n"
                             "CMAKE_HOME_DIRECTORY:INTERNAL=%s\n" % (sanitize, home))
            return os.path.join(source, name, "lib", "libTarnscope.so")

        def probe():
            env = {k: v for k, v in os.environ.items() if k not in ("TARNSCOPE_LIBRARY", "LD_LIBRARY_PATH")}
            env["PYTHONPATH"] = os.path.join(source, "python")
            out = subprocess.run([sys.executable, "-c", PROBE], env=env, check=True, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, cwd=source).stdout
            return json.loads(out)

        # Trees of a sanitizer build or of another source are passed over; "build" comes first.
        tree("build-asan", sanitize="address,undefined")
        tree("build-copy", home=other)
        result = probe()
        self.assertNotIn(source, result.get("name", ""), result)
        self.assertIn("a build tree of %s" % source, result.get("error", "a build tree of %s" % source))
        release = tree("build-release")
        self.assertEqual(probe()["name"], release)
        self.assertEqual(probe()["mapped"], [self.library])
        self.assertEqual(probe()["name"], release, "the same choice on every import")
        build = tree("build")
        self.assertEqual(probe()["name"], build)

    def run_without_library(self, script):
        """What script prints in an interpreter that finds no library."""
        env = {k: v for k, v in os.environ.items() if k not in ("TARNSCOPE_LIBRARY", "LD_LIBRARY_PATH")}
        env.update(PYTHONPATH=self.root, TARNSCOPE_LIBRARY=self.missing)
        return subprocess.run([sys.executable, "-c", script], env=env, check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, universal_newlines=True).stdout

    def test_import_and_metadata_work_without_the_library(self):
        meta = os.path.join(self.root, "capture.sigmf-meta")
        with open(meta, "w") as stream:
            json.dump({"global": {"core:datatype": "ri16_le", "core:sample_rate": 48000}}, stream)
        script = ("import tarnscope\n"
                  "r = tarnscope.Recording(%r)\n"
                  "print(r.is_complex, r.sample_rate)\n"
                  "try:\n"
                  "    tarnscope.calc_fft(%r, False, 4, 1)\n"
                  "except tarnscope.LibraryNotFoundError:\n"
                  "    print('not found')\n" % (meta, meta))
        out = self.run_without_library(script)
        self.assertEqual(out.split("\n")[0], "False 48000.0")
        if "not found" not in out:
            self.skipTest("a libTarnscope.so is installed on the loader's path")

    def test_raw_names_without_the_library(self):
        # A SigMF datatype as the extension is read without it; the recorders' names need it.
        script = ("import tarnscope\n"
                  "name = tarnscope.recording.datatype_of_name\n"
                  "print(name('rec.CI16_BE'), name('rec'))\n"
                  "try:\n"
                  "    name('rec.cf32')\n"
                  "except tarnscope.LibraryNotFoundError:\n"
                  "    print('not found')\n")
        out = self.run_without_library(script)
        self.assertEqual(out.split("\n")[0], "ci16_be None")
        if "not found" not in out:
            self.skipTest("a libTarnscope.so is installed on the loader's path")


if __name__ == "__main__":
    unittest.main()
