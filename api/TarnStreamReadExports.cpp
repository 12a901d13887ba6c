// TarnReadStream, TarnReleaseStream: a stream's bytes in memory, read once
// for callers that compute them more than once.

#include "tarnscope.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "api/TarnRecordingInput.h"
#include "api/TarnStatusReport.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnStreamBuffer.h"

// Reads a whole stream, from a named file or an open descriptor, into one heap object and lends
// the host a pointer to the bytes inside it. The request carries that object as their opaque
// owner, and the bytes stay valid until the release call deletes it.
struct TarnStreamBytes
{
    TarnStreamBuffer buffer;
};

namespace {

TarnStatus Read(TarnStreamReadRequest &request)
{
    std::string name = "the stream";
    int fd = request.fd;
    // A file name takes precedence over the descriptor in the request.
    if (request.fileName != nullptr) {
        name = request.fileName;
        fd = ::open(request.fileName, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw TarnError(TARN_ERROR_IO, "cannot open " + name + ": " + std::strerror(errno));
    }
    // Closed again only when it was opened here.
    const std::unique_ptr<int, void (*)(int *)> closer(request.fileName != nullptr ? &fd : nullptr,
                                                        [](int *opened) { ::close(*opened); });
    std::unique_ptr<TarnStreamBytes> stream(new TarnStreamBytes);
    // If this throws, the buffer is freed and a descriptor opened here is closed on the way out.
    stream->buffer.ReadAll(fd, name, request.maxBytes,
                           TarnRecordingInput::StreamCancellation(request.progress, request.progressUserData, true));
    request.bytes = stream->buffer.Bytes();
    request.byteCount = stream->buffer.Size();
    // Must come last: the two lines above read through the pointer that release() empties.
    request.stream = stream.release();
    return TarnStatusReport::Ok();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnReadStream(TarnStreamReadRequest *request)
{
    using namespace TarnStatusReport;
    if (request == nullptr || !Covers(request, request->size, sizeof(TarnStreamReadRequest)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the request is NULL or its size field is not sizeof(TarnStreamReadRequest)");
    // Cleared first, so a failed read leaves no stale pointers. A request that still holds a
    // stream must be released before it is reused, as its owner is overwritten here.
    request->bytes = nullptr;
    request->byteCount = 0;
    request->stream = nullptr;
    return Guard([&] { return Read(*request); });
}

TARN_API TarnStatus TarnReleaseStream(TarnStreamReadRequest *request)
{
    using namespace TarnStatusReport;
    if (request == nullptr || !Covers(request, request->size, sizeof(TarnStreamReadRequest)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the request is NULL or its size field is not sizeof(TarnStreamReadRequest)");
    // Deleting null does nothing, so a second release, or one after a failed read, has no effect.
    delete request->stream;
    request->stream = nullptr;
    request->bytes = nullptr;
    request->byteCount = 0;
    return Ok();
}

} // extern "C"
