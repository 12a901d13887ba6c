/*
 * Turns the C library's statuses into ToolError exceptions and adapts a C++ progress callback to
 * its C interface.
 */
#include "tools/LibraryCall.h"

#include "tools/ToolError.h"

void LibraryCall::check(const TarnStatus &status, const QString &what, const QString &path)
{
    // Tested first because a cancel also differs from TARN_OK and would otherwise be reported as a
    // failure.
    if (status.code == TARN_ERROR_CANCELLED)
        throw ToolError::cancelled(QStringLiteral("interrupted: %1 was not analysed").arg(path));
    if (status.code != TARN_OK)
        throw ToolError::failure(
            QStringLiteral("cannot compute the %1 of %2: %3").arg(what, path, QString::fromUtf8(status.message)));
}

// No exception may cross the C interface: one stops the work instead.
int32_t LibraryCall::reportProgress(double fraction, void *userData)
{
    try {
        // The cast is unchecked, so userData must point to a live std::function of exactly this
        // type.
        return (*static_cast<const std::function<bool(double)> *>(userData))(fraction) ? 1 : 0;
    } catch (...) {
        return 1;
    }
}
