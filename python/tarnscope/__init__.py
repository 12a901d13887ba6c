"""Python binding of the Tarnscope library (libTarnscope.so) through ctypes.

    calc_fft(path, complex, power, frames)  averaged dB spectrum of a sample file
    detect(spectrum, bin_width, threshold)  (smoothed spectrum, [SignalRecord])
    spectrum(source, datatype, power, ...)  Spectrum of a numpy array, bytes or a file in any
                                            SigMF datatype (channels, header, start, hold, progress)
    find_bands(spectrum, bin_width, frames, max_hold=None)
                                            [Band] with their true edges and widths (TarnFindBands)
    spectrogram(path_or_array, rows, ...)   rows of dB levels over time, with their axes
    Recording(path).signals()               signals of a SigMF recording at radio frequencies
    View(window_id, width, height)          a spectrum view embedded in a window of yours
    drive_views_from_tk(root)               lets a Tk mainloop drive the views (iterate_glib())
    analyze_many(paths, client=None, ...)   signals of many recordings, on threads or a Dask cluster
    Stream(datatype, sample_rate, ...)      running spectrum of samples pushed piece by piece

The library is looked for next to this package, then at the path in TARNSCOPE_LIBRARY,
then on the loader's path; it is loaded on first use. numpy is optional: without it,
spectra are lists of floats.
"""

from tarnscope._batch import Analysis, analyze_many
from tarnscope._compute import Band, SignalRecord, calc_fft, detect, find_bands
from tarnscope._spectrogram import Spectrogram, spectrogram
from tarnscope._library import LibraryNotFoundError, TarnscopeError, library_path
from tarnscope._spectrum import (ZERO_BIN_LEVEL, Spectrum, SpectrumCancelled, SpectrumError, datatype_of_dtype,
                                 spectrum)
from tarnscope._stream import Stream, StreamSpectrum
from tarnscope.recording import MetadataError, Recording, Segment, Signal
from tarnscope.view import View, drive_views_from_tk, iterate_glib

__all__ = ["calc_fft", "detect", "find_bands", "Band", "SignalRecord", "Recording", "Segment", "Signal", "library_path",
           "spectrum", "spectrogram", "Spectrogram", "analyze_many", "Analysis", "Spectrum", "datatype_of_dtype", "TarnscopeError",
           "LibraryNotFoundError", "MetadataError", "SpectrumError", "SpectrumCancelled", "ZERO_BIN_LEVEL",
           "View", "drive_views_from_tk", "iterate_glib", "Stream", "StreamSpectrum"]
