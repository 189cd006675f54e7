// Reading the facts of a picture from its header, from bytes in memory, so
// that files and fuzzers go through the same checks.
#pragma once

#include "zizadido.h"

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace zizadido {

// Each returns false, leaving info zeroed, for anything that is not a sound
// header of its kind. fileSize is the size of the whole file; header holds
// its first bytes (as many as the reader needs, or the whole file).
bool BmpInfo(std::span<const uint8_t> header, uint64_t fileSize, PictureInfo& info);
bool PcxInfo(std::span<const uint8_t> header, uint64_t fileSize, PictureInfo& info);
// The whole TIFF file in memory.
bool TifInfo(std::span<const uint8_t> file, PictureInfo& info);
// An open TIFF (or a null one, for a file libtiff refused) of fileSize bytes.
bool TifInfoFromHandle(TIFF* tif, uint64_t fileSize, PictureInfo& info);

// Turns libtiff's messages off: a damaged file is an answer, not a message.
void SilenceTiff();

}  // namespace zizadido
