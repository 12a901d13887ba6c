"""spectrogram(): rows of dB levels over time through TarnCalcSpectrogram (needs numpy)."""

import collections
import ctypes
import os

from tarnscope import _library
from tarnscope._library import (RECORDING_FIELDS, FloatPointer, ProgressCallback, StatusStruct, TarnscopeError,
                                c_integer)
from tarnscope._spectrum import datatype_of_dtype, parse_datatype

try:
    import numpy
except ImportError:
    numpy = None

MAXIMUM = 0x1


class SpectrogramRequestStruct(ctypes.Structure):
    """TarnSpectrogramRowsRequest."""
    _fields_ = RECORDING_FIELDS + [("hop", ctypes.c_int64),
                                   ("row_count", ctypes.c_int32),
                                   ("reserved", ctypes.c_int32),
                                   ("progress", ProgressCallback),
                                   ("progress_user_data", ctypes.c_void_p),
                                   ("data_bytes", ctypes.c_uint64)]


class SpectrogramResultStruct(ctypes.Structure):
    """TarnSpectrogramRowsResult."""
    _fields_ = [("size", ctypes.c_uint32),
                ("count", ctypes.c_int32),
                ("rows", ctypes.c_int32),
                ("reserved", ctypes.c_int32),
                ("frames", ctypes.c_int64),
                ("hop", ctypes.c_int64),
                ("levels", FloatPointer)]


Spectrogram = collections.namedtuple("Spectrogram", ["levels", "times", "frequencies", "frames", "hop"])
Spectrogram.__doc__ = """levels: rows x bins float32 dB levels, the earliest row first, frequencies rising;
times: each row's start in seconds from the recording's first sample; frequencies: each
column's frequency in Hz (centre added); frames, hop: the frames used and their hop in samples."""

def _declare(lib):
    lib.TarnCalcSpectrogram.argtypes = [ctypes.POINTER(SpectrogramRequestStruct),
                                        ctypes.POINTER(SpectrogramResultStruct)]
    lib.TarnCalcSpectrogram.restype = StatusStruct


def _lib():
    return _library.declared(_declare)


def spectrogram(source, rows, sample_rate=1.0, datatype=None, power=12, hop=None, maximum=False,
                channel=0, channels=1, header_bytes=0, start=0, frames=None, centre=0.0, threads=0):
    """The spectrogram of `source` (a file name, or a numpy array of samples: its dtype gives
    the datatype unless one is named, as datatype_of_dtype says: complex64 is cf32_le) in `rows` rows of 2**power bins:
    row r takes frames [r * F / rows, (r + 1) * F / rows) of the F frames from sample `start`
    on (all whole ones when frames is None), each `hop` samples after the one before (None:
    back to back), their mean dB level, or with maximum their maximum; frames that are all zero
    are left out, and a row of only such frames is NaN (no data). Raises TarnscopeError with the
    library's message for anything it refuses."""
    if numpy is None:
        raise TarnscopeError("spectrogram() needs numpy")
    request = SpectrogramRequestStruct(size=ctypes.sizeof(SpectrogramRequestStruct))
    keep = None
    if isinstance(source, (str, bytes, os.PathLike)):
        request.file_name = os.fsencode(source)
        if datatype is None:
            raise TarnscopeError("give the datatype of a file's samples, e.g. datatype='ci16_le'")
    else:
        keep = numpy.ascontiguousarray(source)
        if datatype is None:
            datatype = datatype_of_dtype(keep.dtype)
        request.samples = keep.ctypes.data if keep.size else ctypes.addressof(request)
        request.sample_bytes = keep.nbytes
    request.datatype = datatype.encode("ascii")
    request.flags = MAXIMUM if maximum else 0
    # Values outside a field's C type are refused here; the library judges the rest.
    request.header_bytes = c_integer(header_bytes, "header_bytes", ctypes.c_uint64)
    request.channel_count = c_integer(channels, "channels", ctypes.c_int32)
    request.channel = c_integer(channel, "channel", ctypes.c_int32)
    request.power = c_integer(power, "power", ctypes.c_int32)
    request.threads = c_integer(threads, "threads", ctypes.c_int32)
    request.start_sample = c_integer(start, "start", ctypes.c_int64)
    request.frame_count = -1 if frames is None else c_integer(frames, "frames", ctypes.c_int64)
    request.hop = 0 if hop is None else c_integer(hop, "hop", ctypes.c_int64)
    request.row_count = c_integer(rows, "rows", ctypes.c_int32)
    result = SpectrogramResultStruct(size=ctypes.sizeof(SpectrogramResultStruct))
    lib = _lib()
    status = lib.TarnCalcSpectrogram(ctypes.byref(request), ctypes.byref(result))
    del keep
    if status.code != 0:
        raise TarnscopeError(status.message.decode("utf-8", "replace"))
    try:
        levels = numpy.ctypeslib.as_array(result.levels, shape=(result.rows, result.count)).copy()
    finally:
        lib.freeBuffer(result.levels)
    n = 1 << request.power
    rate = float(sample_rate)
    if parse_datatype(datatype).is_complex:
        # Negative frequencies first: already rising.
        frequencies = (numpy.arange(n) - n // 2) * (rate / n)
    else:
        # Falling to 0 Hz at the end: turned round.
        levels = levels[:, ::-1].copy()
        frequencies = numpy.arange(n // 2) * (rate / n)
    first = (numpy.arange(result.rows, dtype=numpy.int64) * result.frames) // result.rows
    times = (request.start_sample + first * result.hop) / rate
    return Spectrogram(levels, times, frequencies + float(centre), int(result.frames), int(result.hop))
