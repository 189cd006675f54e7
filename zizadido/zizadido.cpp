// The picture library's C entry points: read the header of a file and fill
// the caller's record.
#include "zizadido.h"

#include "pictureinfo.h"

#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The first bytes of a file, at most limit of them, and the file's size.
bool ReadHead(const char* fileName, size_t limit, std::vector<uint8_t>& head, uint64_t& size)
{
    // The error_code overloads report a missing or unreadable file as false instead of throwing.
    std::error_code ec;
    const std::filesystem::path path(fileName);
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    size = std::filesystem::file_size(path, ec);
    if (ec)
        return false;
    std::ifstream in(path, std::ios::binary);
    // Reads at most limit bytes. A 40-byte file gives 40 bytes, and a larger BMP gives 256.
    head.resize(std::min<uint64_t>(limit, size));
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // Shrinks head to what was actually read, so a file that got shorter after its size was taken
    // yields fewer bytes.
    head.resize(size_t(in.gcount()));
    // A short read sets eof as well as fail, so it still counts as success. A stream that failed
    // to open does not set eof.
    return bool(in) || in.eof();
}

template <class Read>
int Guard(PictureInfo* info, Read read)
{
    if (!info)
        return 0;
    try {
        if (read())
            return 1;
    } catch (...) {
    }
    *info = PictureInfo{};
    return 0;
}

}  // namespace

// The unnamed int is never read. Guard turns a null info into 0 and turns a false result or any
// exception into a zeroed record.
extern "C" int LoadBmpInformation(const char* fileName, PictureInfo* info)
{
    return Guard(info, [&] {
        std::vector<uint8_t> head;
        uint64_t size = 0;
        // fileName is checked first because a path cannot be built from a null pointer.
        return fileName && ReadHead(fileName, 256, head, size) && zizadido::BmpInfo(head, size, *info);
    });
}

extern "C" int LoadPxcInformation(const char* fileName, PictureInfo* info)
{
    return Guard(info, [&] {
        std::vector<uint8_t> head;
        uint64_t size = 0;
        return fileName && ReadHead(fileName, 128, head, size) && zizadido::PcxInfo(head, size, *info);
    });
}

extern "C" int LoadTifInformation(int, const char* fileName, PictureInfo* info)
{
    return Guard(info, [&] {
        if (!fileName)
            return false;
        std::error_code ec;
        // The size is taken before the type check. An error in either call leaves ec set and
        // returns false.
        const uint64_t size = std::filesystem::file_size(fileName, ec);
        if (ec || !std::filesystem::is_regular_file(fileName, ec))
            return false;
        zizadido::SilenceTiff();
        TIFF* tif = TIFFOpen(fileName, "rm");
        const bool ok = zizadido::TifInfoFromHandle(tif, size, *info);
        // TIFFOpen may return null, so the handle is closed only when one was opened.
        if (tif)
            TIFFClose(tif);
        return ok;
    });
}
