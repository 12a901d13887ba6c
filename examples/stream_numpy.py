#!/usr/bin/env python3
"""A live stream from Python: samples made by a numpy generator, pushed into a tarnscope.Stream
piece by piece as a receiver's callback would, and the running spectrum's strongest signal
printed a few times a second of stream time.

    PYTHONPATH=python TARNSCOPE_LIBRARY=build/lib/libTarnscope.so python3 examples/stream_numpy.py [SECONDS]

A carrier hops between four channels, half a second on each, over noise; the running mean (the
last 0.25 s) follows it, the max hold keeps every channel it has been on."""

import sys

import numpy

import tarnscope

RATE = 2.4e6          # samples per second, as a small receiver gives them
CENTRE = 433.92e6
PIECE = 16384         # samples per callback
POWER = 12            # 4096 bins of 586 Hz


HOPS = (-400e3, -100e3, 250e3, 500e3)  # Hz from the centre, half a second each


def receiver(seconds, seed=1):
    """Pieces of complex64 samples: a carrier hopping between HOPS, in noise."""
    rng = numpy.random.default_rng(seed)
    total = int(seconds * RATE)
    for start in range(0, total, PIECE):
        n = start + numpy.arange(min(PIECE, total - start))
        offsets = numpy.take(HOPS, (n // int(RATE / 2)) % len(HOPS))
        noise = rng.standard_normal(n.size) + 1j * rng.standard_normal(n.size)
        yield (0.1 * numpy.exp(2j * numpy.pi * offsets * n / RATE) + 0.003 * noise).astype(numpy.complex64)


def channels(levels, centre, bin_width, above=30.0):
    """The frequencies (MHz) of the runs of bins at least `above` dB over the median."""
    loud = numpy.flatnonzero(levels > numpy.median(levels) + above)
    runs = numpy.split(loud, numpy.flatnonzero(numpy.diff(loud) > 1) + 1) if loud.size else []
    return ["%.3f" % ((centre + (run.mean() - levels.size // 2) * bin_width) / 1e6) for run in runs]


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    with tarnscope.Stream(numpy.complex64, RATE, power=POWER, seconds=0.25, centre=CENTRE) as stream:
        reported = 0
        for piece in receiver(seconds):
            stream.push(piece)
            now = stream.spectrum()
            if now.samples >= reported + RATE / 4:
                reported = now.samples
                print("%5.2f s: now on %s MHz (%d frames averaged); the hold has seen %s MHz"
                      % (now.samples / RATE, ", ".join(channels(now.levels, now.centre, now.bin_width)),
                         now.frames_averaged, ", ".join(channels(now.max_hold, now.centre, now.bin_width))))


if __name__ == "__main__":
    main()
