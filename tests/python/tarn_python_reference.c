/* Calls the library's C interface directly, so the Python tests can compare the
 * binding's results with it value for value. Results go to stdout in native
 * binary form:
 *   calc PATH COMPLEX POWER FRAMES    int32 n (-1 for NULL), then n floats
 *   detect COUNT BINWIDTH THRESHOLD   reads COUNT floats from stdin; writes the
 *                                     COUNT smoothed floats, int32 records, then
 *                                     3 doubles per record
 *   spectrum PATH DATATYPE POWER CHANNELS CHANNEL HEADER START FRAMES HOLD
 *                                     TarnCalcSpectrum of the file: int32 status
 *                                     code, int32 n, int64 frames averaged, then
 *                                     n floats of levels (and of max, min hold) */
#include "tarnscope.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void)
{
    fputs("usage: tarn_python_reference calc PATH COMPLEX POWER FRAMES\n"
          "       tarn_python_reference detect COUNT BINWIDTH THRESHOLD < floats\n"
          "       tarn_python_reference spectrum PATH DATATYPE POWER CHANNELS CHANNEL HEADER START FRAMES HOLD\n",
          stderr);
    return 2;
}

static int writeAll(const void *data, size_t size, size_t count)
{
    return fwrite(data, size, count, stdout) == count ? 0 : 1;
}

static int calc(char **argv)
{
    const bool isComplex = atoi(argv[3]) != 0;
    const int32_t power = (int32_t)atoi(argv[4]);
    const int32_t frames = (int32_t)atoi(argv[5]);
    float *spectrum = CalcFFT(argv[2], isComplex, power, frames);
    int32_t n = -1;
    if (spectrum != NULL)
        n = isComplex ? (int32_t)1 << power : (int32_t)1 << (power - 1);
    int failed = writeAll(&n, sizeof n, 1);
    if (spectrum != NULL)
        failed |= writeAll(spectrum, sizeof *spectrum, (size_t)n);
    freeBuffer(spectrum);
    return failed;
}

static int detect(char **argv)
{
    const int32_t count = (int32_t)atoi(argv[2]);
    const double binWidth = strtod(argv[3], NULL);
    const double threshold = strtod(argv[4], NULL);
    const int32_t capacity = count > 100 ? (count - 100) / 202 : 0;
    float *spectrum = malloc(sizeof(float) * (size_t)(count > 0 ? count : 1));
    TarnSignalRecord *records = malloc(sizeof(TarnSignalRecord) * (size_t)(capacity > 0 ? capacity : 1));
    if (spectrum == NULL || records == NULL
        || fread(spectrum, sizeof *spectrum, (size_t)count, stdin) != (size_t)count) {
        free(spectrum);
        free(records);
        return 1;
    }
    int32_t written = -1;
    SignalDetecting(spectrum, count, binWidth, threshold, records, &written);
    int failed = writeAll(spectrum, sizeof *spectrum, (size_t)count);
    failed |= writeAll(&written, sizeof written, 1);
    for (int32_t k = 0; k < written && k < capacity; ++k)
        failed |= writeAll(&records[k], sizeof records[k], 1);
    free(spectrum);
    free(records);
    return failed;
}

static int calcSpectrum(char **argv)
{
    TarnSpectrumRequest request;
    memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.fileName = argv[2];
    request.datatype = argv[3];
    request.power = (int32_t)atoi(argv[4]);
    request.channelCount = (int32_t)atoi(argv[5]);
    request.channel = (int32_t)atoi(argv[6]);
    request.headerBytes = strtoull(argv[7], NULL, 10);
    request.startSample = strtoll(argv[8], NULL, 10);
    request.frameCount = strtoll(argv[9], NULL, 10);
    request.flags = atoi(argv[10]) != 0 ? TARN_SPECTRUM_HOLD : 0u;
    TarnSpectrumResult result;
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    const TarnStatus status = TarnCalcSpectrum(&request, &result);
    int failed = writeAll(&status.code, sizeof status.code, 1);
    failed |= writeAll(&result.count, sizeof result.count, 1);
    failed |= writeAll(&result.framesAveraged, sizeof result.framesAveraged, 1);
    const float *arrays[] = {result.levels, result.maxHold, result.minHold};
    for (int k = 0; k < 3; ++k)
        if (arrays[k] != NULL)
            failed |= writeAll(arrays[k], sizeof(float), (size_t)result.count);
    freeBuffer(result.levels);
    freeBuffer(result.maxHold);
    freeBuffer(result.minHold);
    return failed;
}

int main(int argc, char **argv)
{
    if (argc == 11 && strcmp(argv[1], "spectrum") == 0)
        return calcSpectrum(argv);
    if (argc == 6 && strcmp(argv[1], "calc") == 0)
        return calc(argv);
    if (argc == 5 && strcmp(argv[1], "detect") == 0)
        return detect(argv);
    return usage();
}
