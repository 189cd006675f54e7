/* The picture library, loaded by name ("ZIZADIDO.DLL"; libzizadido.so here)
 * when the open-map dialog describes an image file.
 *
 * Each entry point fills a PictureInfo for one file and returns 1, or zeroes
 * the record and returns 0 when the file is missing, truncated, not of its
 * kind or has a header that contradicts itself. No exception crosses; the
 * caller owns the record and the file name. */
#ifndef LOTVEL_ZIZADIDO_H
#define LOTVEL_ZIZADIDO_H

#include "zuvedoza_records.h"

#ifndef LOTVEL_ZIZADIDO_EXPORT
#define LOTVEL_ZIZADIDO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

LOTVEL_ZIZADIDO_EXPORT int LoadBmpInformation(const char* fileName, PictureInfo* info);
LOTVEL_ZIZADIDO_EXPORT int LoadPxcInformation(const char* fileName, PictureInfo* info);
/* The first argument is reserved and must be 0. */
LOTVEL_ZIZADIDO_EXPORT int LoadTifInformation(int reserved, const char* fileName, PictureInfo* info);

#ifdef __cplusplus
}
#endif

#endif
