#include "view/TarnSpectrogramTileCache.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QThread>

#include "view/TarnSpectrogramSource.h"

// What a computation needs to reach its cache, or to learn that it is gone:
// the cache clears owner under the mutex before it dies, and a computation
// posts its answer under the same mutex only while owner is set.
struct TarnSpectrogramTileCache::Guard
{
    QMutex mutex;
    TarnSpectrogramTileCache *owner = nullptr;
};

namespace {

class TileTask : public QRunnable
{
public:
    using Levels = std::shared_ptr<std::vector<float>>;
    using Deliver = void (*)(TarnSpectrogramTileCache *, quint64, TarnSpectrogramTileKey, Levels, bool);

    TileTask(std::shared_ptr<const TarnSpectrogramSource> src, std::shared_ptr<void> guardHolder, QMutex *mutex,
             TarnSpectrogramTileCache *const *owner, std::shared_ptr<std::atomic<bool>> flag,
             TarnSpectrogramRequest req, TarnSpectrogramTileKey k, quint64 t, Deliver d)
        : source(std::move(src)), holder(std::move(guardHolder)), guardMutex(mutex), guardOwner(owner),
          cancelled(std::move(flag)), request(req), key(k), ticket(t), deliver(d)
    {
    }

    void run() override
    {
        if (cancelled->load())
            return;
        Levels levels;
        bool ok = false;
        // Nothing may escape into the pool's thread.
        try {
            levels = std::make_shared<std::vector<float>>(static_cast<size_t>(request.rows)
                                                          * static_cast<size_t>(request.columns));
            ok = source->Compute(request, levels->data(), *cancelled);
        } catch (...) {
            ok = false;
        }
        if (cancelled->load())
            return;
        QMutexLocker lock(guardMutex);
        TarnSpectrogramTileCache *owner = *guardOwner;
        if (owner == nullptr)
            return;
        deliver(owner, ticket, key, ok ? std::move(levels) : Levels(), ok);
    }

private:
    std::shared_ptr<const TarnSpectrogramSource> source;
    std::shared_ptr<void> holder;
    QMutex *guardMutex;
    TarnSpectrogramTileCache *const *guardOwner;
    std::shared_ptr<std::atomic<bool>> cancelled;
    TarnSpectrogramRequest request;
    TarnSpectrogramTileKey key;
    quint64 ticket;
    Deliver deliver;
};

} // namespace

TarnSpectrogramTileCache::TarnSpectrogramTileCache(QObject *parent)
    : QObject(parent), guard(std::make_shared<Guard>())
{
    guard->owner = this;
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
}

TarnSpectrogramTileCache::~TarnSpectrogramTileCache()
{
    {
        QMutexLocker lock(&guard->mutex);
        guard->owner = nullptr;
    }
    CancelAll();
    pool.clear();
    pool.waitForDone();
    // Answers already posted die with this object's posted events.
}

void TarnSpectrogramTileCache::CancelAll()
{
    for (const Pending &p : qAsConst(pending))
        p.cancelled->store(true);
    pending.clear();
}

void TarnSpectrogramTileCache::SetSource(std::shared_ptr<const TarnSpectrogramSource> newSource)
{
    CancelAll();
    tiles.clear();
    failed.clear();
    memoryBytes = 0;
    frameBytes = 0;
    source = std::move(newSource);
    grid = source ? TarnSpectrogramTileGrid(source->RowCount(), source->BinCount(), source->Duration(), source->Span())
                  : TarnSpectrogramTileGrid();
}

void TarnSpectrogramTileCache::SetCapBytes(qint64 bytes)
{
    capBytes = qMax<qint64>(bytes, 0);
    // The frame on screen keeps its pixels; its tiles may go as well.
    BeginFrame();
    MakeRoom(0);
}

void TarnSpectrogramTileCache::BeginFrame()
{
    ++frame;
    frameBytes = 0;
}

TarnSpectrogramTile *TarnSpectrogramTileCache::Use(const TarnSpectrogramTileKey &key)
{
    auto it = tiles.find(key);
    if (it == tiles.end())
        return nullptr;
    if (it->lastUsed != frame) {
        it->lastUsed = frame;
        frameBytes += grid.TileBytes();
    }
    return &*it;
}

const TarnSpectrogramTile *TarnSpectrogramTileCache::Find(const TarnSpectrogramTileKey &key) const
{
    auto it = tiles.constFind(key);
    return it == tiles.constEnd() ? nullptr : &*it;
}

bool TarnSpectrogramTileCache::Request(const TarnSpectrogramTileKey &key)
{
    if (!source || !grid.Contains(key))
        return false;
    if (tiles.contains(key) || pending.contains(key))
        return true;
    // A source that failed once is not asked again for the same tile.
    if (failed.contains(key))
        return false;
    // The first tile is always allowed, so that a tiny cap still shows something.
    const qint64 tileBytes = grid.TileBytes();
    const qint64 needed = frameBytes + (pending.size() + 1) * tileBytes;
    if (needed > capBytes && !(tiles.isEmpty() && pending.isEmpty()))
        return false;

    Pending p;
    p.ticket = nextTicket++;
    p.cancelled = std::make_shared<std::atomic<bool>>(false);
    pending.insert(key, p);
    TileTask::Deliver deliver = [](TarnSpectrogramTileCache *owner, quint64 ticket, TarnSpectrogramTileKey k,
                                   TileTask::Levels levels, bool ok) {
        // Queued: runs on the cache's thread, and not at all once it is gone
        // (the discarded call frees the levels).
        QMetaObject::invokeMethod(
            owner, [owner, ticket, k, levels, ok] { owner->Accept(ticket, k, levels, ok); }, Qt::QueuedConnection);
    };
    pool.start(new TileTask(source, guard, &guard->mutex, &guard->owner, p.cancelled, grid.Request(key), key,
                            p.ticket, deliver));
    return true;
}

void TarnSpectrogramTileCache::CancelExcept(const QSet<TarnSpectrogramTileKey> &wanted)
{
    for (auto it = pending.begin(); it != pending.end();) {
        if (wanted.contains(it.key())) {
            ++it;
        } else {
            it->cancelled->store(true);
            it = pending.erase(it);
        }
    }
}

bool TarnSpectrogramTileCache::WaitForDone(int msecs)
{
    return pool.waitForDone(msecs);
}

void TarnSpectrogramTileCache::Accept(quint64 ticket, const TarnSpectrogramTileKey &key,
                                      const std::shared_ptr<std::vector<float>> &owned, bool ok)
{
    auto it = pending.find(key);
    // A cancelled or superseded computation: its slot went to nobody or to a newer one.
    if (it == pending.end() || it->ticket != ticket)
        return;
    pending.erase(it);
    if (!ok || !owned) {
        failed.insert(key);
        return;
    }
    const qint64 tileBytes = grid.TileBytes();
    MakeRoom(tileBytes);
    if (memoryBytes + tileBytes > capBytes && !tiles.isEmpty())
        return;
    TarnSpectrogramTile tile;
    tile.rows = grid.TileRows();
    tile.columns = grid.TileColumns();
    tile.levels = std::move(*owned);
    tiles.insert(key, std::move(tile));
    memoryBytes += tileBytes;
    Q_EMIT sig_TileArrived();
}

void TarnSpectrogramTileCache::MakeRoom(qint64 extra)
{
    const qint64 tileBytes = grid.TileBytes();
    while (memoryBytes + extra > capBytes && !tiles.isEmpty()) {
        auto oldest = tiles.end();
        for (auto it = tiles.begin(); it != tiles.end(); ++it) {
            if (it->lastUsed != frame && (oldest == tiles.end() || it->lastUsed < oldest->lastUsed))
                oldest = it;
        }
        if (oldest == tiles.end())
            return;
        tiles.erase(oldest);
        memoryBytes -= tileBytes;
    }
}
