/*
 * Reads picture facts from bytes in memory: BMP and PCX headers are parsed by hand with
 * little-endian readers, and TIFF goes through libtiff over an in-memory file. Each reader checks
 * the signature, the field ranges and, where the size is fixed, that the declared pixels fit in
 * fileSize before it writes the record. Every refusal goes through Fail, so a failed call never
 * leaves part of a record behind. TifInfo wraps the span in a MemoryFile whose callbacks answer
 * libtiff's reads and seeks, then reads the tags from the open handle in TifInfoFromHandle.
 */
#include "pictureinfo.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zizadido {
namespace {

// Pictures beyond this many pixels a side are taken as lying headers.
constexpr int64_t kMaxSide = 1 << 20;

// Little-endian, with no bounds check: the caller must have made sure at + 1 is inside b, e.g.
// bytes 0x34 0x12 give 0x1234.
uint16_t U16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t U32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Reinterprets the bits, so FF FF FF FF reads as -1; BMP heights use this sign.
int32_t I32(std::span<const uint8_t> b, size_t at) { return int32_t(U32(b, at)); }

// The whole array is cleared first and at most size - 1 bytes are copied, so the name always ends
// in a NUL and a longer one is cut short.
void SetCompression(PictureInfo& info, std::string_view name)
{
    std::memset(info.Compression, 0, sizeof info.Compression);
    std::memcpy(info.Compression, name.data(), std::min(name.size(), sizeof info.Compression - 1));
}

// Resets every field, so a header refused late still leaves a fully zeroed record.
bool Fail(PictureInfo& info)
{
    info = PictureInfo{};
    return false;
}

}  // namespace

bool BmpInfo(std::span<const uint8_t> b, uint64_t fileSize, PictureInfo& info)
{
    // File header (14 bytes): "BM", file size, two reserved words, offset of
    // the pixels. Then the info header: 12 bytes (OS/2 core) or 40 and more.
    info = PictureInfo{};
    // 26 bytes cover every field the 12-byte core header needs; FileSize is stored as uint32_t,
    // hence the size limit.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M' || fileSize > UINT32_MAX)
        return Fail(info);
    const uint32_t pixelsAt = U32(b, 10);
    const uint32_t headerSize = U32(b, 14);
    int64_t width, height;
    unsigned planes, bits, compression = 0;
    // The core header has unsigned 16-bit sides, so it has no top-down sign.
    if (headerSize == 12) {
        width = U16(b, 18);
        height = U16(b, 20);
        planes = U16(b, 22);
        bits = U16(b, 24);
    } else if (headerSize >= 40 && headerSize <= 124) {
        // Sizes 40 to 124 share the first fields of the 40-byte layout; 54 bytes cover offsets up
        // to 33.
        if (b.size() < 14 + 40)
            return Fail(info);
        width = I32(b, 18);
        height = I32(b, 22);
        planes = U16(b, 26);
        bits = U16(b, 28);
        compression = U32(b, 30);
    } else {
        return Fail(info);
    }
    // Height is int64_t, so even -2^31 negates without overflow and is then refused by the
    // kMaxSide check.
    height = height < 0 ? -height : height;  // negative: stored top-down
    static constexpr unsigned kBits[] = {1, 4, 8, 16, 24, 32};
    if (planes != 1 || std::find(std::begin(kBits), std::end(kBits), bits) == std::end(kBits))
        return Fail(info);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return Fail(info);
    // The pixels must start after both headers and no later than the end of the file; fileSize -
    // pixelsAt below therefore cannot underflow.
    if (pixelsAt < 14 + headerSize || pixelsAt > fileSize)
        return Fail(info);

    // Indexed by the compression field: 1 and 2 are run-length, 4 and 5 embedded JPEG and PNG,
    // while 0, 3 and 6 leave the name empty and 7 or more is refused.
    static constexpr std::string_view kCompression[] = {"", "RLE8", "RLE4", "", "JPEG", "PNG", ""};
    if (compression >= std::size(kCompression))
        return Fail(info);
    const bool rle = compression == 1 || compression == 2;
    if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4))
        return Fail(info);
    // Run-length, JPEG and PNG data have no size the header fixes, so only the remaining values
    // get the size check.
    if (!rle && compression != 4 && compression != 5) {
        // Uncompressed rows are padded to 4 bytes; all of them must be there.
        const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
        if (stride * uint64_t(height) > fileSize - pixelsAt)
            return Fail(info);
    }
    info.FileSize = uint32_t(fileSize);
    info.Width = int32_t(width);
    info.Height = int32_t(height);
    info.BitPerPixel = int32_t(bits);
    SetCompression(info, kCompression[compression]);
    return true;
}

bool PcxInfo(std::span<const uint8_t> b, uint64_t fileSize, PictureInfo& info)
{
    // 128-byte header: 0x0A, version, encoding (1 = run-length), bits per
    // plane, window xmin ymin xmax ymax, resolution, 16-colour palette,
    // reserved, planes, bytes per plane line, ...
    info = PictureInfo{};
    // The whole 128-byte header must be in b and in the file.
    if (b.size() < 128 || fileSize < 128 || fileSize > UINT32_MAX || b[0] != 0x0A)
        return Fail(info);
    const unsigned version = b[1], encoding = b[2], bits = b[3], planes = b[65];
    // Accepts versions 0 and 2 to 5, and encodings 0 and 1.
    if (version > 5 || version == 1 || encoding > 1)
        return Fail(info);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return Fail(info);
    if (planes < 1 || planes > 4)
        return Fail(info);
    const int xMin = U16(b, 4), yMin = U16(b, 6), xMax = U16(b, 8), yMax = U16(b, 10);
    if (xMax < xMin || yMax < yMin)
        return Fail(info);
    // The window is inclusive: xmin 0 and xmax 9 give 10 pixels.
    const int64_t width = int64_t(xMax) - xMin + 1, height = int64_t(yMax) - yMin + 1;
    const uint64_t bytesPerLine = U16(b, 66);
    // A plane line must hold the row's bits rounded up to bytes: 10 pixels at 8 bits need 10.
    if (bytesPerLine < (uint64_t(width) * bits + 7) / 8)
        return Fail(info);
    // Only uncompressed data has a known size; the product stays far below 2^64 since each factor
    // is at most 16 bits wide.
    if (encoding == 0 && 128 + bytesPerLine * planes * uint64_t(height) > fileSize)
        return Fail(info);
    info.FileSize = uint32_t(fileSize);
    info.Width = int32_t(width);
    info.Height = int32_t(height);
    // Planes multiply the depth, e.g. 8 bits in 3 planes give 24.
    info.BitPerPixel = int32_t(bits * planes);
    SetCompression(info, encoding == 1 ? "RLE" : "");
    return true;
}

namespace {

// Does not own the bytes, which must outlive the TIFF handle; at may point past the end after a
// seek.
struct MemoryFile {
    std::span<const uint8_t> bytes;
    uint64_t at = 0;
};

// Gives a short read near the end and 0 at or past it.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (size <= 0 || f->at >= f->bytes.size())
        return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size), f->bytes.size() - f->at);
    std::memcpy(buf, f->bytes.data() + f->at, n);
    f->at += n;
    return tmsize_t(n);
}
// Nothing is written: the handle is opened read-only.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
// An offset whose sum with the base would wrap is refused with -1; a position past the end is
// allowed and later reads return 0.
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->bytes.size();
    if (off > UINT64_MAX - base)
        return toff_t(-1);
    f->at = base + off;
    return f->at;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Reports no mapping ("rm" also asks for none), so all data comes through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

void Quiet(const char*, const char*, va_list) {}

}  // namespace

bool TifInfoFromHandle(TIFF* tif, uint64_t fileSize, PictureInfo& info)
{
    info = PictureInfo{};
    // A null handle, from a file libtiff would not open, still yields the zeroed record.
    if (!tif || fileSize > UINT32_MAX)
        return Fail(info);
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 1, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return Fail(info);
    // Absent tags take libtiff's defaults; the initial values stand when even that fails.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || bits == 0 || bits > 64 ||
        samples == 0 || samples > 16)
        return Fail(info);
    info.FileSize = uint32_t(fileSize);
    info.Width = int32_t(width);
    info.Height = int32_t(height);
    info.BitPerPixel = int32_t(bits) * samples;
    // An uncompressed picture keeps an empty name; a value libtiff has no codec for is named
    // "Unknown".
    if (compression != COMPRESSION_NONE) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        SetCompression(info, codec ? codec->name : "Unknown");
    }
    return true;
}

// The handlers are process-wide and quiet every later libtiff call too.
void SilenceTiff()
{
    TIFFSetErrorHandler(Quiet);
    TIFFSetWarningHandler(Quiet);
}

bool TifInfo(std::span<const uint8_t> file, PictureInfo& info)
{
    SilenceTiff();
    MemoryFile mem{file};
    TIFF* tif = TIFFClientOpen("memory", "rm", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                               MemUnmap);
    // mem must stay alive until TIFFClose, which still reads through the callbacks.
    const bool ok = TifInfoFromHandle(tif, file.size(), info);
    if (tif)
        TIFFClose(tif);
    return ok;
}

}  // namespace zizadido
