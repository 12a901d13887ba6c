/* A host built against an installed Tarnscope: computes the spectrum of a
 * recording, detects its signals and checks them against the bands it was
 * generated with. Usage: consumer FILE RATE CENTRE OFFSET:WIDTH...  */
#include <tarnscope.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: consumer FILE RATE CENTRE OFFSET:WIDTH...\n");
        return 2;
    }
    const double rate = atof(argv[2]);
    const int power = 12, n = 1 << power;
    float *spectrum = CalcFFT(argv[1], true, power, 100);
    if (!spectrum) {
        fprintf(stderr, "CalcFFT returned NULL for %s\n", argv[1]);
        return 1;
    }
    TarnSignalRecord records[(4096 - 100) / 202];
    int32_t count = -1;
    SignalDetecting(spectrum, n, rate / n, 6.0, records, &count);
    freeBuffer(spectrum);

    const int bands = argc - 4;
    if (count != bands) {
        fprintf(stderr, "expected %d signals, found %d\n", bands, (int)count);
        return 1;
    }
    for (int i = 0; i < bands; ++i) {
        double offset = 0, width = 0;
        if (sscanf(argv[4 + i], "%lf:%lf", &offset, &width) != 2)
            return 2;
        /* Records count from the spectrum's first value, which is -rate/2. */
        const double low = records[i].centre - records[i].bandwidth / 2 - rate / 2;
        const double high = records[i].centre + records[i].bandwidth / 2 - rate / 2;
        if (low < offset - width / 2 || high > offset + width / 2) {
            fprintf(stderr, "signal %d [%.0f, %.0f] Hz lies outside band %s\n", i, low, high, argv[4 + i]);
            return 1;
        }
        printf("signal %d: %.0f .. %.0f Hz, %.1f dB\n", i, low, high, records[i].level);
    }
    return 0;
}
