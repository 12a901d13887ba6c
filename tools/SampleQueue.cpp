/*
 * A mutex-guarded queue whose two sides share one condition variable: put and end wake a blocked
 * take, and take wakes a put that waits for room. Bytes that put refuses are counted and travel
 * with the next piece queued, so the consumer learns where the gap lies.
 */
#include "tools/SampleQueue.h"

bool SampleQueue::put(const QByteArray &piece, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue takes even a piece larger than the capacity, else a waiting put could never
    // finish.
    const auto room = [&] { return m_ended || m_entries.empty() || m_bytes + piece.size() <= m_capacity; };
    if (wait)
        m_changed.wait(lock, room);
    if (!room()) {
        m_dropped += piece.size();
        return false;
    }
    m_entries.push_back({piece, m_dropped});
    m_dropped = 0;
    m_bytes += piece.size();
    m_changed.notify_all();
    return true;
}

void SampleQueue::end()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    // Bytes dropped after the last piece still get their report.
    if (m_dropped > 0) {
        m_entries.push_back({QByteArray(), m_dropped});
        m_dropped = 0;
    }
    m_changed.notify_all();
}

bool SampleQueue::take(QByteArray &piece, int64_t &droppedBefore)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ended || !m_entries.empty(); });
    if (m_entries.empty())
        return false;
    piece = m_entries.front().piece;
    droppedBefore = m_entries.front().droppedBefore;
    m_entries.pop_front();
    m_bytes -= piece.size();
    m_changed.notify_all();
    return true;
}
