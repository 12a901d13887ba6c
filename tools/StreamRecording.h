#ifndef TARN_TOOLS_STREAMRECORDING_H
#define TARN_TOOLS_STREAMRECORDING_H

#include "tarnscope.h"

#include <QString>

#include <cstdint>
#include <memory>

// A recording given as a stream (standard input, a FIFO, a character device):
// read once to its end through the library, kept in memory for every pass
// over it, released with the last input that refers to it.
class StreamRecording
{
public:
    // Whether path names a stream: "-" (standard input), or a FIFO or a
    // character device, which are read as streams, never by their size.
    static bool isStream(const QString &path);
    // Reads the stream path names; throws ToolError (cancelled after Ctrl-C).
    static std::shared_ptr<const StreamRecording> read(const QString &path);
    ~StreamRecording();

    StreamRecording(const StreamRecording &) = delete;
    StreamRecording &operator=(const StreamRecording &) = delete;

    const uint8_t *bytes() const { return m_request.bytes; }
    int64_t size() const { return static_cast<int64_t>(m_request.byteCount); }

private:
    StreamRecording() = default;

    TarnStreamReadRequest m_request{};
};

#endif
