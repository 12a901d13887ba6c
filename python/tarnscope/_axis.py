"""SpectrumAxis: where the positions of the library's spectra lie in radio frequency."""

from tarnscope import _compute


class SpectrumAxis:
    """The frequency axis of a spectrum of 2**power-sample frames.

    A complex spectrum of N values rises from centre - rate/2 (position k at
    centre - rate/2 + k * rate/N); a real one of N/2 values falls from its highest bin
    (position k holds bin N/2 - 1 - k), its last value 0 Hz, which is the centre frequency.
    """

    def __init__(self, is_complex, sample_rate, centre, power):
        self.is_complex = is_complex
        self.sample_rate = sample_rate
        self.centre = centre
        self.power = power
        self.transform_size = 1 << power

    @property
    def count(self):
        """Number of values of the spectrum: N for complex, N/2 for real samples."""
        return _compute.spectrum_length(self.is_complex, self.power)

    @property
    def bin_width(self):
        """Width of one position in Hz, rate / N: the bin width given to detect."""
        return self.sample_rate / self.transform_size

    def frequency_at(self, offset):
        """Radio frequency of a distance from position 0 in Hz (position x bin width),
        the unit of a record's centre and edges."""
        if self.is_complex:
            return self.centre - 0.5 * self.sample_rate + offset
        return self.centre + (self.transform_size // 2 - 1) * self.bin_width - offset

    def frequencies(self):
        """Radio frequency of every position."""
        width = self.bin_width
        return [self.frequency_at(k * width) for k in range(self.count)]
