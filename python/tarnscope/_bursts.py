"""Bursts of a recording: TarnFindBursts with the recording, at radio frequencies."""

import collections
import ctypes
import math
import numbers

from tarnscope import _library
from tarnscope._compute import _float_buffer
from tarnscope._library import FloatPointer, SpectrumRequestStruct, StatusStruct, TarnscopeError, c_integer

# Room for what busy recordings hold: too little costs the whole search again.
FIRST_CAPACITY = 1 << 16
FIRST_PULSE_CAPACITY = 1 << 16


class BurstRecordStruct(ctypes.Structure):
    """TarnBurstRecord."""
    _fields_ = [("first_row", ctypes.c_int32),
                ("last_row", ctypes.c_int32),
                ("first_frame", ctypes.c_int64),
                ("end_frame", ctypes.c_int64)] + [
                   (name, ctypes.c_double) for name in
                   ("start", "end", "lower", "upper", "peak_level", "above_floor")]


class PacketRecordStruct(ctypes.Structure):
    """TarnPacketRecord."""
    _fields_ = [("start_sample", ctypes.c_int64),
                ("end_sample", ctypes.c_int64)] + [
                   (name, ctypes.c_double) for name in
                   ("start", "end", "lower", "upper", "centre", "peak_above_floor", "mean_above_floor")] + [
                   ("first_pulse", ctypes.c_int32),
                   ("pulse_count", ctypes.c_int32)]


class PulseRecordStruct(ctypes.Structure):
    """TarnPulseRecord."""
    _fields_ = [("start_sample", ctypes.c_int64),
                ("sample_count", ctypes.c_int64)]


Int32Pointer = ctypes.POINTER(ctypes.c_int32)


class FindBurstsRequestStruct(ctypes.Structure):
    """TarnFindBurstsRequest."""
    _fields_ = [("size", ctypes.c_uint32),
                ("levels", FloatPointer),
                ("row_count", ctypes.c_int32),
                ("count", ctypes.c_int32),
                ("frames", ctypes.c_int64),
                ("hop", ctypes.c_int64),
                ("frame_samples", ctypes.c_int64),
                ("sample_rate", ctypes.c_double),
                ("start_time", ctypes.c_double),
                ("bin_width", ctypes.c_double),
                ("false_alarm_rate", ctypes.c_double),
                ("bursts", ctypes.POINTER(BurstRecordStruct)),
                ("capacity", ctypes.c_int32),
                ("burst_count", Int32Pointer),
                ("recording", ctypes.POINTER(SpectrumRequestStruct)),
                ("max_hold", FloatPointer),
                ("gap_seconds", ctypes.c_double),
                ("time_power", ctypes.c_int32),
                ("pulse_capacity", ctypes.c_int32),
                ("packets", ctypes.POINTER(PacketRecordStruct)),
                ("pulses", ctypes.POINTER(PulseRecordStruct)),
                ("pulse_count", Int32Pointer)]


Pulse = collections.namedtuple("Pulse", "start_s width_s")
Pulse.__doc__ = """One pulse of a burst: its start in seconds from the start of the recording, and its width."""


class Burst(collections.namedtuple(
        "Burst", "start_s end_s sample_start sample_count lower_hz upper_hz centre_hz peak_db mean_db pulses")):
    """One burst (a packet of a transmitter), as tarnscope analyze --bursts reports it: start and end
    in seconds from the start of the recording, its first sample (the SigMF sample index) and its
    samples, its transmitter's band (lower_hz, upper_hz) and frequency (centre_hz) at radio
    frequencies, its peak and mean level in dB above the band's floor, and its pulses (a list of
    Pulse; None unless asked for)."""

    @property
    def duration_s(self):
        return self.end_s - self.start_s


def _declare(lib):
    lib.TarnFindBursts.argtypes = [ctypes.POINTER(FindBurstsRequestStruct)]
    lib.TarnFindBursts.restype = StatusStruct


def _lib():
    return _library.declared(_declare)


def check_gap(gap):
    """The gap in seconds as the request takes it: None is 0.0 (from the recording's own pauses)."""
    if gap is None:
        return 0.0
    if isinstance(gap, bool) or not isinstance(gap, numbers.Real):
        raise TypeError("gap must be a number of seconds, not %s" % type(gap).__name__)
    gap = float(gap)
    if not (math.isfinite(gap) and gap > 0):
        raise ValueError("gap must be a positive number of seconds, got %r" % gap)
    return gap


def find_bursts(recording, spectrum, axis, start_sample, start_time, gap=0.0, pulses=False):
    """TarnFindBursts of the recording request (a SpectrumRequestStruct) with the averaged
    spectrum (a Spectrum with its max hold) of its frames; records placed on axis (a
    SpectrumAxis) and their samples counted from start_sample, their times from start_time.
    Raises SpectrumError (SpectrumCancelled) with the library's message."""
    from tarnscope._spectrum import SpectrumCancelled, SpectrumError
    keep = []
    request = FindBurstsRequestStruct(size=ctypes.sizeof(FindBurstsRequestStruct), row_count=1,
                                      frames=max(spectrum.frames, 1), sample_rate=axis.sample_rate,
                                      start_time=start_time, bin_width=axis.bin_width, gap_seconds=gap,
                                      recording=ctypes.pointer(recording))
    if spectrum.frames > 0:
        # The transmitters of the spectrum already computed; without frames the library finds none.
        levels, pointer, count = _float_buffer(spectrum.levels)
        keep.append(levels)
        request.levels, request.count = pointer, count
        if spectrum.max_hold is not None:
            hold, request.max_hold, _ = _float_buffer(spectrum.max_hold)
            keep.append(hold)
    found, pulse_total = ctypes.c_int32(0), ctypes.c_int32(0)
    request.burst_count, request.pulse_count = ctypes.pointer(found), ctypes.pointer(pulse_total)
    capacity, pulse_capacity = FIRST_CAPACITY, FIRST_PULSE_CAPACITY if pulses else 0
    lib = _lib()
    for _ in range(2):
        records = (PacketRecordStruct * capacity)()
        pulse_records = (PulseRecordStruct * max(pulse_capacity, 1))()
        request.packets, request.capacity = records, c_integer(capacity, "capacity", ctypes.c_int32)
        request.pulses = pulse_records if pulses else None
        request.pulse_capacity = c_integer(pulse_capacity, "pulse capacity", ctypes.c_int32)
        status = lib.TarnFindBursts(ctypes.byref(request))
        short = status.code == _library.STATUS_INVALID_ARGUMENT and (
            found.value > capacity or (pulses and pulse_total.value > pulse_capacity))
        if not short:
            break
        capacity, pulse_capacity = max(found.value, 1), max(pulse_total.value, 1) if pulses else 0
    del keep
    if status.code != _library.STATUS_OK:
        message = status.message.decode("utf-8", "replace")
        raise (SpectrumCancelled if status.code == _library.STATUS_CANCELLED else SpectrumError)(status.code, message)
    if not 0 <= found.value <= capacity:
        raise TarnscopeError("TarnFindBursts reported %d bursts for room for %d" % (found.value, capacity))

    rate = axis.sample_rate
    bursts = []
    for record in records[:found.value]:
        # A real spectrum's frequencies fall with its positions.
        first, last = axis.frequency_at(record.lower), axis.frequency_at(record.upper)
        listed = None
        if pulses:
            listed = [Pulse(start_time + p.start_sample / rate, p.sample_count / rate)
                      for p in pulse_records[record.first_pulse:record.first_pulse + record.pulse_count]]
        bursts.append(Burst(record.start, record.end, start_sample + record.start_sample,
                            record.end_sample - record.start_sample, min(first, last), max(first, last),
                            axis.frequency_at(record.centre), record.peak_above_floor, record.mean_above_floor,
                            listed))
    bursts.sort(key=lambda burst: (burst.start_s, burst.lower_hz))
    return bursts

