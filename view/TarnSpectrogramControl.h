#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "tarnscope.h"
#include "view/TarnSpectrogramAnnotation.h"
#include "view/TarnSpectrogramBox.h"

class TarnAxisData;
class TarnBottomAxis;
class TarnSpectrogramSource;
class TarnSpectrogramView;
class TarnTimeAxis;

// One spectrogram view: the frequency and time models, the frequency axis
// below (labelled as the spectrum view's), the time axis on the right and the
// plot, wired and laid out. The frequency model can be one that a spectrum
// view shows, so that zooming either zooms both.
class TarnSpectrogramControl : public QWidget
{
    Q_OBJECT
public:
    // Layout in pixels: the plot spans [kMarginLeft, width - kRightInset)
    // across and [0, height - kBottomInset) down.
    static constexpr int kMarginLeft = 6;
    static constexpr int kRightInset = 67;
    static constexpr int kBottomInset = 27;

    explicit TarnSpectrogramControl(QWidget *parent = nullptr);
    ~TarnSpectrogramControl() override;

    // The time range becomes the source's duration, the frequency range its
    // span (unless the frequency model is a linked one, whose owner sets it);
    // both are shown whole.
    void SetSource(std::shared_ptr<const TarnSpectrogramSource> source);
    void SetStartFrequency(quint64 start);
    // UTC labels from this date-time on (for example SigMF's core:datetime);
    // an invalid one returns to seconds from the start.
    void SetStartTime(const QDateTime &utc);

    // Shows the frequencies of another model (a spectrum view's AxisDataX)
    // and edits them; null, or that model's destruction, returns to the
    // control's own model.
    void LinkFrequencyAxis(TarnAxisData *shared);

    // Extension mode (TarnSetViewOptions): round frequency ticks, the
    // readout's frequency in the axis's unit, UTC labels with hours (the
    // time axis wider for them). signedStart, only with it, replaces the
    // start frequency: the signed Hz of the lowest frequency. Off: as before.
    void SetExtended(bool on, std::optional<double> signedStart);
    bool IsExtended() const { return extended; }
    // Absolute Hz of the frequency model's 0.
    double Origin() const;
    // Pixels from the control's right edge to its plot's: kRightInset, more
    // with the extension's UTC labels.
    int PlotRightInset() const;

    // Annotations of a recording at sampleRate; those that cannot be drawn
    // are skipped (see TarnSpectrogramAnnotation::ToBox). Returns how many
    // are shown.
    int SetAnnotations(const QVector<TarnSpectrogramAnnotation> &list, double sampleRate);
    // Detected signals as the spectrum view takes them (centre and bandwidth
    // in Hz from the start frequency); a negative count or null counts as none.
    void SetSignals(const TarnSignalRecord *records, int count);
    void SetBursts(const QVector<TarnSpectrogramBox> &boxes);
    // As SetAnnotations, drawn as burst outlines. Returns how many are shown.
    int SetBursts(const QVector<TarnSpectrogramAnnotation> &list, double sampleRate);

    TarnAxisData *FrequencyAxisData() const;
    TarnAxisData *OwnFrequencyAxisData() const { return ownFrequency; }
    TarnAxisData *TimeAxisData() const { return timeData; }
    TarnBottomAxis *FrequencyAxis() const { return frequencyAxis; }
    TarnTimeAxis *TimeAxis() const { return timeAxis; }
    TarnSpectrogramView *View() const { return view; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The boxes of those annotations that can be drawn over the source.
    QVector<TarnSpectrogramBox> BoxesOf(const QVector<TarnSpectrogramAnnotation> &list, double sampleRate) const;

private Q_SLOTS:
    void sts_LinkedAxisDestroyed();

private:
    void BindFrequency(TarnAxisData *data);

    TarnAxisData *ownFrequency = nullptr;
    QPointer<TarnAxisData> linkedFrequency;
    TarnAxisData *boundFrequency = nullptr;
    TarnAxisData *timeData = nullptr;
    TarnBottomAxis *frequencyAxis = nullptr;
    TarnTimeAxis *timeAxis = nullptr;
    TarnSpectrogramView *view = nullptr;
    std::shared_ptr<const TarnSpectrogramSource> source;
    quint64 startFrequency = 0;
    bool extended = false;
    std::optional<double> signedStart;
};
