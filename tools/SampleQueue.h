#ifndef TARN_TOOLS_SAMPLEQUEUE_H
#define TARN_TOOLS_SAMPLEQUEUE_H

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// Pieces of a stream on their way from the thread that reads them to the one
// that analyses them, at most a fixed number of bytes. A live source cannot
// wait: a piece that finds the queue full is dropped and counted; a file can,
// and its reader waits for room instead.
class SampleQueue
{
public:
    explicit SampleQueue(int64_t capacityBytes) : m_capacity(capacityBytes) {}

    // Adds piece; with wait, blocks until there is room (or the queue ended).
    // Returns false when the piece was dropped.
    bool put(const QByteArray &piece, bool wait);
    // No more pieces come.
    void end();
    // The next piece (and the bytes dropped before it since the last take);
    // false once the queue ended and is empty.
    bool take(QByteArray &piece, int64_t &droppedBefore);

private:
    struct Entry {
        QByteArray piece;
        int64_t droppedBefore = 0;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries;
    int64_t m_bytes = 0;
    int64_t m_dropped = 0;  // since the last piece queued
    const int64_t m_capacity;
    bool m_ended = false;
};

#endif
