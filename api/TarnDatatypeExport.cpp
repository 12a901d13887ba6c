// TarnDescribeDatatype: what the library knows of a SigMF datatype, and
// TarnDatatypeOfFileName, TarnListFileExtension: what raw files' names say,
// for callers that would otherwise keep their own table of them.

#include "tarnscope.h"

#include <cstring>
#include <string>

#include "api/TarnStatusReport.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnSampleFormat.h"

namespace {

TarnValueKind KindOf(TarnValueEncoding encoding)
{
    // There is no default case, so a compiler that checks enum switches can point out an encoding
    // added later but not handled here.
    switch (encoding) {
    case TarnValueEncoding::F64:
    case TarnValueEncoding::F32:
        return TARN_VALUE_FLOAT;
    case TarnValueEncoding::I32:
    case TarnValueEncoding::I16:
    case TarnValueEncoding::I8:
        return TARN_VALUE_SIGNED;
    case TarnValueEncoding::U32:
    case TarnValueEncoding::U16:
    case TarnValueEncoding::U8:
        // The unsigned encodings leave the switch for the return below it, which gives the
        // function a result on every path.
        break;
    }
    return TARN_VALUE_UNSIGNED;
}

// This throws for a missing datatype instead of returning a status, so it has to run inside Guard.
TarnStatus Describe(TarnDatatypeInfo &info)
{
    if (info.datatype == nullptr)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "no datatype given");
    // Parsing comes before the first write to info, so if it throws, the zeros set by
    // TarnDescribeDatatype remain.
    const TarnSampleFormat format = TarnSampleFormat::Parse(info.datatype);
    info.isComplex = format.IsComplex() ? 1 : 0;
    info.kind = KindOf(format.Encoding());
    // ValueBytes is in bytes: a value of 2 bytes is reported as 16 bits.
    info.bits = static_cast<int32_t>(8 * format.ValueBytes());
    info.bigEndian = format.BigEndian() ? 1 : 0;
    info.sampleBytes = static_cast<int32_t>(format.SampleBytes());
    info.fullScale = format.FullScale();
    return TarnStatusReport::Ok();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnDescribeDatatype(TarnDatatypeInfo *info)
{
    using namespace TarnStatusReport;
    // The null test must come first, because the size is read from info itself.
    if (info == nullptr || !Covers(info, info->size, sizeof(TarnDatatypeInfo)))
        return Make(TARN_ERROR_INVALID_ARGUMENT, "the info is NULL or its size field is not sizeof(TarnDatatypeInfo)");
    // The results are cleared before the work, so a failed call leaves zeros and not whatever the
    // caller's memory held.
    info->isComplex = 0;
    info->kind = 0;
    info->bits = 0;
    info->bigEndian = 0;
    info->sampleBytes = 0;
    info->fullScale = 0.0;
    return Guard([&] { return Describe(*info); });
}

TARN_API TarnStatus TarnDatatypeOfFileName(TarnFileNameDatatype *request)
{
    using namespace TarnStatusReport;
    if (request == nullptr || !Covers(request, request->size, sizeof(TarnFileNameDatatype)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the request is NULL or its size field is not sizeof(TarnFileNameDatatype)");
    // The result is an empty string from here on, so it can be read even when the call fails
    // below.
    request->datatype[0] = '\0';
    if (request->fileName == nullptr)
        return Make(TARN_ERROR_INVALID_ARGUMENT, "no file name given");
    return Guard([&] {
        const std::string datatype = TarnSampleFormat::DatatypeOfFileName(request->fileName);
        // strncpy writes no terminator when the name fills the given length, hence the line after
        // it. A buffer of 16 bytes would take 15 characters, and a longer name would be cut.
        std::strncpy(request->datatype, datatype.c_str(), sizeof request->datatype - 1);
        request->datatype[sizeof request->datatype - 1] = '\0';
        return Ok();
    });
}

TARN_API TarnStatus TarnListFileExtension(TarnFileExtension *info)
{
    using namespace TarnStatusReport;
    if (info == nullptr || !Covers(info, info->size, sizeof(TarnFileExtension)))
        return Make(TARN_ERROR_INVALID_ARGUMENT, "the info is NULL or its size field is not sizeof(TarnFileExtension)");
    const std::size_t count = TarnSampleFormat::FileExtensionCount();
    // The count is written before the index is judged, so even a call with an index out of range
    // learns how many entries there are.
    info->count = static_cast<int32_t>(count);
    info->extension = nullptr;
    info->datatype = nullptr;
    return Guard([&] {
        // The sign is tested before the cast to an unsigned type. With 5 entries the valid indexes
        // are 0 to 4.
        if (info->index < 0 || static_cast<std::size_t>(info->index) >= count)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "extension index " + std::to_string(info->index) +
                                                         " is outside 0 to " + std::to_string(count - 1));
        const TarnSampleFormat::FileExtension &extension = TarnSampleFormat::FileExtensionAt(info->index);
        // These are the table entry's own pointers, not copies, so the caller has nothing to free.
        info->extension = extension.extension;
        info->datatype = extension.datatype;
        return Ok();
    });
}

} // extern "C"
