#ifndef TARN_TOOLS_OUTPUTFILE_H
#define TARN_TOOLS_OUTPUTFILE_H

#include "api/platform/TarnAtomicFile.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

// A file the tool writes (a recording, its metadata, a spectrum, a picture):
// it replaces the file of that name only once every byte has reached the disk,
// and otherwise leaves that file as it was. Every failure throws ToolError
// "cannot write PATH: REASON".
class OutputFile
{
public:
    explicit OutputFile(const QString &path);

    void write(const void *data, std::size_t bytes);
    void write(const QByteArray &bytes) { write(bytes.constData(), static_cast<std::size_t>(bytes.size())); }
    // Flushed and closed, so that several files are all written before any replaces its namesake.
    void finish();
    void rename();
    void commit()
    {
        finish();
        rename();
    }

    // A warning line when the file replaced belonged to another owner or
    // group that it could not be given; empty otherwise.
    QString ownerWarning() const;

private:
    void check(bool done);

    QString m_path;
    TarnAtomicFile m_file;
};

#endif
