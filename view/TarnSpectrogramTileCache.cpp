#include "view/TarnSpectrogramTileCache.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <QMetaObject>

#include "view/TarnSpectrogramSource.h"

TarnSpectrogramTileCache::TarnSpectrogramTileCache(QObject *parent) : QObject(parent) {}

TarnSpectrogramTileCache::~TarnSpectrogramTileCache()
{
    // Running computations see their flags and return early; queued ones never start.
    CancelAll();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        jobs.clear();
    }
    jobReady.notify_all();
    for (std::thread &worker : workers)
        worker.join();
    // A drain already posted dies with this object's posted events.
}

void TarnSpectrogramTileCache::CancelAll()
{
    for (const Pending &p : qAsConst(pending))
        p.cancelled->store(true);
    pending.clear();
    std::lock_guard<std::mutex> lock(mutex);
    jobs.clear();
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

    Job job;
    job.ticket = nextTicket++;
    job.key = key;
    job.request = grid.Request(key);
    job.source = source;
    job.cancelled = std::make_shared<std::atomic<bool>>(false);
    Pending p{job.ticket, job.cancelled};
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (idleWorkers == 0 && workers.size() < static_cast<size_t>(kMaxWorkers)) {
            try {
                workers.emplace_back([this] { WorkerLoop(); });
            } catch (const std::system_error &) {
                // No thread to be had: the ones there are take the job, or nobody does.
                if (workers.empty())
                    return false;
            }
        }
        jobs.push_back(std::move(job));
    }
    pending.insert(key, p);
    jobReady.notify_one();
    return true;
}

void TarnSpectrogramTileCache::WorkerLoop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++idleWorkers;
            jobReady.wait(lock, [this] { return stopping || !jobs.empty(); });
            --idleWorkers;
            if (stopping)
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
            ++running;
        }
        Answer answer;
        answer.ticket = job.ticket;
        answer.key = job.key;
        if (!job.cancelled->load()) {
            // Nothing may escape into the worker's thread.
            try {
                answer.levels.resize(static_cast<size_t>(job.request.rows) * static_cast<size_t>(job.request.columns));
                answer.ok = job.source->Compute(job.request, answer.levels.data(), *job.cancelled);
            } catch (...) {
                answer.ok = false;
            }
        }
        job.source.reset();
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        if (!job.cancelled->load() && !stopping) {
            answers.push_back(std::move(answer));
            // Queued: runs on the cache's thread, and not at all once it is
            // gone (the cache joins its workers first, so it is alive here).
            // Posted under the lock, so that WaitForDone() returns only once
            // every answer is on its way; the GUI thread takes this lock in
            // DrainAnswers() only, outside Qt's own.
            if (!drainPosted)
                QMetaObject::invokeMethod(this, "DrainAnswers", Qt::QueuedConnection);
            drainPosted = true;
        }
        if (jobs.empty() && running == 0)
            allDone.notify_all();
    }
}

void TarnSpectrogramTileCache::DrainAnswers()
{
    std::vector<Answer> taken;
    {
        std::lock_guard<std::mutex> lock(mutex);
        taken.swap(answers);
        drainPosted = false;
    }
    for (Answer &answer : taken)
        Accept(answer);
}

void TarnSpectrogramTileCache::CancelExcept(const QSet<TarnSpectrogramTileKey> &wanted)
{
    bool any = false;
    for (auto it = pending.begin(); it != pending.end();) {
        if (wanted.contains(it.key())) {
            ++it;
        } else {
            it->cancelled->store(true);
            it = pending.erase(it);
            any = true;
        }
    }
    if (!any)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const Job &j) { return j.cancelled->load(); }), jobs.end());
}

bool TarnSpectrogramTileCache::WaitForDone(int msecs)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto done = [this] { return jobs.empty() && running == 0; };
    if (msecs < 0) {
        allDone.wait(lock, done);
        return true;
    }
    return allDone.wait_for(lock, std::chrono::milliseconds(msecs), done);
}

void TarnSpectrogramTileCache::Accept(Answer &answer)
{
    auto it = pending.find(answer.key);
    // A cancelled or superseded computation: its slot went to nobody or to a newer one.
    if (it == pending.end() || it->ticket != answer.ticket)
        return;
    pending.erase(it);
    if (!answer.ok) {
        failed.insert(answer.key);
        return;
    }
    const qint64 tileBytes = grid.TileBytes();
    MakeRoom(tileBytes);
    if (memoryBytes + tileBytes > capBytes && !tiles.isEmpty())
        return;
    TarnSpectrogramTile tile;
    tile.rows = grid.TileRows();
    tile.columns = grid.TileColumns();
    tile.levels = std::move(answer.levels);
    tiles.insert(answer.key, std::move(tile));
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
