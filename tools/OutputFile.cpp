/*
 * Turns each false result of the atomic file into a thrown ToolError naming the path and the
 * file's own reason.
 */
#include "tools/OutputFile.h"

#include "tools/ToolError.h"

#include <QFile>

OutputFile::OutputFile(const QString &path) : m_path(path), m_file(QFile::encodeName(path).toStdString())
{
    check(m_file.Open());
}

void OutputFile::check(bool done)
{
    if (!done)
        throw ToolError::failure(
            QStringLiteral("cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(m_file.error().c_str())));
}

void OutputFile::write(const void *data, std::size_t bytes)
{
    check(m_file.Write(data, bytes));
}

void OutputFile::finish()
{
    check(m_file.Finish());
}

void OutputFile::rename()
{
    check(m_file.Rename());
}

// An owner that could not be kept does not throw; the caller gets a line to print instead.
QString OutputFile::ownerWarning() const
{
    if (m_file.ownerKept())
        return QString();
    return QStringLiteral("tarnscope: warning: %1 now belongs to this user, as its owner or group could not be kept")
        .arg(m_path);
}
