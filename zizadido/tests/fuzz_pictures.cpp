// Any bytes as a BMP, PCX or TIFF header: a record or a zeroed record, never
// a crash.
#include "pictureinfo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    auto check = [](bool ok, const PictureInfo& info) {
        // A refused header leaves the record zeroed; an accepted one is sane.
        if (!ok && (info.Width != 0 || info.FileSize != 0 || info.Compression[0] != 0))
            std::abort();
        if (ok && (info.Width <= 0 || info.Height <= 0 || info.Compression[15] != 0))
            std::abort();
    };
    PictureInfo info;
    check(zizadido::BmpInfo(bytes, size, info), info);
    check(zizadido::PcxInfo(bytes, size, info), info);
    check(zizadido::TifInfo(bytes, info), info);
    return 0;
}
