"""Recording: a SigMF pair (or a raw sample file) analysed at radio frequencies."""

import collections
import json
import math
import os

from tarnscope import _compute
from tarnscope._axis import SpectrumAxis

DATA_SUFFIX = ".sigmf-data"
META_SUFFIX = ".sigmf-meta"
DATATYPES = {"ci16_le": True, "ri16_le": False}  # datatype -> complex
DEFAULT_POWER = 12
DEFAULT_THRESHOLD = 6.0

Signal = collections.namedtuple("Signal", "centre lower upper bandwidth level")
Signal.__doc__ = """One detected signal at radio frequency: centre, lower and upper edge and
bandwidth in Hz, level in dB above the noise floor."""


class MetadataError(ValueError):
    """The .sigmf-meta file is not JSON or lacks what the analysis needs."""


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
    """A recording of 16-bit samples and what is known about it.

    path is the .sigmf-data or .sigmf-meta of a SigMF pair, their common base name, or a
    raw sample file without metadata. From the metadata come the sample format (global
    core:datatype "ci16_le" or "ri16_le"), the sample rate (core:sample_rate) and the
    centre frequency (core:frequency of the first capture; for real samples the radio
    frequency of 0 Hz). The keyword arguments override them, and are required where
    there is no metadata (centre defaults to 0 Hz).
    """

    def __init__(self, path, *, complex=None, sample_rate=None, centre=None):
        self.data_path, self.meta_path = _pair_paths(path)
        self.metadata = self._read_metadata() if self.meta_path else None
        self.datatype = None
        meta_complex = meta_rate = meta_centre = None
        if self.metadata is not None:
            meta_complex, meta_rate, meta_centre = self._parse_metadata()

        if complex is None and meta_complex is None:
            raise MetadataError("%s: sample format unknown (no SigMF core:datatype); pass complex="
                                % self.data_path)
        self.is_complex = bool(complex) if complex is not None else meta_complex
        rate = sample_rate if sample_rate is not None else meta_rate
        if rate is None:
            raise MetadataError("%s: sample rate unknown (no SigMF core:sample_rate); pass sample_rate="
                                % self.data_path)
        rate = _number(rate, "the sample rate", self.data_path)
        if not rate > 0:
            raise ValueError("sample rate must be positive, got %r" % rate)
        self.sample_rate = rate
        self.centre_frequency = float(centre) if centre is not None else (meta_centre or 0.0)

    def _read_metadata(self):
        try:
            with open(self.meta_path, "rb") as stream:
                document = json.load(stream)
        except json.JSONDecodeError as exc:
            raise MetadataError("malformed SigMF metadata in %s: %s" % (self.meta_path, exc)) from None
        if not isinstance(document, dict):
            raise MetadataError("malformed SigMF metadata in %s: the document is not a JSON object"
                                % self.meta_path)
        return document

    def _parse_metadata(self):
        path = self.meta_path
        meta_global = self.metadata.get("global")
        if not isinstance(meta_global, dict):
            raise MetadataError('malformed SigMF metadata in %s: no "global" object' % path)
        is_complex = rate = centre = None
        datatype = meta_global.get("core:datatype")
        if datatype is not None:
            if datatype not in DATATYPES:
                raise MetadataError("%s: SigMF datatype %r is not supported (only %s)"
                                    % (path, datatype, " and ".join(DATATYPES)))
            self.datatype = datatype
            is_complex = DATATYPES[datatype]
        if "core:sample_rate" in meta_global:
            rate = _number(meta_global["core:sample_rate"], "core:sample_rate", path)
        captures = self.metadata.get("captures", [])
        if not isinstance(captures, list):
            raise MetadataError('malformed SigMF metadata in %s: "captures" is not an array' % path)
        if captures:
            if not isinstance(captures[0], dict):
                raise MetadataError("malformed SigMF metadata in %s: the first capture is not an object" % path)
            if "core:frequency" in captures[0]:
                centre = _number(captures[0]["core:frequency"], "core:frequency", path)
        return is_complex, rate, centre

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
        """Number of whole frames of N = 2**power samples in the data file."""
        return _compute.whole_frames(self.data_path, self.is_complex, power)

    def spectrum(self, power=DEFAULT_POWER, frames=None):
        """The library's averaged spectrum of the recording (frames None: every whole frame)."""
        return _compute.calc_fft(self.data_path, self.is_complex, power, self._frames(power, frames))

    def frequency_at(self, offset, power=DEFAULT_POWER):
        """Radio frequency of a distance from spectrum position 0 in Hz (position × bin width),
        the unit of a record's centre. Complex spectra rise from centre − rate/2; real ones
        fall from bin N/2 − 1 down to 0 Hz, the centre frequency."""
        return self.axis(power).frequency_at(offset)

    def frequencies(self, power=DEFAULT_POWER):
        """Radio frequency of every position of spectrum(power)."""
        return self.axis(power).frequencies()

    def signals(self, power=DEFAULT_POWER, frames=None, threshold=DEFAULT_THRESHOLD):
        """The detected signals at radio frequencies, in ascending centre frequency."""
        levels = self.spectrum(power, frames)
        axis = self.axis(power)
        _, records = _compute.detect(levels, axis.bin_width, threshold)
        result = []
        for record in records:
            first = axis.frequency_at(record.centre - record.bandwidth * 0.5)
            last = axis.frequency_at(record.centre + record.bandwidth * 0.5)
            result.append(Signal(axis.frequency_at(record.centre), min(first, last),
                                 max(first, last), record.bandwidth, record.level))
        result.sort(key=lambda signal: signal.centre)
        return result

    def _frames(self, power, frames):
        if frames is not None:
            return frames
        power = _compute._check_power(self.is_complex, power)
        whole = self.frame_count(power)
        if whole == 0:
            raise ValueError("%s is shorter than one frame of %d %s samples"
                             % (self.data_path, 1 << power, "complex" if self.is_complex else "real"))
        return whole

    def __repr__(self):
        return "Recording(%r, complex=%r, sample_rate=%r, centre=%r)" % (
            self.data_path, self.is_complex, self.sample_rate, self.centre_frequency)
