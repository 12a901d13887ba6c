#pragma once

#include <QString>

struct TarnSpectrogramBox;

// A SigMF-like annotation as read from metadata: sample start and count and
// the band edges in absolute Hz. A field that the metadata lacks is NaN.
struct TarnSpectrogramAnnotation
{
    double sampleStart;
    double sampleCount;
    double lowerEdge;
    double upperEdge;
    QString label;

    TarnSpectrogramAnnotation();

    // The box this annotation covers in a recording of totalSamples samples
    // at sampleRate, whose band is [startFrequency, startFrequency + span].
    // A missing count reaches the end of the recording, missing edges (both)
    // the whole band; the box is clipped to recording and band. False, with
    // box untouched, for what cannot be drawn: no or a negative start, a start
    // at or beyond the end, a negative count, one edge without the other,
    // edges reversed, values that are not finite, a box wholly outside the
    // band, or a rate, length or span that is not positive and finite.
    bool ToBox(double sampleRate, double totalSamples, double startFrequency, double span,
               TarnSpectrogramBox &box) const;
};
