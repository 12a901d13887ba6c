// TarnDescribeDatatype: what the library knows of a SigMF datatype, for
// callers that would otherwise keep their own table of them.

#include "tarnscope.h"

#include "api/TarnStatusReport.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnSampleFormat.h"

namespace {

TarnValueKind KindOf(TarnValueEncoding encoding)
{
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
        break;
    }
    return TARN_VALUE_UNSIGNED;
}

TarnStatus Describe(TarnDatatypeInfo &info)
{
    if (info.datatype == nullptr)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "no datatype given");
    const TarnSampleFormat format = TarnSampleFormat::Parse(info.datatype);
    info.isComplex = format.IsComplex() ? 1 : 0;
    info.kind = KindOf(format.Encoding());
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
    if (info == nullptr || !Covers(info, info->size, sizeof(TarnDatatypeInfo)))
        return Make(TARN_ERROR_INVALID_ARGUMENT, "the info is NULL or its size field is not sizeof(TarnDatatypeInfo)");
    info->isComplex = 0;
    info->kind = 0;
    info->bits = 0;
    info->bigEndian = 0;
    info->sampleBytes = 0;
    info->fullScale = 0.0;
    return Guard([&] { return Describe(*info); });
}

} // extern "C"
