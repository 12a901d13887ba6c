"""Python binding of the Tarnscope library (libTarnscope.so) through ctypes.

    calc_fft(path, complex, power, frames)  averaged dB spectrum of a sample file
    detect(spectrum, bin_width, threshold)  (smoothed spectrum, [SignalRecord])
    spectrum(source, datatype, power, ...)  Spectrum of a numpy array, bytes or a file in any
                                            SigMF datatype (channels, header, start, hold, progress)
    find_bands(spectrum, bin_width, frames, max_hold=None)
                                            [Band] with their true edges and widths (TarnFindBands);
                                            of a Spectrum placed in frequency, at radio frequencies
    spectrogram(path_or_array, rows, ...)   rows of dB levels over time, with their axes
    Recording(path).signals()               signals of a SigMF recording at radio frequencies
    Recording(path).bursts()                its packets in time (TarnFindBursts), as analyze --bursts
    Recording(path).read_samples()          its samples as complex64 or float32, full scale 1.0
    View(window_id, width, height)          a spectrum view embedded in a window of yours
    drive_views_from_tk(root)               lets a Tk mainloop drive the views (iterate_glib())
    analyze_many(paths, client=None, ...)   signals of many recordings, on threads or a Dask cluster
    Stream(datatype, sample_rate, ...)      running spectrum of samples pushed piece by piece

The library is looked for next to this package, then at the path in TARNSCOPE_LIBRARY,
then in the build trees of the source tree this package is in, then on the loader's path; it
is loaded on first use. numpy is optional: without it,
spectra are lists of floats.
"""

from tarnscope._axis import SpectrumAxis
from tarnscope._batch import Analysis, analyze_many
from tarnscope._bursts import Burst, Pulse
from tarnscope._compute import Band, SignalRecord, calc_fft, detect, find_bands
from tarnscope._spectrogram import Spectrogram, spectrogram
from tarnscope._library import LibraryNotFoundError, TarnscopeError, library_path
from tarnscope._spectrum import (ZERO_BIN_LEVEL, Spectrum, SpectrumCancelled, SpectrumError, datatype_of_dtype,
                                 spectrum)
from tarnscope._stream import Stream, StreamSpectrum
from tarnscope.recording import MetadataError, Recording, Segment, Signal
from tarnscope.view import View, drive_views_from_tk, iterate_glib

__all__ = ["calc_fft", "detect", "find_bands", "Band", "SignalRecord", "Recording", "Segment", "Signal", "Burst", "Pulse", "library_path",
           "SpectrumAxis",
           "spectrum", "spectrogram", "Spectrogram", "analyze_many", "Analysis", "Spectrum", "datatype_of_dtype", "TarnscopeError",
           "LibraryNotFoundError", "MetadataError", "SpectrumError", "SpectrumCancelled", "ZERO_BIN_LEVEL",
           "View", "drive_views_from_tk", "iterate_glib", "Stream", "StreamSpectrum"]
