"""Finding and loading libTarnscope.so, the C declarations of its functions, and the check of
the integers passed to them."""

import ctypes
import ctypes.util
import operator
import os
import threading

LIBRARY_NAME = "libTarnscope.so"
ENVIRONMENT_VARIABLE = "TARNSCOPE_LIBRARY"


class TarnscopeError(Exception):
    """Base class of the errors this package raises itself."""


class LibraryNotFoundError(TarnscopeError, OSError):
    """libTarnscope.so could not be loaded from any of the places searched."""

    def __init__(self, attempts):
        self.attempts = list(attempts)
        lines = ["cannot load %s; tried, in this order:" % LIBRARY_NAME]
        lines.extend("  %s: %s" % attempt for attempt in self.attempts)
        lines.append("Set %s to the full path of %s, build the source tree the package is in, or put "
                     "the library next to the tarnscope package or on the loader's path."
                     % (ENVIRONMENT_VARIABLE, LIBRARY_NAME))
        super().__init__("\n".join(lines))


def integer(value, what):
    """value as an int: Python and numpy integers pass; bools (numpy's too) and anything else
    are a TypeError."""
    if isinstance(value, bool) or getattr(getattr(value, "dtype", None), "kind", None) == "b":
        raise TypeError("%s must be an integer, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None


def c_integer(value, what, ctype, low=None, high=None):
    """integer(value, what) for a C argument or field of type ctype (ctypes.c_int32, ...):
    a ValueError naming `what` unless it lies in the type's range, and in low..high where
    given. ctypes itself would store any other value wrapped round."""
    value = integer(value, what)
    bits = 8 * ctypes.sizeof(ctype)
    signed = ctype(-1).value < 0
    lowest, highest = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    low = lowest if low is None else max(low, lowest)
    high = highest if high is None else min(high, highest)
    if not low <= value <= high:
        raise ValueError("%s must be %d to %d, got %d" % (what, low, high, value))
    return value


class SignalRecordStruct(ctypes.Structure):
    """TarnSignalRecord: three doubles, 24 bytes."""
    _fields_ = [("centre", ctypes.c_double),
                ("bandwidth", ctypes.c_double),
                ("level", ctypes.c_double)]


assert ctypes.sizeof(SignalRecordStruct) == 24

FloatPointer = ctypes.POINTER(ctypes.c_float)


class StatusStruct(ctypes.Structure):
    """TarnStatus: what an extension function reports."""
    _fields_ = [("code", ctypes.c_int32),
                ("message", ctypes.c_char * 480)]


class LimitsStruct(ctypes.Structure):
    """TarnLimits: the library's power limits and record capacity."""
    _fields_ = [("size", ctypes.c_uint32),
                ("min_power", ctypes.c_int32),
                ("max_power_real", ctypes.c_int32),
                ("max_power_complex", ctypes.c_int32),
                ("record_margin", ctypes.c_int32),
                ("record_spacing", ctypes.c_int32)]


ProgressCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_double, ctypes.c_void_p)

# TarnSpectrumRequest.flags
SPECTRUM_HOLD = 0x1
SPECTRUM_MEASURED_PLANS = 0x2

# TarnStatusCode values the binding tells apart.
STATUS_OK = 0
STATUS_INVALID_ARGUMENT = 1
STATUS_IO = 2
STATUS_SHORT_INPUT = 3
STATUS_OUT_OF_MEMORY = 4
STATUS_CANCELLED = 5


# The recording's fields that TarnSpectrumRequest and TarnSpectrogramRowsRequest
# begin with, in the same order.
RECORDING_FIELDS = [("size", ctypes.c_uint32),
                    ("flags", ctypes.c_uint32),
                    ("file_name", ctypes.c_char_p),
                    ("samples", ctypes.c_void_p),
                    ("sample_bytes", ctypes.c_uint64),
                    ("datatype", ctypes.c_char_p),
                    ("header_bytes", ctypes.c_uint64),
                    ("channel_count", ctypes.c_int32),
                    ("channel", ctypes.c_int32),
                    ("power", ctypes.c_int32),
                    ("threads", ctypes.c_int32),
                    ("start_sample", ctypes.c_int64),
                    ("frame_count", ctypes.c_int64)]


class SpectrumRequestStruct(ctypes.Structure):
    """TarnSpectrumRequest."""
    _fields_ = RECORDING_FIELDS + [("progress", ProgressCallback),
                                   ("progress_user_data", ctypes.c_void_p),
                                   ("data_bytes", ctypes.c_uint64)]


class SpectrumResultStruct(ctypes.Structure):
    """TarnSpectrumResult: arrays the library allocated, released with freeBuffer."""
    _fields_ = [("size", ctypes.c_uint32),
                ("count", ctypes.c_int32),
                ("frames_averaged", ctypes.c_int64),
                ("levels", FloatPointer),
                ("max_hold", FloatPointer),
                ("min_hold", FloatPointer)]


class DatatypeInfoStruct(ctypes.Structure):
    """TarnDatatypeInfo: what the library makes of a SigMF datatype."""
    _fields_ = [("size", ctypes.c_uint32),
                ("datatype", ctypes.c_char_p),
                ("is_complex", ctypes.c_int32),
                ("kind", ctypes.c_int32),
                ("bits", ctypes.c_int32),
                ("big_endian", ctypes.c_int32),
                ("sample_bytes", ctypes.c_int32),
                ("full_scale", ctypes.c_double)]


class FileNameDatatypeStruct(ctypes.Structure):
    """TarnFileNameDatatype: the datatype a raw file's name says."""
    _fields_ = [("size", ctypes.c_uint32),
                ("file_name", ctypes.c_char_p),
                ("datatype", ctypes.c_char * 16)]


class FileExtensionStruct(ctypes.Structure):
    """TarnFileExtension: one raw file extension the library knows, and its datatype."""
    _fields_ = [("size", ctypes.c_uint32),
                ("index", ctypes.c_int32),
                ("count", ctypes.c_int32),
                ("extension", ctypes.c_char_p),
                ("datatype", ctypes.c_char_p)]


class BandRecordStruct(ctypes.Structure):
    """TarnBandRecord: eight doubles."""
    _fields_ = [(name, ctypes.c_double) for name in
                ("lower", "upper", "centre", "bandwidth", "peak_level", "mean_level", "above_floor",
                 "floor_level")]


class BandOccupancyStruct(ctypes.Structure):
    """TarnBandOccupancy: five doubles."""
    _fields_ = [(name, ctypes.c_double) for name in
                ("centre", "lower20", "upper20", "occupied_lower", "occupied_upper")]


class FindBandsRequestStruct(ctypes.Structure):
    """TarnFindBandsRequest, the request of TarnFindBands."""
    _fields_ = [("size", ctypes.c_uint32),
                ("levels", FloatPointer),
                ("count", ctypes.c_int32),
                ("frame_count", ctypes.c_int32),
                ("bin_width", ctypes.c_double),
                ("false_alarm_rate", ctypes.c_double),
                ("records", ctypes.POINTER(SignalRecordStruct)),
                ("bands", ctypes.POINTER(BandRecordStruct)),
                ("capacity", ctypes.c_int32),
                ("band_count", ctypes.POINTER(ctypes.c_int32)),
                ("occupancy", ctypes.POINTER(BandOccupancyStruct)),
                ("max_hold", FloatPointer)]



def _declare(lib):
    # Every call goes through these prototypes: a missing one would let ctypes
    # pass a Python int as a 64-bit value or read a pointer result as a C int.
    lib.Init.argtypes = []
    lib.Init.restype = None
    lib.CalcFFT.argtypes = [ctypes.c_char_p, ctypes.c_bool, ctypes.c_int32, ctypes.c_int32]
    lib.CalcFFT.restype = FloatPointer
    lib.SignalDetecting.argtypes = [FloatPointer, ctypes.c_int32, ctypes.c_double, ctypes.c_double,
                                    ctypes.POINTER(SignalRecordStruct), ctypes.POINTER(ctypes.c_int32)]
    lib.SignalDetecting.restype = None
    lib.freeBuffer.argtypes = [ctypes.c_void_p]
    lib.freeBuffer.restype = None
    lib.TarnGetLimits.argtypes = [ctypes.POINTER(LimitsStruct)]
    lib.TarnGetLimits.restype = StatusStruct
    lib.TarnCalcSpectrum.argtypes = [ctypes.POINTER(SpectrumRequestStruct), ctypes.POINTER(SpectrumResultStruct)]
    lib.TarnCalcSpectrum.restype = StatusStruct
    lib.TarnDescribeDatatype.argtypes = [ctypes.POINTER(DatatypeInfoStruct)]
    lib.TarnDescribeDatatype.restype = StatusStruct
    lib.TarnDatatypeOfFileName.argtypes = [ctypes.POINTER(FileNameDatatypeStruct)]
    lib.TarnDatatypeOfFileName.restype = StatusStruct
    lib.TarnListFileExtension.argtypes = [ctypes.POINTER(FileExtensionStruct)]
    lib.TarnListFileExtension.restype = StatusStruct
    lib.TarnFindBands.argtypes = [ctypes.POINTER(FindBandsRequestStruct)]
    lib.TarnFindBands.restype = StatusStruct
    return lib


def _read_limits(lib):
    limits = LimitsStruct(size=ctypes.sizeof(LimitsStruct))
    status = lib.TarnGetLimits(ctypes.byref(limits))
    if status.code != 0:
        raise TarnscopeError("TarnGetLimits failed: %s" % status.message.decode("utf-8", "replace"))
    return limits


def _cache_entries(path):
    """The NAME:TYPE=VALUE entries of a CMakeCache.txt as {NAME: VALUE}; {} if it cannot be read."""
    entries = {}
    try:
        with open(path, encoding="utf-8", errors="replace") as stream:
            for line in stream:
                key, equals, value = line.rstrip("\n").partition("=")
                if equals and not line.startswith(("#", "//")):
                    entries[key.partition(":")[0]] = value
    except OSError:
        pass
    return entries


def build_trees(source):
    """The libraries of the build trees of the source tree `source` that a plain interpreter
    can load, as paths: each folder build* in it whose CMakeCache.txt names `source` as its
    source and no sanitizer (their libraries need the sanitizer's runtime loaded first), with
    lib/libTarnscope.so; "build" first, the others by name."""
    try:
        names = sorted(name for name in os.listdir(source) if name.startswith("build"))
    except OSError:
        return []
    names.sort(key=lambda name: name != "build")
    found = []
    for name in names:
        tree = os.path.join(source, name)
        library = os.path.join(tree, "lib", LIBRARY_NAME)
        entries = _cache_entries(os.path.join(tree, "CMakeCache.txt"))
        home = entries.get("CMAKE_HOME_DIRECTORY")
        if (home and os.path.realpath(home) == os.path.realpath(source) and not entries.get("TARN_SANITIZE")
                and os.path.exists(library)):
            found.append(library)
    return found


def candidates():
    """The places searched for the library, in order, as (description, name) pairs;
    name None means the place gives nothing to try (the description says why)."""
    here = os.path.dirname(os.path.abspath(__file__))
    result = [("next to the package", os.path.join(here, LIBRARY_NAME))]
    configured = os.environ.get(ENVIRONMENT_VARIABLE)
    if configured:
        result.append((ENVIRONMENT_VARIABLE, os.path.abspath(configured)))
    else:
        result.append((ENVIRONMENT_VARIABLE, None))
    # The package in python/ of a source tree: the library its builds made.
    source = os.path.dirname(os.path.dirname(here))
    trees = build_trees(source)
    result.extend(("a build tree of %s" % source, library) for library in trees)
    if not trees:
        result.append(("a build tree of %s (%s)" % (source, os.path.join(source, "build*", "lib")), None))
    found = ctypes.util.find_library("Tarnscope")
    result.append(("ctypes.util.find_library('Tarnscope')", found))
    result.append(("loader's path", LIBRARY_NAME))
    return result


_lock = threading.Lock()
_loaded = None
_loaded_path = None
_limits = None


def load():
    """The loaded, declared library; loads it on first use. Raises LibraryNotFoundError."""
    global _loaded, _loaded_path, _limits
    with _lock:
        if _loaded is not None:
            return _loaded
        attempts = []
        for where, name in candidates():
            if name is None:
                attempts.append((where, "not set" if where == ENVIRONMENT_VARIABLE else "found nothing"))
                continue
            try:
                lib = ctypes.CDLL(name)
            except OSError as exc:
                attempts.append(("%s (%s)" % (name, where), str(exc)))
                continue
            _declare(lib)
            lib.Init()
            _limits = _read_limits(lib)
            _loaded, _loaded_path = lib, name
            return lib
        raise LibraryNotFoundError(attempts)


_declaring = threading.Lock()
_declared = {}


def declared(declare):
    """The loaded library, with declare(lib) (a module's prototypes) run on it once."""
    lib = load()
    with _declaring:
        if _declared.get(declare) is not lib:
            declare(lib)
            _declared[declare] = lib
    return lib


def limits():
    """The library's limits (a LimitsStruct): powers and record capacity; loads it if needed."""
    load()
    return _limits


def library_path():
    """The name the library was loaded by (a path, or a name the loader resolved); loads it if needed."""
    load()
    return _loaded_path
