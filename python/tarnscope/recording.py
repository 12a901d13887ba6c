"""Recording: a SigMF pair (or a raw sample file) analysed at radio frequencies."""

import collections
import errno
import json
import math
import os

from tarnscope import _bursts, _compute, _library, _spectrum
from tarnscope._axis import SpectrumAxis

DATA_SUFFIX = ".sigmf-data"
META_SUFFIX = ".sigmf-meta"
DEFAULT_POWER = 12
DEFAULT_THRESHOLD = 6.0

def datatype_of_name(path):
    """The datatype a raw file's extension says (rec.cf32, rec.complex16s, rec.ci16_be, ...);
    None when it says none (rec.iq, rec.raw)."""
    return _spectrum.datatype_of_file_name(os.fspath(path))


def __getattr__(name):
    # EXTENSIONS: the raw files' extensions and the datatypes they say, as the library knows them.
    if name == "EXTENSIONS":
        return _spectrum.file_extensions()
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


Signal = collections.namedtuple("Signal", "centre lower upper bandwidth level")
Signal.__doc__ = """One detected signal at radio frequency: centre, lower and upper edge and
bandwidth in Hz, level in dB above the noise floor."""


Segment = collections.namedtuple(
    "Segment", "first_capture last_capture sample_index file_sample header_bytes sample_count frequency")
Segment.__doc__ = """Samples of a recording analysed as one: captures first_capture to last_capture
(from 0), sample_index the SigMF index of the first (core:offset for the file's first sample),
file_sample the same counted from the file's first sample, header_bytes the bytes of every
header up to it, sample_count samples (of every channel), frequency the capture's core:frequency
(None without one)."""


class MetadataError(ValueError):
    """The .sigmf-meta file cannot be read as JSON (not UTF-8, nested too deeply, ...) or lacks
    what the analysis needs."""


def _integer_field(obj, key, path, minimum, fallback, where=""):
    """An integer field of at least minimum; fallback when absent (None: required)."""
    if key not in obj:
        if fallback is None:
            raise MetadataError("malformed SigMF metadata in %s: %s is missing%s" % (path, key, where))
        return fallback
    value = obj[key]
    if (isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value)
            or value != math.floor(value) or value < minimum or value >= 2**63):
        raise MetadataError("malformed SigMF metadata in %s: %s is not an integer of at least %d%s"
                            % (path, key, minimum, where))
    return int(value)


def layout(captures, offset, stride, file_size, data_path):
    """(captures, segments) of a data file of file_size bytes, as Segment lists: one per capture,
    and the runs of captures that follow each other at one frequency without a header between
    them. captures are (sample_start, frequency, header_bytes); none means one from offset on."""
    captures = list(captures) or [(offset, None, 0)]
    ranges = []
    headers = 0
    for index, (sample_start, frequency, header_bytes) in enumerate(captures):
        headers += header_bytes
        file_sample = sample_start - offset
        if headers > file_size or file_sample > (file_size - headers) // stride:
            raise MetadataError("%s holds %d bytes, and capture %d starts beyond them (at sample %d after "
                                "%d header bytes of %d-byte samples)"
                                % (data_path, file_size, index, file_sample, headers, stride))
        ranges.append([index, index, sample_start, file_sample, headers, 0, frequency])
    for this, following in zip(ranges, ranges[1:]):
        this[5] = following[3] - this[3]
    rest = file_size - (ranges[-1][4] + ranges[-1][3] * stride)
    if rest % stride:
        raise MetadataError("%s ends in %d bytes that are not a whole sample of %d bytes"
                            % (data_path, rest % stride, stride))
    ranges[-1][5] = rest // stride
    segments = []
    for entry in ranges:
        if segments:
            run = segments[-1]
            adjacent = captures[entry[0]][2] == 0 and run[3] + run[5] == entry[3]
            if adjacent and run[6] == entry[6]:
                run[1] = entry[1]
                run[5] += entry[5]
                continue
        segments.append(list(entry))
    return [Segment(*entry) for entry in ranges], [Segment(*entry) for entry in segments]


def _number(value, what, path):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise MetadataError("malformed SigMF metadata in %s: %s is not a finite number" % (path, what))
    return float(value)


def _pair_paths(path):
    """(data path, metadata path or None) of a .sigmf-data, a .sigmf-meta, a SigMF base name
    or a raw sample file."""
    path = os.fspath(path)
    if path.endswith(META_SUFFIX):
        return path[:-len(META_SUFFIX)] + DATA_SUFFIX, path
    if path.endswith(DATA_SUFFIX):
        meta = path[:-len(DATA_SUFFIX)] + META_SUFFIX
        return path, meta if os.path.exists(meta) else None
    if os.path.exists(path + META_SUFFIX):
        return path + DATA_SUFFIX, path + META_SUFFIX
    if not os.path.exists(path) and os.path.exists(path + DATA_SUFFIX):
        return path + DATA_SUFFIX, None
    return path, None


class Recording:
    """A recording and what is known about it.

    path is the .sigmf-data or .sigmf-meta of a SigMF pair, their common base name, or a
    raw sample file without metadata. From the metadata come the sample type (core:datatype,
    any SigMF datatype), the interleaved channels (core:num_channels), the captures with
    their header bytes (core:header_bytes, core:sample_start, core:offset), the sample rate
    (core:sample_rate) and the centre frequency (core:frequency of the analysed capture; for
    real samples the radio frequency of 0 Hz). Captures that follow each other at one
    frequency without a header between them form one segment, as the tool analyses them;
    capture=K analyses capture K alone, and a recording of several segments needs it.
    datatype= (or, for 16-bit samples, complex=), sample_rate= and centre= override the
    metadata and are required where there is none (centre defaults to 0 Hz), but for the
    datatype of a raw file whose extension says it (.cf32, .complex16s, ...: EXTENSIONS, as
    the library and the tarnscope program read them); complex= with a datatype takes its complex or real form.
    channel= chooses the channel (from 0).
    FileNotFoundError when neither the metadata nor the samples exist; MetadataError for
    metadata that cannot be read or used.
    """

    def __init__(self, path, *, complex=None, sample_rate=None, centre=None, datatype=None,
                 channel=0, capture=None):
        self.data_path, self.meta_path = _pair_paths(path)
        if self.meta_path is None and not os.path.exists(self.data_path):
            raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), self.data_path)
        self.metadata = self._read_metadata() if self.meta_path else None
        self.datatype = None
        self.channel_count = 1
        self.offset = 0
        meta_rate = None
        captures = []
        if self.metadata is not None:
            meta_rate, captures = self._parse_metadata()

        if datatype is not None:
            self.datatype = datatype
        elif self.metadata is None:
            self.datatype = datatype_of_name(self.data_path)
        if self.datatype is None and complex is not None:
            self.datatype = "ci16_le" if complex else "ri16_le"
        if self.datatype is None:
            raise MetadataError("%s: sample format unknown (no SigMF core:datatype); pass datatype= "
                                "(or complex= for 16-bit samples)" % self.data_path)
        try:
            kind = _spectrum.parse_datatype(self.datatype)
        except ValueError as exc:
            raise MetadataError("%s: %s" % (self.meta_path if datatype is None else self.data_path, exc)) from None
        if complex is not None:
            kind = kind.with_complex(complex)
        self.datatype = kind.name
        self.is_complex = kind.is_complex
        self.sample_bytes = kind.sample_bytes

        rate = sample_rate if sample_rate is not None else meta_rate
        if rate is None:
            raise MetadataError("%s: sample rate unknown (no SigMF core:sample_rate); pass sample_rate="
                                % self.data_path)
        rate = _number(rate, "the sample rate", self.data_path)
        if not rate > 0:
            raise ValueError("sample rate must be positive, got %r" % rate)
        self.sample_rate = rate

        channel = _library.integer(channel, "channel")
        if not 0 <= channel < self.channel_count:
            raise ValueError("channel %d is out of range: %s has %d channel%s (0 to %d)"
                             % (channel, self.data_path, self.channel_count,
                                "" if self.channel_count == 1 else "s", self.channel_count - 1))
        self.channel = channel
        self.captures, self.segments = [], []
        self.segment = None
        if os.path.exists(self.data_path):
            self.captures, self.segments = layout(captures, self.offset, self.sample_bytes * self.channel_count,
                                                  os.stat(self.data_path).st_size, self.data_path)
            if capture is not None:
                capture = _library.integer(capture, "capture")
                if not 0 <= capture < len(self.captures):
                    raise ValueError("capture %d is out of range: %s has %d capture%s (0 to %d)"
                                     % (capture, self.data_path, len(self.captures),
                                        "" if len(self.captures) == 1 else "s", len(self.captures) - 1))
                self.segment = self.captures[capture]
            elif len(self.segments) == 1:
                self.segment = self.segments[0]
        meta_centre = None
        if self.segment is not None:
            meta_centre = self.segment.frequency
        elif captures:
            meta_centre = captures[0][1]
        self.centre_frequency = float(centre) if centre is not None else (meta_centre or 0.0)

    def _read_metadata(self):
        try:
            with open(self.meta_path, "rb") as stream:
                document = json.load(stream)
        except RecursionError:
            raise MetadataError("malformed SigMF metadata in %s: nested too deeply" % self.meta_path) from None
        except ValueError as exc:  # not JSON, not UTF-8, an integer too long to convert
            raise MetadataError("malformed SigMF metadata in %s: %s" % (self.meta_path, exc)) from None
        if not isinstance(document, dict):
            raise MetadataError("malformed SigMF metadata in %s: the document is not a JSON object"
                                % self.meta_path)
        return document

    def _parse_metadata(self):
        """Reads datatype, channels and offset into self; returns (rate, captures)."""
        path = self.meta_path
        meta_global = self.metadata.get("global")
        if not isinstance(meta_global, dict):
            raise MetadataError('malformed SigMF metadata in %s: no "global" object' % path)
        rate = None
        datatype = meta_global.get("core:datatype")
        if datatype is not None:
            if not isinstance(datatype, str):
                raise MetadataError("malformed SigMF metadata in %s: core:datatype is not a string" % path)
            self.datatype = datatype
        if "core:sample_rate" in meta_global:
            rate = _number(meta_global["core:sample_rate"], "core:sample_rate", path)
        self.channel_count = _integer_field(meta_global, "core:num_channels", path, 1, 1)
        self.offset = _integer_field(meta_global, "core:offset", path, 0, 0)
        captures = self.metadata.get("captures", [])
        if not isinstance(captures, list):
            raise MetadataError('malformed SigMF metadata in %s: "captures" is not an array' % path)
        found = []
        for index, capture in enumerate(captures):
            if not isinstance(capture, dict):
                raise MetadataError("malformed SigMF metadata in %s: %s is not an object"
                                    % (path, "the first capture" if index == 0 else "capture %d" % index))
            where = "" if index == 0 else " (capture %d)" % index
            frequency = None
            if "core:frequency" in capture:
                frequency = _number(capture["core:frequency"], "core:frequency" + where, path)
            start = _integer_field(capture, "core:sample_start", path, 0, self.offset if index == 0 else None, where)
            header = _integer_field(capture, "core:header_bytes", path, 0, 0, where)
            if start < self.offset:
                raise MetadataError("malformed SigMF metadata in %s: capture %d starts at sample %d, before "
                                    "core:offset %d" % (path, index, start, self.offset))
            if found and start <= found[-1][0]:
                raise MetadataError("malformed SigMF metadata in %s: capture %d starts at sample %d, not after "
                                    "capture %d (captures are sorted by core:sample_start)"
                                    % (path, index, start, index - 1))
            found.append((start, frequency, header))
        return rate, found

    @property
    def annotations(self):
        """The metadata's annotations (dicts, as in the file); [] without any."""
        found = (self.metadata or {}).get("annotations", [])
        return list(found) if isinstance(found, list) else []

    def axis(self, power=DEFAULT_POWER):
        """The frequency axis of spectrum(power): a SpectrumAxis."""
        return SpectrumAxis(self.is_complex, self.sample_rate, self.centre_frequency, power)

    def bin_width(self, power=DEFAULT_POWER):
        """Width of one spectrum position in Hz: rate / N."""
        return self.axis(power).bin_width

    def frame_count(self, power=DEFAULT_POWER):
        """Number of whole frames of N = 2**power samples in the analysed segment."""
        return self._segment().sample_count >> _library.integer(power, "power")

    def _segment(self):
        if self.segment is not None:
            return self.segment
        if not self.segments:
            # The data file is missing: let open say so.
            with open(self.data_path, "rb"):
                pass
        raise MetadataError("%s holds %d segments of captures at different frequencies or with headers "
                            "between them: pass capture=K (0 to %d)"
                            % (self.data_path, len(self.segments), len(self.captures) - 1))

    def _reads_like_calc_fft(self):
        segment = self._segment()
        return (self.datatype in ("ci16_le", "ri16_le") and self.channel_count == 1
                and segment.header_bytes == 0 and segment.file_sample == 0
                and segment is self.segments[-1])

    def spectrum(self, power=DEFAULT_POWER, frames=None):
        """The library's averaged spectrum of the recording (frames None: every whole frame)
        through calc_spectrum, which leaves out frames that are all zero. 16-bit samples from
        the file's first byte go through CalcFFT for frames past the end, which it repeats."""
        return self._computed_spectrum(power, frames).levels

    def _computed_spectrum(self, power, frames, hold=False):
        """The Spectrum spectrum() takes its levels from; its frames are those averaged. hold:
        with the max and min hold (not for frames beyond the file, which CalcFFT repeats)."""
        frames = self._frames(power, frames)
        if self._reads_like_calc_fft() and self.frame_count(power) < frames <= _compute.INT32_MAX:
            levels = _compute.calc_fft(self.data_path, self.is_complex, power, frames)
            return _spectrum.Spectrum(levels, None, None, frames, is_complex=self.is_complex, power=power,
                                      sample_rate=self.sample_rate, centre=self.centre_frequency)
        return self.calc_spectrum(power, frames, hold=hold)

    def calc_spectrum(self, power=DEFAULT_POWER, frames=None, *, hold=False, threads=0, progress=None):
        """A Spectrum of the analysed segment and channel through TarnCalcSpectrum: levels, and
        the max and min hold with hold=True; threads and progress as tarnscope.spectrum. It is
        placed at the recording's frequencies: find_bands and detect give radio frequencies."""
        segment = self._segment()
        frames = self._frames(power, frames)
        available = self.frame_count(power)
        if frames > available:
            raise ValueError("%d frames asked for, but %s holds %d whole frames of %d samples"
                             % (frames, self._holder(), available, 1 << power))
        options = dict(datatype=self.datatype, power=power, channels=self.channel_count, channel=self.channel,
                       frames=frames, threads=threads, hold=hold, progress=progress,
                       sample_rate=self.sample_rate, centre=self.centre_frequency)
        if segment.last_capture == len(self.captures) - 1 or frames == 0:
            return _spectrum.calc_spectrum(self.data_path, header_bytes=segment.header_bytes,
                                           start=segment.file_sample, **options)
        # A segment followed by other captures (perhaps with headers): bounded at its own samples.
        stride = self.sample_bytes * self.channel_count
        return _spectrum.calc_spectrum(self.data_path, header_bytes=segment.header_bytes,
                                       start=segment.file_sample,
                                       data_bytes=(segment.file_sample + segment.sample_count) * stride,
                                       **options)

    def read_samples(self, start=0, count=None):
        """count samples (None: up to the end) of the analysed segment and channel from its
        sample start on, as a numpy array at full scale 1.0: complex64 for complex samples,
        float32 for real ones. Integers are divided by 2**(bits - 1), unsigned ones after
        their midpoint is taken off, as the spectra take them. Needs numpy; ValueError for a
        range beyond the segment."""
        if _compute.numpy is None:
            raise _library.TarnscopeError("read_samples() needs numpy")
        numpy = _compute.numpy
        segment = self._segment()
        start = _library.integer(start, "start")
        available = segment.sample_count - start if 0 <= start <= segment.sample_count else -1
        count = available if count is None else _library.integer(count, "count")
        if available < 0 or not 0 <= count <= available:
            raise ValueError("samples %d to %d asked for, but %s holds %d"
                             % (start, start + count, self._holder(), segment.sample_count))
        kind = _spectrum.parse_datatype(self.datatype)
        values = 2 if kind.is_complex else 1
        dtype = numpy.dtype("%s%s%d" % (">" if kind.big_endian else "<", kind.kind, kind.bits // 8))
        stride = self.sample_bytes * self.channel_count
        raw = numpy.fromfile(self.data_path, dtype=dtype, count=count * self.channel_count * values,
                             offset=segment.header_bytes + (segment.file_sample + start) * stride)
        if raw.size != count * self.channel_count * values:
            raise ValueError("%s ended after %d of the %d samples asked for"
                             % (self.data_path, raw.size // (self.channel_count * values), count))
        raw = raw.reshape(count, self.channel_count, values)[:, self.channel, :]
        if kind.kind == "f":
            scaled = raw.astype(numpy.float32)
        else:
            # Exact in a double for every integer type, then rounded once.
            half = float(1 << (kind.bits - 1))
            scaled = ((raw.astype(numpy.float64) - (half if kind.kind == "u" else 0.0)) / half).astype(numpy.float32)
        if kind.is_complex:
            # I and Q side by side are the two floats of a complex64.
            return numpy.ascontiguousarray(scaled).view(numpy.complex64)[:, 0]
        return numpy.ascontiguousarray(scaled[:, 0])

    def _holder(self):
        if len(self.captures) > 1:
            return "capture %d of %s" % (self.segment.first_capture, self.data_path)
        return self.data_path

    def frequency_at(self, offset, power=DEFAULT_POWER):
        """Radio frequency of a distance from spectrum position 0 in Hz (position × bin width),
        the unit of a record's centre. Complex spectra rise from centre − rate/2; real ones
        fall from bin N/2 − 1 down to 0 Hz, the centre frequency."""
        return self.axis(power).frequency_at(offset)

    def frequencies(self, power=DEFAULT_POWER):
        """Radio frequency of every position of spectrum(power)."""
        return self.axis(power).frequencies()

    def auto_power(self, frames=None):
        """The power tarnscope analyze's --power auto picks: the finest resolution up to 2**20
        that still averages 32 frames (or `frames`) of the analysed segment."""
        samples = self._segment().sample_count
        wanted = _compute.AUTO_MIN_FRAMES if frames is None else max(1, _library.integer(frames, "frames"))
        return _compute.auto_power(samples, self.is_complex, wanted)

    def signals(self, power=None, frames=None, threshold=None, detector="bands"):
        """The detected signals at radio frequencies, in ascending centre frequency, as
        tarnscope analyze reports them. power None: auto_power(frames). detector "bands"
        (TarnFindBands; threshold, when given, is the lowest level above the floor to report)
        or "smoothed" (SignalDetecting with threshold, default 6 dB)."""
        if detector not in ("bands", "smoothed"):
            raise ValueError("unknown detector %r (bands or smoothed)" % (detector,))
        if power is None:
            power = self.auto_power(frames)
        frames = self._frames(power, frames)
        # The band detector measures widths on the max hold, as tarnscope analyze does.
        computed = self._computed_spectrum(power, frames, hold=detector == "bands")
        levels = computed.levels
        axis = self.axis(power)
        if computed.frames == 0:
            # Zeros alone hold no signals.
            records, centres = [], []
        elif detector == "smoothed":
            _, records = _compute.detect(levels, axis.bin_width,
                                         DEFAULT_THRESHOLD if threshold is None else threshold)
            centres = [record.centre for record in records]
        else:
            # The statistics of the frames averaged.
            bands = _compute.find_bands(levels, axis.bin_width, min(computed.frames, _compute.INT32_MAX),
                                        max_hold=computed.max_hold)
            if threshold is not None:
                bands = [band for band in bands if band.above_floor >= threshold]
            records = [_compute.SignalRecord(band.centre, band.bandwidth, band.above_floor) for band in bands]
            # The emitter's frequency: the middle of its -20 dB width.
            centres = [band.emitter_centre for band in bands]
        result = []
        for record, centre in zip(records, centres):
            first = axis.frequency_at(record.centre - record.bandwidth * 0.5)
            last = axis.frequency_at(record.centre + record.bandwidth * 0.5)
            result.append(Signal(axis.frequency_at(centre), min(first, last),
                                 max(first, last), record.bandwidth, record.level))
        result.sort(key=lambda signal: signal.centre)
        return result

    def bursts(self, gap=None, pulses=False, *, power=None, frames=None, threads=0, progress=None):
        """The bursts of the analysed segment, as tarnscope analyze --bursts reports them: the
        packets of each transmitter of its spectrum (power None: auto_power(frames)), followed in
        time over every sample of the segment (TarnFindBursts with the recording), a list of
        Burst by start, then lower edge. gap: pauses of at least this many seconds separate
        packets (None: from the recording's own pauses); pulses: also each burst's pulses.
        progress(fraction) and threads as calc_spectrum; SpectrumError for what the library
        refuses."""
        gap = _bursts.check_gap(gap)
        if power is None:
            power = self.auto_power(frames)
        segment = self._segment()
        # The spectrum takes the first half of the progress, the packets the second.
        halves = [None, None]
        if progress is not None:
            halves = [lambda fraction, offset=offset: progress(offset + 0.5 * fraction) for offset in (0.0, 0.5)]
        computed = self.calc_spectrum(power, frames, hold=True, threads=threads, progress=halves[0])
        # Timed over the whole segment, also past its last whole frame.
        request, keep, raised = _spectrum.recording_request(
            self.data_path, datatype=self.datatype, power=power, channels=self.channel_count, channel=self.channel,
            header_bytes=segment.header_bytes, start=segment.file_sample, threads=threads, progress=halves[1],
            data_bytes=(segment.file_sample + segment.sample_count) * self.sample_bytes * self.channel_count)
        try:
            return _bursts.find_bursts(request, computed, self.axis(power), segment.sample_index,
                                       segment.sample_index / self.sample_rate, gap, bool(pulses))
        except _spectrum.SpectrumCancelled:
            # Cancelled by an exception of progress: that one is raised.
            if raised:
                raise raised[0] from None
            raise
        finally:
            del keep

    def _frames(self, power, frames):
        if frames is not None:
            return frames
        power = _compute._check_power(self.is_complex, power)
        whole = self.frame_count(power)
        if whole == 0:
            raise ValueError("%s is shorter than one frame of %d %s samples"
                             % (self._holder(), 1 << power, "complex" if self.is_complex else "real"))
        return whole

    def __repr__(self):
        return "Recording(%r, complex=%r, sample_rate=%r, centre=%r)" % (
            self.data_path, self.is_complex, self.sample_rate, self.centre_frequency)
