/*
 * Loads the built zizadido library by name with QLibrary, resolves its three exported loaders and
 * feeds them files written into a temporary folder by Qt, by libtiff or by hand. Good files must
 * give their size, sides, depth and compression name; truncated, altered, foreign, missing and
 * null inputs must give 0 and a zeroed record. The last test calls TifInfo directly on a
 * hand-built TIFF, bypassing the library's file loading.
 */
#include "pictureinfo.h"

#include <QImage>
#include <QLibrary>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using LoadInfo = int (*)(const char*, PictureInfo*);
using LoadTifInfo = int (*)(int, const char*, PictureInfo*);

// The library as the open-map dialog loads it: by name, from the program's
// folder.
class PictureLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QLibrary adds the platform's suffix to the bare name.
        lib.setFileName(QStringLiteral(LOTVEL_BIN_DIR "/zizadido"));
        // An ASSERT in SetUp ends the test before any loader is called.
        ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
        bmp = reinterpret_cast<LoadInfo>(lib.resolve("LoadBmpInformation"));
        // The exported name must match exactly as written here.
        pcx = reinterpret_cast<LoadInfo>(lib.resolve("LoadPxcInformation"));
        tif = reinterpret_cast<LoadTifInfo>(lib.resolve("LoadTifInformation"));
        ASSERT_TRUE(bmp && pcx && tif);
        // Every test reuses this folder and overwrites files of the same name.
        dir = std::filesystem::path(::testing::TempDir()) / "pictures";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { lib.unload(); }

    std::string Path(const char* name) const { return (dir / name).string(); }

    // A missing file gives an empty vector.
    static std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    // Compares every byte, padding included, with a value-initialised record.
    static bool Zeroed(const PictureInfo& info)
    {
        const PictureInfo zero{};
        return std::memcmp(&info, &zero, sizeof info) == 0;
    }

    // Eight bits in three contiguous samples, so the loader should report 24 bits a pixel; rows
    // vary with x * y so each compressor has real work.
    void WriteTiff(const std::string& path, uint32_t w, uint32_t h, uint16_t compression)
    {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        // An ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<uint8_t> row(w * 3);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w * 3; ++x)
                row[x] = uint8_t(x * y);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFClose(t);
    }

    // An 8-bit, one-plane, run-length PCX of w x h pixels, all of colour 5.
    static std::vector<uint8_t> Pcx(uint16_t w, uint16_t h)
    {
        std::vector<uint8_t> b(128, 0);
        b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
        auto put16 = [&](size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
        // xmin and ymin stay 0, so the window runs from 0 to w - 1.
        put16(8, w - 1);
        put16(10, h - 1);
        put16(12, 96);
        put16(14, 96);
        b[65] = 1;
        // Rounded up to even: w = 10 gives 10, w = 11 gives 12.
        put16(66, uint16_t((w + 1) & ~1));
        for (int y = 0; y < h; ++y) {
            // One run covers each line: the top two bits mark a count in the low six, so w = 10
            // writes 0xCA then 5; the count fits only while the even width is at most 62.
            b.push_back(uint8_t(0xC0 | ((w + 1) & ~1)));
            b.push_back(5);
        }
        // The marker byte precedes the 768-byte palette at the end of the file.
        b.push_back(0x0C);
        b.resize(b.size() + 768, 0);  // palette
        return b;
    }

    QLibrary lib;
    LoadInfo bmp = nullptr;
    LoadInfo pcx = nullptr;
    LoadTifInfo tif = nullptr;
    std::filesystem::path dir;
};

}  // namespace

TEST_F(PictureLibrary, BmpFilesMadeByQt)
{
    struct Case {
        QImage::Format format;
        int bits;
    };
    // Each format with the depth Qt's BMP writer is expected to store, so RGB32 maps to 24.
    for (const Case& c : {Case{QImage::Format_RGB32, 24}, Case{QImage::Format_Indexed8, 8},
                          Case{QImage::Format_Mono, 1}}) {
        // An odd width makes row padding count: 37 pixels at 24 bits are 111 bytes, padded to 112.
        QImage image(37, 21, c.format);
        if (c.format == QImage::Format_Indexed8) {
            QList<QRgb> colours;
            for (int i = 0; i < 256; ++i)
                colours.append(qRgb(i, 255 - i, 0));
            image.setColorTable(colours);
        }
        image.fill(1);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        const std::string path = Path("qt.bmp");
        ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        PictureInfo info;
        // A filled record shows any field the loader failed to write.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(bmp(path.c_str(), &info), 1) << c.bits;
        EXPECT_EQ(info.FileSize, std::filesystem::file_size(path));
        EXPECT_EQ(info.Width, 37);
        EXPECT_EQ(info.Height, 21);
        EXPECT_EQ(info.BitPerPixel, c.bits);
        EXPECT_EQ(info.Compression[0], 0);
    }
}

TEST_F(PictureLibrary, TiffFilesMadeByLibtiff)
{
    struct Case {
        uint16_t compression;
        const char* name;
    };
    // Each compression with the name the record should hold; no compression leaves it empty.
    for (const Case& c : {Case{COMPRESSION_NONE, ""}, Case{COMPRESSION_LZW, "LZW"},
                          Case{COMPRESSION_ADOBE_DEFLATE, "AdobeDeflate"}, Case{COMPRESSION_PACKBITS, "PackBits"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("libtiff.tif");
        WriteTiff(path, 50, 30, c.compression);
        PictureInfo info{};
        ASSERT_EQ(tif(0, path.c_str(), &info), 1);
        EXPECT_EQ(info.FileSize, std::filesystem::file_size(path));
        EXPECT_EQ(info.Width, 50);
        EXPECT_EQ(info.Height, 30);
        // Eight bits times three samples.
        EXPECT_EQ(info.BitPerPixel, 24);
        EXPECT_STREQ(info.Compression, c.name);
    }
}

TEST_F(PictureLibrary, PcxFiles)
{
    const std::string path = Path("plain.pcx");
    // A run-length file of 10 by 4 pixels; its size on disk must equal FileSize.
    Write(path, Pcx(10, 4));
    PictureInfo info{};
    ASSERT_EQ(pcx(path.c_str(), &info), 1);
    EXPECT_EQ(info.Width, 10);
    EXPECT_EQ(info.Height, 4);
    EXPECT_EQ(info.BitPerPixel, 8);
    EXPECT_STREQ(info.Compression, "RLE");
    EXPECT_EQ(info.FileSize, std::filesystem::file_size(path));
}

// Truncated, lying and foreign files give a zeroed record and 0.
TEST_F(PictureLibrary, DamagedFilesGiveAZeroedRecord)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(Path("good.bmp")), "BMP"));
    // Good files whose bytes the cases below cut or overwrite.
    const std::vector<uint8_t> goodBmp = Read(Path("good.bmp"));
    WriteTiff(Path("good.tif"), 64, 64, COMPRESSION_LZW);
    const std::vector<uint8_t> goodTif = Read(Path("good.tif"));
    const std::vector<uint8_t> goodPcx = Pcx(10, 4);

    // Takes b by value and overwrites bytes from at, which must leave the new bytes inside b.
    auto withBytes = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int kind;  // 0 bmp, 1 pcx, 2 tif
    };
    // E.g. "bmp pixels cut off" keeps half of a 64 by 64 picture whose 24-bit rows need 192 bytes
    // each, 12288 in all; the huge width 0x7FFFFFFF exceeds the 1 << 20 limit; the PCX window gets
    // xmin 9 and xmax 1; one byte per line is below the 10 needed.
    const std::vector<Case> cases = {
        {"empty bmp", {}, 0},
        {"bmp header only", {goodBmp.begin(), goodBmp.begin() + 20}, 0},
        {"bmp pixels cut off", {goodBmp.begin(), goodBmp.begin() + long(goodBmp.size() / 2)}, 0},
        {"bmp with a huge width", withBytes(goodBmp, 18, {0xFF, 0xFF, 0xFF, 0x7F}), 0},
        {"bmp with pixels beyond the end", withBytes(goodBmp, 10, {0xFF, 0xFF, 0, 0}), 0},
        {"bmp with 7 bits per pixel", withBytes(goodBmp, 28, {7, 0}), 0},
        {"tiff as bmp", goodTif, 0},
        {"pcx cut in its header", {goodPcx.begin(), goodPcx.begin() + 100}, 1},
        {"pcx with xmax below xmin", withBytes(goodPcx, 4, {9, 0, 0, 0, 1, 0}), 1},
        {"pcx with too few bytes per line", withBytes(goodPcx, 66, {1, 0}), 1},
        {"bmp as pcx", goodBmp, 1},
        {"tiff cut in its header", {goodTif.begin(), goodTif.begin() + 6}, 2},
        {"tiff cut in its directory", {goodTif.begin(), goodTif.end() - 40}, 2},
        {"bmp as tiff", goodBmp, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("damaged");
        Write(path, c.bytes);
        PictureInfo info;
        // Filled before each call so that only a loader that clears the record passes Zeroed.
        std::memset(&info, 0x5A, sizeof info);
        const int result = c.kind == 0 ? bmp(path.c_str(), &info)
                           : c.kind == 1 ? pcx(path.c_str(), &info)
                                         : tif(0, path.c_str(), &info);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Zeroed(info));
    }

    // A missing file, a folder, a null path and a null record must each give 0 without crashing.
    PictureInfo info;
    EXPECT_EQ(bmp(Path("missing.bmp").c_str(), &info), 0);
    EXPECT_TRUE(Zeroed(info));
    EXPECT_EQ(tif(0, dir.string().c_str(), &info), 0);  // a folder
    EXPECT_EQ(pcx(nullptr, &info), 0);
    EXPECT_EQ(bmp(Path("good.bmp").c_str(), nullptr), 0);
}

// The strip sits at 74 = 8 header bytes + 2 for the count + 5 entries of 12 + 4 for the next
// offset; its two grey bytes make the file 76 bytes long.
TEST(PictureInfoInMemory, TiffFromMemoryMatchesTheFile)
{
    // A baseline little-endian TIFF of 2 x 1 pixels, 8-bit grey, written by
    // hand: the memory reader and libtiff agree on it.
    const std::vector<uint8_t> t = {
        'I', 'I', 42, 0, 8, 0, 0, 0,  // header, directory at 8
        5, 0,                         // 5 entries
        0x00, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,   // width 2
        0x01, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,   // length 1
        0x02, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0,   // 8 bits
        0x11, 0x01, 4, 0, 1, 0, 0, 0, 74, 0, 0, 0,  // strip at 74
        0x17, 0x01, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0,   // 2 bytes in it
        0, 0, 0, 0,                                 // no next directory
        0x10, 0xF0};
    PictureInfo info{};
    // Goes through MemoryFile, not through the library's loading of a file.
    ASSERT_TRUE(zizadido::TifInfo(t, info));
    EXPECT_EQ(info.Width, 2);
    EXPECT_EQ(info.Height, 1);
    EXPECT_EQ(info.BitPerPixel, 8);
    EXPECT_EQ(info.FileSize, t.size());
}
