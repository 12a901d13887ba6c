"""Stream: the running spectrum of samples pushed piece by piece (TarnStreamOpen and its kin)."""

import collections
import ctypes

from tarnscope import _library
from tarnscope._axis import SpectrumAxis
from tarnscope._bursts import Burst, PacketRecordStruct, Pulse, PulseRecordStruct, check_gap
from tarnscope._compute import _copy_floats, numpy
from tarnscope._library import FloatPointer, StatusStruct, TarnscopeError, c_integer
from tarnscope._spectrum import _memory_input, datatype_of_dtype, parse_datatype

STREAM_EVENTS = 0x1

StreamSpectrum = collections.namedtuple(
    "StreamSpectrum", "levels max_hold min_hold frames_averaged frames samples bin_width centre")
StreamSpectrum.__doc__ = """A stream's spectrum as it stands: levels (the mean dB of the frames of
the last `seconds`, those all zero left out, in CalcFFT's position order), max_hold and min_hold
(each bin's highest and lowest level since the stream was opened), frames_averaged (frames in the
mean), frames and samples pushed so far, bin_width (Hz per value) and centre (Hz). Before any
frame every level is ZERO_BIN_LEVEL. Arrays are float32 numpy arrays, or lists without numpy."""


class _OpenRequest(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32),
                ("datatype", ctypes.c_char_p),
                ("sample_rate", ctypes.c_double),
                ("centre", ctypes.c_double),
                ("power", ctypes.c_int32),
                ("channel_count", ctypes.c_int32),
                ("channel", ctypes.c_int32),
                ("threads", ctypes.c_int32),
                ("seconds", ctypes.c_double),
                ("stream", ctypes.POINTER(ctypes.c_void_p)),
                ("flags", ctypes.c_uint32),
                ("time_power", ctypes.c_int32),
                ("gap_seconds", ctypes.c_double)]


class _SpectrumResult(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32),
                ("count", ctypes.c_int32),
                ("frames_averaged", ctypes.c_int64),
                ("frames", ctypes.c_int64),
                ("samples", ctypes.c_uint64),
                ("bin_width", ctypes.c_double),
                ("centre", ctypes.c_double),
                ("levels", FloatPointer),
                ("max_hold", FloatPointer),
                ("min_hold", FloatPointer)]


class _EventsResult(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32),
                ("count", ctypes.c_int32),
                ("pulse_count", ctypes.c_int32),
                ("time_power", ctypes.c_int32),
                ("samples", ctypes.c_uint64),
                ("lost", ctypes.c_uint64),
                ("packets", ctypes.POINTER(PacketRecordStruct)),
                ("pulses", ctypes.POINTER(PulseRecordStruct))]


def _declare(lib):
    lib.TarnStreamOpen.argtypes = [ctypes.POINTER(_OpenRequest)]
    lib.TarnStreamOpen.restype = StatusStruct
    lib.TarnStreamPush.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint64]
    lib.TarnStreamPush.restype = StatusStruct
    lib.TarnStreamSpectrum.argtypes = [ctypes.c_void_p, ctypes.POINTER(_SpectrumResult)]
    lib.TarnStreamSpectrum.restype = StatusStruct
    lib.TarnStreamEvents.argtypes = [ctypes.c_void_p, ctypes.POINTER(_EventsResult)]
    lib.TarnStreamEvents.restype = StatusStruct
    lib.TarnStreamClose.argtypes = [ctypes.c_void_p]
    lib.TarnStreamClose.restype = StatusStruct


def _declared():
    return _library.declared(_declare)


def _check(status):
    if status.code != _library.STATUS_OK:
        message = status.message.decode("utf-8", "replace")
        if status.code == _library.STATUS_INVALID_ARGUMENT:
            raise ValueError(message)
        raise TarnscopeError(message)


class Stream:
    """The running spectrum of a stream whose samples arrive piece by piece, from a receiver's
    callback or a generator: push() them as they come, read spectrum() whenever (from another
    thread too), close() at the end or use a with block.

    datatype is a SigMF datatype ('cf32_le', 'cu8', ...) or a numpy dtype (complex64 ->
    cf32_le); frames have 2**power samples, and the mean covers the frames of the last
    `seconds` at sample_rate. centre labels the frequencies. channels interleaved channels,
    of which channel is analysed; threads caps the library's threads (0: all cores).
    events=True also follows the transmitters' packets for events(); gap (seconds, None: from the
    stream's own pauses) separates them."""

    def __init__(self, datatype, sample_rate, *, power=12, seconds=1.0, centre=0.0, channels=1, channel=0,
                 threads=0, events=False, gap=None):
        if not isinstance(datatype, str):
            if numpy is None:
                raise TypeError("datatype must be a str such as 'cf32_le'")
            datatype = datatype_of_dtype(datatype)
        self.datatype = datatype
        self.sample_rate = float(sample_rate)
        self.centre = float(centre)
        self.power = power
        self.events_followed = bool(events)
        self.lost_events = 0
        self._lib = _declared()
        self._handle = ctypes.c_void_p()
        request = _OpenRequest(size=ctypes.sizeof(_OpenRequest), datatype=datatype.encode("utf-8"),
                               sample_rate=self.sample_rate, centre=self.centre,
                               power=c_integer(power, "power", ctypes.c_int32),
                               channel_count=c_integer(channels, "channels", ctypes.c_int32, low=1),
                               channel=c_integer(channel, "channel", ctypes.c_int32, low=0),
                               threads=c_integer(threads, "threads", ctypes.c_int32, low=0),
                               seconds=float(seconds), stream=ctypes.pointer(self._handle),
                               flags=STREAM_EVENTS if events else 0, gap_seconds=check_gap(gap))
        _check(self._lib.TarnStreamOpen(ctypes.byref(request)))
        self._axis = SpectrumAxis(parse_datatype(datatype).is_complex, self.sample_rate, self.centre, power)

    def _live(self):
        if not self._handle:
            raise ValueError("the stream is closed")
        return self._handle

    def push(self, samples):
        """Takes samples: a numpy array (its raw bytes, in the stream's datatype) or a bytes-like
        object. A piece may end inside a sample or a frame; the rest waits for the next."""
        handle = self._live()
        keep, address, size, _ = _memory_input(samples, self.datatype, None)
        _check(self._lib.TarnStreamPush(handle, address, size))
        del keep

    def spectrum(self):
        """The StreamSpectrum as it stands."""
        result = _SpectrumResult(size=ctypes.sizeof(_SpectrumResult))
        status = self._lib.TarnStreamSpectrum(self._live(), ctypes.byref(result))
        try:
            _check(status)
            count = result.count
            return StreamSpectrum(_copy_floats(result.levels, count), _copy_floats(result.max_hold, count),
                                  _copy_floats(result.min_hold, count), result.frames_averaged, result.frames,
                                  result.samples, result.bin_width, result.centre)
        finally:
            for pointer in (result.levels, result.max_hold, result.min_hold):
                self._lib.freeBuffer(pointer)

    def events(self, pulses=False):
        """The packets that have ended since the last call (TarnStreamEvents), as Recording.bursts()
        gives them: Burst tuples with seconds and samples from the stream's first sample and radio
        frequencies; with pulses, each one's Pulse list. Needs a stream opened with events=True;
        from any thread. Packets dropped because too many waited are counted in lost_events."""
        if not self.events_followed:
            raise ValueError("the stream was opened without events=True")
        result = _EventsResult(size=ctypes.sizeof(_EventsResult))
        status = self._lib.TarnStreamEvents(self._live(), ctypes.byref(result))
        try:
            _check(status)
            self.lost_events += result.lost
            rate, axis = self.sample_rate, self._axis
            bursts = []
            for k in range(result.count):
                record = result.packets[k]
                # A real spectrum's frequencies fall with its positions.
                first, last = axis.frequency_at(record.lower), axis.frequency_at(record.upper)
                listed = None
                if pulses:
                    listed = [Pulse(result.pulses[p].start_sample / rate, result.pulses[p].sample_count / rate)
                              for p in range(record.first_pulse, record.first_pulse + record.pulse_count)]
                bursts.append(Burst(record.start, record.end, record.start_sample,
                                    record.end_sample - record.start_sample, min(first, last), max(first, last),
                                    axis.frequency_at(record.centre), record.peak_above_floor,
                                    record.mean_above_floor, listed))
            return bursts
        finally:
            self._lib.freeBuffer(ctypes.cast(result.packets, ctypes.c_void_p))
            self._lib.freeBuffer(ctypes.cast(result.pulses, ctypes.c_void_p))

    def close(self):
        """Closes the stream; safe twice."""
        if self._handle:
            handle, self._handle = self._handle, ctypes.c_void_p()
            _check(self._lib.TarnStreamClose(handle))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass
