#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

#include "view/TarnSpectrogramTileGrid.h"

class TarnSpectrogramSource;

// One computed tile: its levels and, once drawn, their colours.
struct TarnSpectrogramTile
{
    int rows = 0;
    int columns = 0;
    std::vector<float> levels;
    QImage image;
    // Which colouring the image holds; 0 for none yet.
    quint64 colourStamp = 0;
    quint64 lastUsed = 0;
};

// The tiles of a spectrogram view: computes them from the source on worker
// threads of its own, keeps them within a memory cap (least recently used go
// first, never those of the frame being drawn) and announces each arrival on
// the GUI thread. Destroying the cache cancels what is queued or running and
// joins its workers; no answer reaches it afterwards. Jobs and answers pass
// between the threads under one standard mutex, a hand-over that the thread
// sanitizer sees (a Qt pool's locks live in Qt, out of its sight).
class TarnSpectrogramTileCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultCapBytes = qint64(256) << 20;

    explicit TarnSpectrogramTileCache(QObject *parent);
    ~TarnSpectrogramTileCache() override;

    // Drops every tile and cancels every computation of the old source.
    void SetSource(std::shared_ptr<const TarnSpectrogramSource> source);
    const TarnSpectrogramSource *Source() const { return source.get(); }
    const TarnSpectrogramTileGrid &Grid() const { return grid; }

    // At least one tile always fits; lowering the cap evicts at once.
    void SetCapBytes(qint64 bytes);
    qint64 CapBytes() const { return capBytes; }
    // Levels and colours of the cached tiles.
    qint64 MemoryBytes() const { return memoryBytes; }
    int TileCount() const { return tiles.size(); }
    int PendingCount() const { return pending.size(); }

    // Starts a frame: the tiles used from now on are kept until the next.
    void BeginFrame();
    // The cached tile, marked as used by this frame; null when absent.
    TarnSpectrogramTile *Use(const TarnSpectrogramTileKey &key);
    const TarnSpectrogramTile *Find(const TarnSpectrogramTileKey &key) const;
    // Queues the tile's computation unless it is cached, already queued,
    // failed before, or would not fit beside the tiles of this frame and those queued. True
    // when the tile is cached or on its way.
    bool Request(const TarnSpectrogramTileKey &key);
    // Cancels the queued computations of tiles that are not in wanted.
    void CancelExcept(const QSet<TarnSpectrogramTileKey> &wanted);
    // Waits until no computation is queued or runs; their answers still need
    // the event loop. False when msecs (unless negative) ran out first.
    bool WaitForDone(int msecs = -1);
    // Worker threads at most, started as jobs come.
    static constexpr int kMaxWorkers = 8;

Q_SIGNALS:
    // A tile arrived and is cached.
    void sig_TileArrived();

private Q_SLOTS:
    // Takes the answers that the workers left, on the GUI thread.
    void DrainAnswers();

private:
    struct Pending
    {
        quint64 ticket = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    struct Job
    {
        quint64 ticket = 0;
        TarnSpectrogramTileKey key;
        TarnSpectrogramRequest request;
        std::shared_ptr<const TarnSpectrogramSource> source;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    struct Answer
    {
        quint64 ticket = 0;
        TarnSpectrogramTileKey key;
        std::vector<float> levels;
        bool ok = false;
    };

    void WorkerLoop();
    void Accept(Answer &answer);
    // Evicts the least recently used tiles not used by this frame until
    // extra more bytes fit, as far as that goes.
    void MakeRoom(qint64 extra);
    void CancelAll();

    std::shared_ptr<const TarnSpectrogramSource> source;
    TarnSpectrogramTileGrid grid;
    QHash<TarnSpectrogramTileKey, TarnSpectrogramTile> tiles;
    QHash<TarnSpectrogramTileKey, Pending> pending;
    // Tiles whose computation failed, until the next source.
    QSet<TarnSpectrogramTileKey> failed;

    // Shared with the workers, under mutex.
    std::mutex mutex;
    std::condition_variable jobReady;
    std::condition_variable allDone;
    std::deque<Job> jobs;
    std::vector<Answer> answers;
    int running = 0;
    int idleWorkers = 0;
    bool stopping = false;
    bool drainPosted = false;
    std::vector<std::thread> workers;
    qint64 capBytes = kDefaultCapBytes;
    qint64 memoryBytes = 0;
    qint64 frameBytes = 0;
    quint64 frame = 1;
    quint64 nextTicket = 1;
};
