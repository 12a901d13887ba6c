"""Shared helpers of the binding's tests: the C reference program, sample files, comparisons."""

import array
import math
import os
import random
import struct
import subprocess
import sys


def reference_program():
    path = os.environ.get("TARNSCOPE_REFERENCE")
    if not path:
        raise RuntimeError("TARNSCOPE_REFERENCE must name the tarn_python_reference program "
                           "(CTest sets it)")
    return path


def _floats(data):
    values = array.array("f")
    values.frombytes(data)
    if sys.byteorder != "little":
        values.byteswap()
    return values.tolist()


def reference_calc(path, is_complex, power, frames):
    """CalcFFT called from C: the list of floats, or None for a null result."""
    out = subprocess.run([reference_program(), "calc", os.fsdecode(path), "1" if is_complex else "0",
                          str(power), str(frames)], check=True, stdout=subprocess.PIPE).stdout
    (count,) = struct.unpack("<i", out[:4])
    if count < 0:
        return None
    return _floats(out[4:4 + 4 * count])


def reference_spectrum(path, datatype, power, channels=1, channel=0, header_bytes=0, start=0, frames=-1,
                       hold=False):
    """TarnCalcSpectrum of a file called from C: (status code, frames averaged, levels,
    max hold, min hold), the lists None where the library gave none."""
    out = subprocess.run([reference_program(), "spectrum", os.fsdecode(path), datatype, str(power), str(channels),
                          str(channel), str(header_bytes), str(start), str(frames), "1" if hold else "0"],
                         check=True, stdout=subprocess.PIPE).stdout
    code, count, averaged = struct.unpack("<iiq", out[:16])
    arrays = [_floats(out[16 + 4 * count * k:16 + 4 * count * (k + 1)]) if len(out) > 16 + 4 * count * k else None
              for k in range(3)]
    return code, averaged, arrays[0], arrays[1], arrays[2]


def reference_detect(values, bin_width, threshold):
    """SignalDetecting called from C on values (rounded to float32):
    (smoothed list, [(centre, bandwidth, level)])."""
    data = array.array("f", values)
    out = subprocess.run([reference_program(), "detect", str(len(data)), repr(float(bin_width)),
                          repr(float(threshold))], input=data.tobytes(), check=True,
                         stdout=subprocess.PIPE).stdout
    size = 4 * len(data)
    (written,) = struct.unpack("<i", out[size:size + 4])
    records = [struct.unpack("<3d", out[size + 4 + 24 * k:size + 28 + 24 * k]) for k in range(written)]
    return _floats(out[:size]), records


def write_int16(path, samples):
    with open(path, "wb") as stream:
        stream.write(struct.pack("<%dh" % len(samples), *samples))


def noisy_tones(count, seed, tones=((0.05, 3000.0), (0.21, 800.0)), noise=40.0):
    """count int16 values: Gaussian noise plus sine tones (cycles per value, amplitude)."""
    rng = random.Random(seed)
    values = []
    for n in range(count):
        x = rng.gauss(0.0, noise) + sum(a * math.sin(2 * math.pi * f * n) for f, a in tones)
        values.append(max(-32768, min(32767, int(round(x)))))
    return values


def stepped_spectrum(count, floor, bands):
    """A spectrum at floor dB with (first, last, level) bands, as Python floats."""
    values = [floor] * count
    for first, last, level in bands:
        values[first:last + 1] = [level] * (last + 1 - first)
    return values


def first_difference(actual, expected):
    """None when both sequences are equal value for value (NaN equal to NaN), else a message."""
    actual, expected = list(actual), list(expected)
    if len(actual) != len(expected):
        return "expected %d values, got %d" % (len(expected), len(actual))
    for k, (a, e) in enumerate(zip(actual, expected)):
        if not (a == e or (math.isnan(a) and math.isnan(e))):
            return "value %d: expected %r (C), got %r" % (k, e, a)
    return None
