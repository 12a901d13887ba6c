#pragma once

#include <QList>
#include <QObject>
#include <QPair>

#include "tarnscope.h"

// The detected signals of one view: its own copy of the records, the interval
// each one occupies (its rect area) and the selected one.
class TarnSignalResults : public QObject
{
    Q_OBJECT
public:
    using RectArea = QPair<double, double>; // (low, high)

    explicit TarnSignalResults(QObject *parent);
    ~TarnSignalResults() override;

    // Copies count records (a negative count or a null array counts as none),
    // rebuilds the rect areas, clears the selection, emits sig_RectAreaChanged().
    void SetResults(const TarnSignalRecord *records, int count);
    // Selects the first rect area containing frequency (bounds inclusive) or
    // none; emits sig_selectIndex() and then sig_RectAreaChanged().
    void SelectByFrequency(double frequency);

    QList<RectArea> RectAreas() const { return rectAreas; }
    int CurrentIndex() const { return currentIndex; }
    int RecordCount() const { return recordCount; }

Q_SIGNALS:
    void sig_RectAreaChanged();
    void sig_selectIndex(int);

private Q_SLOTS:
    void SelectChanged(int idx);

private:
    void UpdateRectAreas();

    TarnSignalRecord *records = nullptr;
    int recordCount = 0;
    int currentIndex = -1;
    QList<RectArea> rectAreas;
};
