#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>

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

// The tiles of a spectrogram view: computes them from the source on a pool
// of its own, keeps them within a memory cap (least recently used go first,
// never those of the frame being drawn) and announces each arrival on the
// GUI thread. Destroying the cache cancels what is queued or running and
// waits for the running computations; no answer reaches it afterwards.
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
    // Waits until no computation runs; their answers still need the event loop.
    bool WaitForDone(int msecs = -1);

Q_SIGNALS:
    // A tile arrived and is cached.
    void sig_TileArrived();

private:
    struct Pending
    {
        quint64 ticket = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    struct Guard;

    void Accept(quint64 ticket, const TarnSpectrogramTileKey &key, const std::shared_ptr<std::vector<float>> &levels,
                bool ok);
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
    std::shared_ptr<Guard> guard;
    QThreadPool pool;
    qint64 capBytes = kDefaultCapBytes;
    qint64 memoryBytes = 0;
    qint64 frameBytes = 0;
    quint64 frame = 1;
    quint64 nextTicket = 1;
};
