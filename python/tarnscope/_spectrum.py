"""spectrum: TarnCalcSpectrum with Python types, for a file or for samples in memory."""

import collections
import ctypes
import os
import re
import sys

from tarnscope import _library
from tarnscope._axis import SpectrumAxis
from tarnscope._compute import _copy_floats, numpy
from tarnscope._library import SpectrumRequestStruct, SpectrumResultStruct, TarnscopeError, c_integer

# TARN_ZERO_BIN_LEVEL: the level of a zero magnitude in a frame that is not all zero.
ZERO_BIN_LEVEL = -1200.0

class Spectrum(collections.namedtuple("Spectrum", "levels max_hold min_hold frames")):
    """An averaged spectrum: levels (mean dB, in CalcFFT's position order), the per-bin maximum
    and minimum over the frames (None unless hold was asked for), and the number of frames
    averaged: frames that are all zero are left out (a zero magnitude in another frame is at
    ZERO_BIN_LEVEL; with no frame left, every level is). The arrays are float32 numpy arrays, or
    lists without numpy.

    Besides the fields, what places it in frequency where it is known: is_complex and power
    (None for a spectrum made by hand), sample_rate (Hz, None unless given) and centre (the
    radio frequency of the centre of a complex spectrum, of 0 Hz of a real one; 0.0 at
    baseband). find_bands and detect report a Spectrum's bands at these frequencies."""

    def __new__(cls, levels, max_hold, min_hold, frames, *, is_complex=None, power=None, sample_rate=None,
                centre=0.0):
        spectrum = super().__new__(cls, levels, max_hold, min_hold, frames)
        spectrum.is_complex, spectrum.power = is_complex, power
        spectrum.sample_rate, spectrum.centre = sample_rate, float(centre)
        return spectrum

    def axis(self, bin_width=None):
        """Its frequency axis (a SpectrumAxis): of its sample rate, else of the rate bin_width
        gives (bin_width x N); None when neither is known, or it is not known whether it is
        complex."""
        if self.is_complex is None or self.power is None:
            return None
        rate = self.sample_rate
        if rate is None and bin_width is not None:
            rate = float(bin_width) * (1 << self.power)
        if rate is None:
            return None
        return SpectrumAxis(self.is_complex, rate, self.centre, self.power)


class SpectrumError(TarnscopeError):
    """TarnCalcSpectrum failed; code is its TarnStatusCode, message the library's text."""

    def __init__(self, code, message):
        self.code = code
        self.message = message
        super().__init__(message)


class SpectrumCancelled(SpectrumError):
    """The progress callable asked to stop (returned a true value or raised)."""


class Datatype(collections.namedtuple("Datatype", "name is_complex kind bits big_endian sample_bytes")):
    """A SigMF datatype as the library reads it: complex or real, kind 'f', 'i' or 'u', bits of
    one value, byte order, and the bytes of one sample of one channel."""

    def with_complex(self, is_complex):
        """The same values as complex (I/Q pairs) or real samples."""
        return parse_datatype(_datatype_name(is_complex, self.kind, self.bits, self.big_endian))


_KINDS = {0: "f", 1: "i", 2: "u"}  # TarnValueKind


# The binding's one datatype rule: names are composed here (what they mean is the library's to
# say, parse_datatype), and read here when the library cannot be loaded, so that metadata stays
# readable without it.
_DATATYPE = re.compile(r"^([cr])([fiu])(8|16|32|64)(_le|_be)?$")


def _datatype_name(is_complex, kind, bits, big_endian):
    """The name of values of kind 'f', 'i' or 'u' of bits bits, complex or real: cf32_le, ru8, ..."""
    order = "" if bits == 8 else ("_be" if big_endian else "_le")
    return "%s%s%d%s" % ("c" if is_complex else "r", kind, bits, order)


def _parse_without_library(name):
    match = _DATATYPE.match(name)
    if match:
        kind, bits, order = match.group(2), int(match.group(3)), match.group(4)
        # Floats are 32 or 64 bits, integers up to 32; wider than a byte needs a byte order.
        if not ((kind == "f" and bits < 32) or (kind != "f" and bits == 64) or (bits > 8) == (order is None)):
            is_complex = match.group(1) == "c"
            return Datatype(name, is_complex, kind, bits, order == "_be", bits // 8 * (2 if is_complex else 1))
    raise ValueError("%r is not a SigMF datatype (c or r, then f64 f32 i32 i16 u32 u16 i8 or u8, then _le "
                     "or _be for more than one byte)" % (name,))


def parse_datatype(name):
    """The Datatype a SigMF datatype names, as the library describes it (TarnDescribeDatatype);
    ValueError with the library's message when it is none."""
    if not isinstance(name, str):
        raise TypeError("datatype must be a str such as 'cf32_le', not %s" % type(name).__name__)
    try:
        lib = _library.load()
    except _library.LibraryNotFoundError:
        return _parse_without_library(name)
    info = _library.DatatypeInfoStruct(size=ctypes.sizeof(_library.DatatypeInfoStruct),
                                       datatype=name.encode("utf-8"))
    status = lib.TarnDescribeDatatype(ctypes.byref(info))
    if status.code != _library.STATUS_OK:
        raise ValueError(status.message.decode("utf-8", "replace"))
    return Datatype(name, bool(info.is_complex), _KINDS[info.kind], info.bits, bool(info.big_endian),
                    info.sample_bytes)


def datatype_of_file_name(path):
    """The datatype a raw file's name says, as the library reads names (TarnDatatypeOfFileName):
    its extension by the recorders' conventions (rec.cf32, rec.complex16s, ...) or a SigMF datatype
    (rec.ci16_be); None when it says none (rec.iq, rec.raw). Without the library only the latter
    is read, and a name it would need is LibraryNotFoundError."""
    name = os.fsencode(path)
    try:
        lib = _library.load()
    except _library.LibraryNotFoundError as missing:
        _, dot, suffix = os.path.basename(name).rpartition(b".")
        if not dot or not suffix:
            return None
        try:
            return _parse_without_library(suffix.lower().decode("utf-8", "replace")).name
        except ValueError:
            raise missing from None
    request = _library.FileNameDatatypeStruct(size=ctypes.sizeof(_library.FileNameDatatypeStruct), file_name=name)
    status = lib.TarnDatatypeOfFileName(ctypes.byref(request))
    if status.code != _library.STATUS_OK:
        raise ValueError(status.message.decode("utf-8", "replace"))
    return request.datatype.decode("ascii") or None


def file_extensions():
    """The raw files' extensions the library knows (TarnListFileExtension), each with the
    datatype it says: {"cf32": "cf32_le", "complex16s": "ci8", ...}."""
    lib = _library.load()
    extensions = {}
    info = _library.FileExtensionStruct(size=ctypes.sizeof(_library.FileExtensionStruct), index=0)
    while True:
        status = lib.TarnListFileExtension(ctypes.byref(info))
        if status.code != _library.STATUS_OK:
            break
        extensions[info.extension.decode("ascii")] = info.datatype.decode("ascii")
        info.index += 1
    return extensions


def datatype_of_dtype(dtype, is_complex=None):
    """The SigMF datatype of a numpy dtype's values: complex64 -> cf32_le, complex128 -> cf64_le,
    float32 -> rf32_le, int16 -> ri16_le, uint8 -> ru8, ... (byte order as the dtype's).
    is_complex True reads a real dtype's consecutive values as I/Q pairs."""
    if numpy is None:
        raise ImportError("datatype_of_dtype needs numpy")
    dtype = numpy.dtype(dtype)
    order = dtype.byteorder
    if order == "=":
        order = "<" if sys.byteorder == "little" else ">"
    big_endian = order == ">"
    if dtype.kind == "c":
        if is_complex is False:
            raise ValueError("complex=False for an array of complex dtype %s" % dtype)
        return _datatype_name(True, "f", dtype.itemsize * 4, big_endian)
    if dtype.kind not in "fiu":
        raise TypeError("no SigMF datatype holds numpy dtype %s; pass datatype= for raw bytes" % dtype)
    name = _datatype_name(bool(is_complex), dtype.kind, dtype.itemsize * 8, big_endian)
    try:
        parse_datatype(name)
    except ValueError:
        raise TypeError("no SigMF datatype holds numpy dtype %s (float16, int64, ...); pass datatype= "
                        "for raw bytes" % dtype) from None
    return name


def _memory_input(samples, datatype, is_complex):
    """(keep-alive object, address, byte count, datatype) of samples in memory."""
    if numpy is not None and isinstance(samples, numpy.ndarray):
        if datatype is None:
            # Real values whose last axis holds two are I/Q pairs (int16 pairs -> ci16_le).
            if is_complex is None and samples.dtype.kind != "c":
                is_complex = samples.ndim >= 2 and samples.shape[-1] == 2
            datatype = datatype_of_dtype(samples.dtype, is_complex)
        values = numpy.ascontiguousarray(samples)
        return values, values.ctypes.data, values.nbytes, datatype
    if datatype is None:
        raise TypeError("datatype= is needed for samples of type %s (only numpy arrays say their own)"
                        % type(samples).__name__)
    if isinstance(samples, bytes):
        # The library only reads; bytes are immutable and kept alive by the caller's reference.
        return samples, ctypes.cast(ctypes.c_char_p(samples), ctypes.c_void_p).value, len(samples), datatype
    view = memoryview(samples).cast("B")
    if view.readonly:
        copy = bytearray(view)
        view = memoryview(copy)
    holder = (ctypes.c_char * len(view)).from_buffer(view) if len(view) else None
    return (view, holder), ctypes.addressof(holder) if holder is not None else None, len(view), datatype


def recording_request(path=None, *, samples=None, datatype=None, power=12, complex=None, channels=1, channel=0,
                      header_bytes=0, start=0, frames=None, threads=0, hold=False, progress=None,
                      measured_plans=False, data_bytes=0):
    """(request, keep, raised): the TarnSpectrumRequest of calc_spectrum's arguments, what must
    stay alive while the library reads it, and the list into which the progress callback puts
    an exception that progress raised (raise it once the call returns)."""
    request = SpectrumRequestStruct(size=ctypes.sizeof(SpectrumRequestStruct))
    keep = None
    if samples is not None:
        keep, address, size, datatype = _memory_input(samples, datatype, complex)
        if not address:
            # No bytes: still a memory input, which the library reads as too short.
            keep = ctypes.c_char()
            address = ctypes.addressof(keep)
        request.samples = address
        request.sample_bytes = size
    else:
        name = os.fsencode(os.fspath(path))
        if b"\0" in name:
            raise ValueError("path contains a NUL character: %r" % (path,))
        request.file_name = name
        if datatype is None:
            raise TypeError("datatype= is needed for a sample file (a SigMF datatype such as cf32_le); "
                            "tarnscope.Recording reads it from the metadata")
    if not isinstance(datatype, str):
        raise TypeError("datatype must be a str such as 'cf32_le', not %s" % type(datatype).__name__)
    if complex is not None:
        datatype = parse_datatype(datatype).with_complex(complex).name
    # The library checks the datatype and names a wrong one in its message.
    request.datatype = datatype.encode("utf-8")
    request.power = c_integer(power, "power", ctypes.c_int32)
    request.channel_count = c_integer(channels, "channels", ctypes.c_int32, low=1)
    request.channel = c_integer(channel, "channel", ctypes.c_int32, low=0)
    request.header_bytes = c_integer(header_bytes, "header_bytes", ctypes.c_uint64)
    request.data_bytes = c_integer(data_bytes, "data_bytes", ctypes.c_uint64)
    request.start_sample = c_integer(start, "start", ctypes.c_int64, low=0)
    request.frame_count = -1 if frames is None else c_integer(frames, "frames", ctypes.c_int64, low=0)
    request.threads = c_integer(threads, "threads", ctypes.c_int32, low=0)
    request.flags = ((_library.SPECTRUM_HOLD if hold else 0)
                     | (_library.SPECTRUM_MEASURED_PLANS if measured_plans else 0))

    raised = []
    callback = None
    if progress is not None:
        def report(fraction, _):
            # An exception cannot cross the C call: it cancels, and is raised once the call returns.
            try:
                return 1 if progress(fraction) else 0
            except BaseException as exc:
                raised.append(exc)
                return 1
        callback = _library.ProgressCallback(report)
        request.progress = callback

    return request, (keep, callback), raised


def calc_spectrum(path=None, *, samples=None, datatype=None, power=12, complex=None, channels=1, channel=0,
                  header_bytes=0, start=0, frames=None, threads=0, hold=False, progress=None,
                  measured_plans=False, data_bytes=0, sample_rate=None, centre=0.0):
    """TarnCalcSpectrum of a file (path) or of bytes in memory (samples); see spectrum().
    data_bytes bounds the samples after the header (0: up to the end of the input)."""
    if sample_rate is not None:
        sample_rate = float(sample_rate)
        if not sample_rate > 0:
            raise ValueError("sample_rate must be positive, got %r" % sample_rate)
    request, keep, raised = recording_request(
        path, samples=samples, datatype=datatype, power=power, complex=complex, channels=channels, channel=channel,
        header_bytes=header_bytes, start=start, frames=frames, threads=threads, hold=hold, progress=progress,
        measured_plans=measured_plans, data_bytes=data_bytes)

    lib = _library.load()
    result = SpectrumResultStruct(size=ctypes.sizeof(SpectrumResultStruct))
    status = lib.TarnCalcSpectrum(ctypes.byref(request), ctypes.byref(result))
    del keep
    try:
        if raised:
            raise raised[0]
        if status.code != _library.STATUS_OK:
            message = status.message.decode("utf-8", "replace")
            if status.code == _library.STATUS_CANCELLED:
                raise SpectrumCancelled(status.code, message)
            raise SpectrumError(status.code, message)
        count = result.count
        holds = [_copy_floats(p, count) if p else None for p in (result.max_hold, result.min_hold)]
        # The count says whether the library read complex values: N of them, or N/2 real.
        return Spectrum(_copy_floats(result.levels, count), holds[0], holds[1], result.frames_averaged,
                        is_complex=count == 1 << request.power, power=request.power, sample_rate=sample_rate,
                        centre=centre)
    finally:
        for pointer in (result.levels, result.max_hold, result.min_hold):
            lib.freeBuffer(pointer)


def spectrum(source, datatype=None, power=12, *, complex=None, channels=1, channel=0, header_bytes=0,
             start=0, frames=None, threads=0, hold=False, progress=None, measured_plans=False,
             sample_rate=None, centre=0.0):
    """The averaged dB spectrum (a Spectrum) of samples in memory or of a sample file.

    source is a numpy array, a bytes-like object or a path. A numpy array's dtype gives the
    datatype (complex64 -> cf32_le, complex128 -> cf64_le, float32 -> rf32_le, int16 -> ri16_le,
    uint8 -> ru8, ...; a real dtype whose last axis holds 2 values, e.g. int16 of shape (n, 2),
    is I/Q pairs, complex= decides otherwise); datatype= reads the raw bytes (of an array,
    bytes or a file) as that SigMF datatype. channels interleaved channels, of which channel is
    analysed; header_bytes are skipped, the first frame begins at sample start; frames None
    takes every whole frame. threads caps the library's threads (0: all cores). hold also gives
    the per-bin maximum and minimum. progress(fraction) is called now and then; a true return
    value cancels (SpectrumCancelled), an exception it raises cancels and is raised.
    sample_rate (Hz) and centre (the radio frequency of the centre, or of 0 Hz for real
    samples; 0.0 at baseband) place the Spectrum in frequency for find_bands and detect.
    Failures raise SpectrumError with the library's message."""
    options = dict(datatype=datatype, power=power, complex=complex, channels=channels, channel=channel,
                   header_bytes=header_bytes, start=start, frames=frames, threads=threads, hold=hold,
                   progress=progress, measured_plans=measured_plans, sample_rate=sample_rate, centre=centre)
    if isinstance(source, (str, os.PathLike)):
        return calc_spectrum(source, **options)
    return calc_spectrum(samples=source, **options)
