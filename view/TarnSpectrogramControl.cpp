/*
 * Wires one spectrogram plot to a frequency axis and a time axis through shared range models, and
 * lays the three out. Frequencies come from the control's own model or from a linked one, and
 * BindFrequency points axis and plot at the same model whenever that changes. A source sets the
 * model ranges and later supplies the duration and span against which annotations are turned into
 * boxes. Those boxes also depend on the origin, so source and start frequency belong before the
 * annotations.
 */
#include "view/TarnSpectrogramControl.h"

#include <cmath>

#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnSpectrogramSource.h"
#include "view/TarnSpectrogramView.h"
#include "view/TarnTimeAxis.h"

namespace {

// Ranges before the first source: 100 Hz and 1 s.
constexpr double kInitialFrequencyMax = 100.0;
// The time model counts microseconds, whereas sources report seconds.
constexpr double kInitialTimeMax = TarnTimeAxis::kMicrosecondsPerSecond;
constexpr int kFrequencyAxisHeight = 19;
constexpr int kTimeAxisGap = 7;

} // namespace

TarnSpectrogramControl::TarnSpectrogramControl(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("background-color: rgb(15, 18, 23)");

    // The models and widgets are children of this control, so Qt deletes them with it.
    ownFrequency = new TarnAxisData(this);
    timeData = new TarnAxisData(this);
    ownFrequency->SetRange(0.0, kInitialFrequencyMax);
    timeData->SetRange(0.0, kInitialTimeMax);

    frequencyAxis = new TarnBottomAxis(this);
    timeAxis = new TarnTimeAxis(this);
    view = new TarnSpectrogramView(this);
    timeAxis->SetAxisData(timeData);
    view->SetTimeAxisData(timeData);
    // Comes last because binding uses both the frequency axis and the view.
    BindFrequency(ownFrequency);
}

TarnSpectrogramControl::~TarnSpectrogramControl() = default;

void TarnSpectrogramControl::BindFrequency(TarnAxisData *data)
{
    // The axis connects on every binding, so the old model's link goes first.
    if (boundFrequency)
        disconnect(boundFrequency, nullptr, frequencyAxis, nullptr);
    boundFrequency = data;
    frequencyAxis->SetAxisData(data);
    view->SetFrequencyAxisData(data);
    frequencyAxis->UpView();
}

void TarnSpectrogramControl::LinkFrequencyAxis(TarnAxisData *shared)
{
    // The previous model may outlive the link; without this, its later destruction would reset a
    // newer binding. Linking the same model again also ends up with a single connection.
    if (linkedFrequency)
        disconnect(linkedFrequency, SIGNAL(destroyed()), this, SLOT(sts_LinkedAxisDestroyed()));
    linkedFrequency = shared;
    if (shared)
        connect(shared, SIGNAL(destroyed()), this, SLOT(sts_LinkedAxisDestroyed()));
    BindFrequency(shared ? shared : ownFrequency);
}

void TarnSpectrogramControl::sts_LinkedAxisDestroyed()
{
    // The dying model must not be touched again: forget it before rebinding.
    boundFrequency = nullptr;
    // QObject emits destroyed() from its base destructor, when the derived part is already gone.
    // With boundFrequency null, BindFrequency skips its disconnect from that object.
    linkedFrequency = nullptr;
    BindFrequency(ownFrequency);
}

TarnAxisData *TarnSpectrogramControl::FrequencyAxisData() const
{
    return boundFrequency;
}

// The event is not used, so other methods call this with null to lay out again after the time axis
// may have changed width.
void TarnSpectrogramControl::resizeEvent(QResizeEvent *)
{
    const int w = width();
    const int h = height();
    // With the plain time axis and a control 800 pixels wide, the plot gets 727 pixels, from 6 up
    // to 733, and the time axis starts at 740.
    const int plotWidth = w - PlotRightInset() - kMarginLeft;
    const int plotHeight = h - kBottomInset;
    view->setGeometry(kMarginLeft, 0, plotWidth, plotHeight);
    // As under the spectrum view: one pixel wider than the plot.
    frequencyAxis->setGeometry(kMarginLeft, h - kBottomInset, plotWidth + 1, kFrequencyAxisHeight);
    timeAxis->setGeometry(w - PlotRightInset() + kTimeAxisGap, 0, timeAxis->width(), plotHeight);
}

int TarnSpectrogramControl::PlotRightInset() const
{
    // kRightInset with the plain time axis; wider with its extension.
    return kRightInset - TarnTimeAxis::kWidth + timeAxis->width();
}

void TarnSpectrogramControl::SetExtended(bool on, std::optional<double> start)
{
    extended = on;
    // Stored before Origin() is called below, which prefers it to the start frequency. Switching
    // the extension off discards it.
    signedStart = on ? start : std::nullopt;
    frequencyAxis->SetRoundTicks(on);
    frequencyAxis->SetSignedStart(signedStart);
    timeAxis->SetExtended(on);
    view->SetExtended(on, Origin());
    resizeEvent(nullptr);
}

double TarnSpectrogramControl::Origin() const
{
    return signedStart ? *signedStart : static_cast<double>(startFrequency);
}

void TarnSpectrogramControl::SetSource(std::shared_ptr<const TarnSpectrogramSource> newSource)
{
    // A null source gives a duration and span of 0, which fail the tests below, so the models keep
    // their previous ranges.
    source = std::move(newSource);
    const double duration = source ? source->Duration() : 0.0;
    const double span = source ? source->Span() : 0.0;
    // SetRange is silent: the widgets are told below.
    if (std::isfinite(duration) && duration > 0.0)
        timeData->SetRange(0.0, duration * TarnTimeAxis::kMicrosecondsPerSecond);
    // A linked model belongs to another view, so its range is left alone.
    if (!linkedFrequency && std::isfinite(span) && span > 0.0)
        ownFrequency->SetRange(0.0, span);
    view->SetSource(source);
    timeAxis->UpView();
    frequencyAxis->UpView();
    view->UpView();
}

void TarnSpectrogramControl::SetStartFrequency(quint64 start)
{
    startFrequency = start;
    frequencyAxis->SetStartFrequency(start);
    frequencyAxis->UpView();
    view->SetStartFrequency(start);
    // The origin follows the new start frequency unless a signed start overrides it, so it is
    // passed on again.
    view->SetExtended(extended, Origin());
}

void TarnSpectrogramControl::SetStartTime(const QDateTime &utc)
{
    timeAxis->SetStartTime(utc);
    view->SetStartTime(utc);
    // The time axis may have changed its width.
    resizeEvent(nullptr);
}

// Uses the source and origin in force at the time of the call; a later change of either does not
// recompute boxes already handed to the view. Without a source the duration and span are 0, which
// ToBox refuses, so the list comes back empty.
QVector<TarnSpectrogramBox> TarnSpectrogramControl::BoxesOf(const QVector<TarnSpectrogramAnnotation> &list,
                                                            double sampleRate) const
{
    QVector<TarnSpectrogramBox> boxes;
    const double duration = source ? source->Duration() : 0.0;
    const double span = source ? source->Span() : 0.0;
    for (const TarnSpectrogramAnnotation &a : list) {
        TarnSpectrogramBox box;
        // The recording's length in samples is derived from its duration: 2 s at 1 MHz gives
        // 2,000,000.
        if (a.ToBox(sampleRate, duration * sampleRate, Origin(), span, box))
            boxes.append(box);
    }
    return boxes;
}

int TarnSpectrogramControl::SetAnnotations(const QVector<TarnSpectrogramAnnotation> &list, double sampleRate)
{
    const QVector<TarnSpectrogramBox> boxes = BoxesOf(list, sampleRate);
    view->SetAnnotations(boxes);
    // Can be smaller than the list, as refused annotations are dropped.
    return boxes.size();
}

int TarnSpectrogramControl::SetBursts(const QVector<TarnSpectrogramAnnotation> &list, double sampleRate)
{
    const QVector<TarnSpectrogramBox> boxes = BoxesOf(list, sampleRate);
    view->SetBursts(boxes);
    return boxes.size();
}

void TarnSpectrogramControl::SetSignals(const TarnSignalRecord *records, int count)
{
    QVector<QPair<double, double>> bands;
    for (int i = 0; records != nullptr && i < count; ++i) {
        // The interval the spectrum view gives a signal.
        const double low = records[i].centre - records[i].bandwidth * 0.5;
        // A centre of 1000 Hz and a bandwidth of 200 Hz give the band 900 to 1100 Hz.
        bands.append({low, low + records[i].bandwidth});
    }
    // An empty list is passed on as well, replacing the earlier bands.
    view->SetSignals(bands);
}

void TarnSpectrogramControl::SetBursts(const QVector<TarnSpectrogramBox> &boxes)
{
    // These boxes are already in seconds and Hz from the start frequency, so they skip the
    // conversion and clipping that annotations go through.
    view->SetBursts(boxes);
}
