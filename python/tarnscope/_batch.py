"""analyze_many: many recordings at once, on local threads or on a Dask cluster's workers."""

import collections
import concurrent.futures
import os

from tarnscope import recording as _recording

Analysis = collections.namedtuple("Analysis", "path ok error signals spectrum datatype sample_rate centre")
Analysis.__doc__ = """The outcome for one recording: path as given; ok; error, the message of the
exception that stopped it (None when ok) prefixed by its type; signals, as Recording.signals()
gives them; spectrum, its Spectrum (levels, and the holds with hold=True); the datatype, sample
rate and centre frequency used. Every field but path and ok is None after a failure."""

_RECORDING_OPTIONS = ("complex", "sample_rate", "centre", "datatype", "channel", "capture")


class _Analysed(_recording.Recording):
    """A Recording whose signals() also keeps the Spectrum it detected them in."""

    def __init__(self, path, hold, threads, **options):
        super().__init__(path, **options)
        self._hold = hold
        self._threads = threads
        self.computed = None

    def _computed_spectrum(self, power, frames, hold=False):
        # The detector's hold is kept in the result only when asked for.
        computed = self.calc_spectrum(power, frames, hold=self._hold or hold, threads=self._threads)
        self.computed = computed if self._hold else computed._replace(max_hold=None, min_hold=None)
        return computed


def analyze_one(path, power=_recording.DEFAULT_POWER, frames=None, threshold=_recording.DEFAULT_THRESHOLD,
                hold=False, threads=0, **options):
    """The Analysis of one recording; never raises for what the recording or the library does wrong."""
    try:
        # The data file first, so that a missing or unreadable one is named as such.
        with open(_recording._pair_paths(path)[0], "rb"):
            pass
        analysed = _Analysed(path, hold, threads, **options)
        signals = analysed.signals(power=power, frames=frames, threshold=threshold)
        return Analysis(os.fspath(path), True, None, signals, analysed.computed, analysed.datatype,
                        analysed.sample_rate, analysed.centre_frequency)
    except Exception as exc:  # one file's failure, not the batch's
        return _failed(path, exc)


def _failed(path, exc):
    return Analysis(os.fspath(path) if isinstance(path, (str, bytes, os.PathLike)) else repr(path), False,
                    "%s: %s" % (type(exc).__name__, exc), None, None, None, None, None)


def analyze_many(paths, *, client=None, jobs=None, power=_recording.DEFAULT_POWER, frames=None,
                 threshold=_recording.DEFAULT_THRESHOLD, hold=False, threads=None, **options):
    """Analyses every recording in paths and returns one Analysis each, in the order of paths.

    A recording that fails gets ok False and its error; the others go on. Without client, up to
    jobs recordings (default: the number of cores) are analysed at once on threads of this
    process, which share the library's one pool of threads; threads caps each call (None: one
    thread per file when several run at once, which is faster than each asking for the whole
    pool; all cores for a single file and on a cluster's workers). With a
    Dask distributed Client, each path is sent to the cluster's workers, which need the
    tarnscope package, the library and the files under the same path. power, frames,
    threshold as Recording.signals(); hold keeps the max and min hold in each spectrum;
    options (complex, sample_rate, centre, datatype, channel, capture) go to every Recording."""
    paths = list(paths)
    unknown = sorted(set(options) - set(_RECORDING_OPTIONS))
    if unknown:
        raise TypeError("analyze_many() got unexpected keyword argument%s %s"
                        % ("s" if len(unknown) > 1 else "", ", ".join(repr(name) for name in unknown)))
    if not paths:
        return []
    if client is not None:
        settings = dict(options, power=power, frames=frames, threshold=threshold, hold=hold,
                        threads=0 if threads is None else threads)
        return _on_cluster(client, paths, settings)
    if jobs is None:
        jobs = os.cpu_count() or 1
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1:
        raise ValueError("jobs must be a positive integer, got %r" % (jobs,))
    if threads is None:
        threads = 1 if min(jobs, len(paths)) > 1 else 0
    settings = dict(options, power=power, frames=frames, threshold=threshold, hold=hold, threads=threads)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(jobs, len(paths))) as pool:
        return list(pool.map(lambda path: analyze_one(path, **settings), paths))


def _on_cluster(client, paths, settings):
    # pure=False: the same path twice is analysed twice (the file may have changed).
    futures = client.map(analyze_one, paths, pure=False, **settings)
    results = []
    for path, future in zip(paths, futures):
        try:
            results.append(future.result())
        except Exception as exc:  # the worker died or could not run the task
            results.append(_failed(path, exc))
    return results
