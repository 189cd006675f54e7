/* The picture library, loaded by name ("ZIZADIDO.DLL"; libzizadido.so here)
 * when the open-map dialog describes an image file.
 *
 * Each entry point fills a PICTUREINFO for one file and returns 1, or zeroes
 * the record and returns 0 when the file is missing, truncated, not of its
 * kind or has a header that contradicts itself. No exception crosses; the
 * caller owns the record and the file name. */
#ifndef LOTVEL_ZIZADIDO_H
#define LOTVEL_ZIZADIDO_H

#include <stddef.h>
#include <stdint.h>

#ifndef LOTVEL_ZIZADIDO_EXPORT
#define LOTVEL_ZIZADIDO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 56 bytes, little-endian on this platform. */
typedef struct PICTUREINFO {
    uint32_t FileSize;          /* 0: bytes in the file */
    int32_t Width;              /* 4: pixels */
    int32_t Height;             /* 8: pixels */
    int32_t BitsPerPixel;       /* 12: all samples of one pixel */
    int32_t XResolution;        /* 16: pixels per metre, 0 when not stated */
    int32_t YResolution;        /* 20 */
    uint8_t Reserved[16];       /* 24: zero */
    char CompressionName[16];   /* 40: zero-padded; empty when uncompressed */
} PICTUREINFO;

LOTVEL_ZIZADIDO_EXPORT int LoadBmpInformation(const char* fileName, PICTUREINFO* info);
LOTVEL_ZIZADIDO_EXPORT int LoadPxcInformation(const char* fileName, PICTUREINFO* info);
/* The first argument is reserved and must be 0. */
LOTVEL_ZIZADIDO_EXPORT int LoadTifInformation(int reserved, const char* fileName, PICTUREINFO* info);

#ifdef __cplusplus
}

static_assert(sizeof(PICTUREINFO) == 56, "PICTUREINFO is 56 bytes");
static_assert(offsetof(PICTUREINFO, BitsPerPixel) == 12, "bits per pixel at 12");
static_assert(offsetof(PICTUREINFO, CompressionName) == 40, "compression name at 40");
#endif

#endif
