#ifndef TARN_TOOLS_LIBRARYCALL_H
#define TARN_TOOLS_LIBRARYCALL_H

#include "tarnscope.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// What the tool's calls of the library's computations share: a progress
// function behind the C callback, the arrays the library hands over, and its
// status turned into a ToolError.
class LibraryCall
{
public:
    struct FreeBuffer {
        void operator()(float *buffer) const { freeBuffer(buffer); }
    };
    // An array the library returned, released with freeBuffer.
    using Floats = std::unique_ptr<float, FreeBuffer>;

    // Has the library call progress with the fraction done (returning true
    // cancels; so does an exception) through request's progress callback;
    // progress must outlive the call. An empty progress sets nothing.
    template <class Request>
    static void setProgress(Request &request, const std::function<bool(double)> &progress)
    {
        if (!progress)
            return;
        request.progress = &reportProgress;
        request.progressUserData = const_cast<std::function<bool(double)> *>(&progress);
    }

    // Throws for any status but TARN_OK: ToolError::cancelled "interrupted:
    // PATH was not analysed" when the progress function stopped the work,
    // else a failure "cannot compute the WHAT of PATH: MESSAGE".
    static void check(const TarnStatus &status, const QString &what, const QString &path);

private:
    static int32_t reportProgress(double fraction, void *userData);
};

#endif
