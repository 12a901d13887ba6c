/*
 * Reads a whole stream into memory with one library call and keeps the library's request, which
 * holds the bytes, until the destructor releases it. The object exists before the read starts, so
 * a read that fails and throws still passes through TarnReleaseStream.
 */
#include "tools/StreamRecording.h"

#include "tools/Interruption.h"
#include "tools/ToolError.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ctrl-C ends the reading of a stream that never ends, too.
int32_t interrupted(double, void *)
{
    return Interruption::raised() ? 1 : 0;
}

// A stream may take at most half the memory of the machine.
uint64_t memoryLimit()
{
    // sysconf gives -1 for a value it cannot tell, and the limit is then 0. Otherwise 4194304
    // pages of 4096 bytes, 16 GiB, give a limit of 8 GiB.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageBytes = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageBytes > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes) / 2 : 0;
}

} // namespace

bool StreamRecording::isStream(const QString &path)
{
    if (path == QLatin1String("-"))
        return true;
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0
           && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

std::shared_ptr<const StreamRecording> StreamRecording::read(const QString &path)
{
    std::shared_ptr<StreamRecording> stream(new StreamRecording);
    const QByteArray encoded = QFile::encodeName(path);
    TarnStreamReadRequest &request = stream->m_request;
    request.size = sizeof request;
    request.fd = STDIN_FILENO;
    request.fileName = path == QLatin1String("-") ? nullptr : encoded.constData();
    request.maxBytes = memoryLimit();
    request.progress = &interrupted;
    const TarnStatus status = TarnReadStream(&request);
    // The request lives on in the object while encoded ends with this call, so the pointer into it
    // must not stay behind.
    request.fileName = nullptr;
    if (status.code == TARN_ERROR_CANCELLED)
        throw ToolError::cancelled(QStringLiteral("interrupted: %1 was not analysed").arg(path));
    if (status.code == TARN_ERROR_OUT_OF_MEMORY)
        throw ToolError::failure(QStringLiteral("cannot read %1: %2 (half the memory of this machine): give it as a file")
                                     .arg(path, QString::fromUtf8(status.message)));
    if (status.code != TARN_OK)
        throw ToolError::failure(QString::fromUtf8(status.message));
    return stream;
}

StreamRecording::~StreamRecording()
{
    TarnReleaseStream(&m_request);
}
