"""calc_fft and detect: the library's computation functions with Python types."""

import array
import collections
import ctypes
import errno
import os

from tarnscope import _library
from tarnscope._library import (STATUS_INVALID_ARGUMENT, STATUS_OK, BandOccupancyStruct, BandRecordStruct, FindBandsRequestStruct,
                                FloatPointer, SignalRecordStruct, TarnscopeError, c_integer, integer)

try:
    import numpy
except ImportError:
    numpy = None

INT32_MAX = 2**31 - 1
BYTES_PER_SAMPLE = 2

SignalRecord = collections.namedtuple("SignalRecord", "centre bandwidth level")
SignalRecord.__doc__ = """One detected signal: centre and bandwidth in units of bin_width, the
centre counted from the spectrum's first value (a radio frequency in Hz for a spectrum placed
in frequency); level in dB above the noise floor before it."""


class Band(collections.namedtuple(
        "Band", "lower upper centre bandwidth peak_level mean_level above_floor floor_level")):
    """One band found by find_bands: edges, centre and bandwidth in units of bin_width
    counted from the spectrum's first value (radio frequencies in Hz for a spectrum placed in
    frequency); peak and mean level, level above the local floor
    and the floor itself in dB. Besides the fields, what the band occupies (TarnBandOccupancy),
    in the same units: emitter_centre (the middle of the -20 dB width, the emitter's
    frequency), lower_20db and upper_20db, occupied_lower and occupied_upper (the 99 %
    occupied bandwidth)."""

    def __new__(cls, *fields, occupancy=None):
        band = super().__new__(cls, *fields)
        centre = band.centre
        edges = (band.lower, band.upper, band.lower, band.upper)
        if occupancy is not None:
            centre = occupancy.centre
            edges = (occupancy.lower20, occupancy.upper20, occupancy.occupied_lower, occupancy.occupied_upper)
        band.emitter_centre = centre
        band.lower_20db, band.upper_20db, band.occupied_lower, band.occupied_upper = edges
        return band

    def at(self, axis):
        """The band at the radio frequencies of axis (a SpectrumAxis): each offset from position
        0 turned into a frequency, every pair of edges in rising order."""
        def edges(low, high):
            return tuple(sorted(_frequencies(axis, low, high)))
        lower, upper = edges(self.lower, self.upper)
        placed = Band.__new__(Band, lower, upper, _frequencies(axis, self.centre)[0], *self[3:])
        placed.emitter_centre = _frequencies(axis, self.emitter_centre)[0]
        placed.lower_20db, placed.upper_20db = edges(self.lower_20db, self.upper_20db)
        placed.occupied_lower, placed.occupied_upper = edges(self.occupied_lower, self.occupied_upper)
        return placed

# --power auto, as the tarnscope program chooses it: the finest resolution up to 2**20 that
# still averages 32 frames (or the frames asked for), with a spectrum of at least 64 values.
AUTO_MIN_FRAMES = 32
AUTO_MAX_POWER = 20
AUTO_MIN_LEVELS = 64


def auto_power(samples, is_complex, min_frames=AUTO_MIN_FRAMES):
    """The power --power auto picks for a file of this many samples."""
    def levels(power):
        return (1 << power) // (1 if is_complex else 2)
    lowest = _library.limits().min_power
    for power in range(AUTO_MAX_POWER, lowest - 1, -1):
        if samples >> power >= min_frames and levels(power) >= AUTO_MIN_LEVELS:
            return power
    # Too short for that many frames: the most frames a spectrum of AUTO_MIN_LEVELS leaves.
    for power in range(lowest, AUTO_MAX_POWER + 1):
        if levels(power) >= AUTO_MIN_LEVELS and samples >> power >= 1:
            return power
    for power in range(AUTO_MAX_POWER, lowest - 1, -1):
        if samples >> power >= 1:
            return power
    return lowest


def spectrum_length(is_complex, power):
    """Number of values CalcFFT returns: N for complex, N/2 for real samples."""
    return 1 << power if is_complex else 1 << (power - 1)


def _check_power(is_complex, power):
    power = integer(power, "power")
    limits = _library.limits()
    limit = limits.max_power_complex if is_complex else limits.max_power_real
    if not limits.min_power <= power <= limit:
        raise ValueError("power must be %d to %d for %s samples, got %d"
                         % (limits.min_power, limit, "complex" if is_complex else "real", power))
    return power


def whole_frames(path, is_complex, power):
    """Number of whole frames of N = 2**power samples in the file (capped to what CalcFFT takes)."""
    frame_bytes = (1 << power) * BYTES_PER_SAMPLE * (2 if is_complex else 1)
    return min(os.stat(path).st_size // frame_bytes, INT32_MAX)


def _copy_floats(pointer, count):
    if numpy is not None:
        return numpy.ctypeslib.as_array(pointer, shape=(count,)).copy()
    return pointer[:count]


def calc_fft(path, complex, power=12, frames=None):
    """Averaged dB spectrum of the first `frames` frames of 2**power 16-bit samples in `path`
    (interleaved I/Q when `complex`), as CalcFFT returns it: N/2 values in descending bin
    order for real samples, N values with the negative frequencies first for complex ones.
    frames None takes every whole frame of the file. Returns a float32 numpy array, or a
    list of floats when numpy is not installed."""
    is_complex = bool(complex)
    power = _check_power(is_complex, power)
    path = os.fspath(path)
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("path contains a NUL character: %r" % (path,))
    if os.path.isdir(path):
        # fopen opens a directory on Linux and CalcFFT would average empty reads.
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if frames is None:
        frames = whole_frames(path, is_complex, power)
    else:
        frames = c_integer(frames, "frames", ctypes.c_int32)

    lib = _library.load()
    pointer = lib.CalcFFT(name, is_complex, power, frames)
    if not pointer:
        _raise_for_failed_calc(path)
    try:
        return _copy_floats(pointer, spectrum_length(is_complex, power))
    finally:
        lib.freeBuffer(pointer)


def _raise_for_failed_calc(path):
    # The power was checked already, so the file or memory is to blame; let Python's own
    # open say which error it is, with the errno and the file name.
    with open(path, "rb"):
        pass
    raise MemoryError("CalcFFT returned no spectrum for %s although the file opens "
                      "(out of memory?)" % os.fsdecode(path))


def _float_buffer(spectrum):
    """A private float32 copy of spectrum, its ctypes pointer and its length, which the
    library takes as an int32_t."""
    if numpy is not None:
        values = numpy.array(spectrum, dtype=numpy.float32, order="C", copy=True)
        if values.ndim != 1:
            raise ValueError("spectrum must be one-dimensional, got shape %s" % (values.shape,))
        count = values.shape[0]
        pointer = values.ctypes.data_as(FloatPointer)
    else:
        values = array.array("f", spectrum)
        count = len(values)
        pointer = ctypes.cast(values.buffer_info()[0], FloatPointer) if count else FloatPointer()
    if count > INT32_MAX:
        raise ValueError("spectrum has %d values, more than a 32-bit count holds" % count)
    return values, pointer, count


def _placed(spectrum, bin_width, axis):
    """(levels, bin_width, axis) of detect's and find_bands' spectrum: a Spectrum gives its
    levels and, where it is known, its axis; an axis given places any spectrum."""
    from tarnscope._spectrum import Spectrum
    levels = spectrum
    if isinstance(spectrum, Spectrum):
        levels = spectrum.levels
        if axis is None:
            axis = spectrum.axis(bin_width)
    if bin_width is None:
        if axis is None:
            raise TypeError("bin_width is needed for a spectrum of unknown frequencies (a Spectrum with a "
                            "sample_rate, or axis=, gives it)")
        bin_width = axis.bin_width
    elif axis is not None and float(bin_width) != axis.bin_width:
        # The records' offsets would be in one width and turned into frequencies by another.
        raise ValueError("bin_width %r is not the %r Hz of the spectrum's axis" % (bin_width, axis.bin_width))
    return levels, bin_width, axis


def _frequencies(axis, *offsets):
    """Radio frequencies of offsets from position 0 (SpectrumAxis.frequency_at); the offsets
    themselves without an axis."""
    return offsets if axis is None else tuple(axis.frequency_at(offset) for offset in offsets)


def detect(spectrum, bin_width=None, threshold=6.0, *, axis=None):
    """Smooths a copy of spectrum (99-value moving average) and detects the signals in it,
    as SignalDetecting does. Returns (smoothed, records): smoothed as a float32 numpy array
    (a list without numpy), records as a list of SignalRecord. The input is not changed.

    A spectrum of levels gives each record's centre counted from its first value, as
    SignalDetecting does. A Spectrum placed in frequency (tarnscope.spectrum(...,
    sample_rate=), Recording.calc_spectrum()), or any spectrum with axis= (a SpectrumAxis),
    gives radio frequencies instead (offsets from 0 Hz at baseband), in ascending order;
    bin_width then defaults to the axis'."""
    spectrum, bin_width, axis = _placed(spectrum, bin_width, axis)
    values, pointer, count = _float_buffer(spectrum)
    # As TARN_MAX_SIGNAL_RECORDS: the room SignalDetecting may fill.
    limits = _library.limits()
    capacity = max(0, (count - limits.record_margin) // limits.record_spacing)
    records = (SignalRecordStruct * capacity)()
    written = ctypes.c_int32(0)
    _library.load().SignalDetecting(pointer, count, float(bin_width), float(threshold),
                                    records, ctypes.byref(written))
    if not 0 <= written.value <= capacity:
        raise TarnscopeError("SignalDetecting reported %d records for room for %d"
                             % (written.value, capacity))
    found = [SignalRecord(_frequencies(axis, r.centre)[0], r.bandwidth, r.level) for r in records[:written.value]]
    if axis is not None:
        found.sort(key=lambda record: record.centre)
    smoothed = values if numpy is not None else values.tolist()
    return smoothed, found


def find_bands(spectrum, bin_width=None, frames=None, false_alarm_rate=0.0, max_hold=None, *, axis=None):
    """The occupied bands of an unsmoothed averaged spectrum of `frames` frames, as
    TarnFindBands finds them: a list of Band in ascending position. false_alarm_rate 0 takes
    the library's tuned rate. max_hold, the per-bin maximum of the same frames, is what the
    -20 dB widths are then measured on. Raises ValueError with the library's message for
    arguments it refuses.

    A Spectrum gives the frames averaged and its max hold unless they are given. Placed in
    frequency (tarnscope.spectrum(..., sample_rate=), Recording.calc_spectrum()), or with
    axis= (a SpectrumAxis) for any spectrum, the bands are at radio frequencies (offsets from
    0 Hz at baseband), lower below upper, in ascending frequency, and bin_width defaults to
    the axis'; otherwise they are counted from the spectrum's first value."""
    from tarnscope._spectrum import Spectrum
    if isinstance(spectrum, Spectrum):
        frames = spectrum.frames if frames is None else frames
        max_hold = spectrum.max_hold if max_hold is None else max_hold
    if frames is None:
        raise TypeError("frames is needed: the number of frames the spectrum averages")
    spectrum, bin_width, axis = _placed(spectrum, bin_width, axis)
    values, pointer, count = _float_buffer(spectrum)
    hold_values, hold_pointer = None, None
    if max_hold is not None:
        hold_values, hold_pointer, hold_count = _float_buffer(max_hold)
        if hold_count != count:
            raise ValueError("max_hold has %d values, the spectrum %d" % (hold_count, count))
    capacity = max(1, (count + 2) // 3)
    bands = (BandRecordStruct * capacity)()
    occupancy = (BandOccupancyStruct * capacity)()
    found = ctypes.c_int32(0)
    request = FindBandsRequestStruct(
        size=ctypes.sizeof(FindBandsRequestStruct), levels=pointer, count=count,
        frame_count=c_integer(frames, "frames", ctypes.c_int32), bin_width=float(bin_width),
        false_alarm_rate=float(false_alarm_rate), bands=bands, capacity=capacity,
        band_count=ctypes.pointer(found), occupancy=occupancy, max_hold=hold_pointer)
    status = _library.load().TarnFindBands(ctypes.byref(request))
    if status.code != STATUS_OK:
        message = status.message.decode("utf-8", "replace")
        if status.code == STATUS_INVALID_ARGUMENT:
            raise ValueError(message)
        raise TarnscopeError("TarnFindBands failed: %s" % message)
    del values, hold_values
    result = [Band(b.lower, b.upper, b.centre, b.bandwidth, b.peak_level, b.mean_level, b.above_floor,
                   b.floor_level, occupancy=o) for b, o in zip(bands[:found.value], occupancy[:found.value])]
    return result if axis is None else sorted((band.at(axis) for band in result), key=lambda band: band.centre)
