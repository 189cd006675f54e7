// mapCheckFile: the kind of a file from its content, and from its extension
// where the content (a GeoTIFF) cannot tell our raster and matrix kinds apart.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "cp1251.h"
#include "engine.h"

using namespace gis;

namespace {

std::string Extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// The first bytes of a regular file. Anything else (a FIFO, a device, a
// socket, a folder) reads as nothing: opening or reading those may block or
// have side effects. The open does not wait for a FIFO's writer, and the
// check is made on what was opened, not on the name.
long ReadHead(const std::string& path, unsigned char* head, std::size_t size) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do n = ::read(fd, head, size);
    while (n < 0 && errno == EINTR);
  }
  ::close(fd);
  return n > 0 ? n : 0;
}

// The kind recorded in a GeoPackage of ours, 0 for any other database.
int VectorKind(const std::string& path) {
  DatasetPtr ds = OpenGeoPackage(path, false);
  if (!ds) return 0;
  OGRLayer* passport = ds->GetLayerByName("lotvel_passport");
  if (!passport || !ds->GetLayerByName("objects")) return 0;
  passport->ResetReading();
  OGRFeatureUniquePtr f(passport->GetNextFeature());
  if (!f) return 0;
  const int field = f->GetFieldIndex("kind");
  if (field < 0) return 0;
  const std::string kind = f->GetFieldAsString(field);
  if (kind == "site") return MAPFILE_SITE;
  if (kind == "plan") return MAPFILE_MAP;
  return 0;
}

int TiffKind(const std::string& ext) {
  if (ext == "rsw") return MAPFILE_RSW;
  if (ext == "rst") return MAPFILE_RST;
  if (ext == "mtw") return MAPFILE_MTW;
  if (ext == "mtl") return MAPFILE_MTL;
  if (ext == "mtq") return MAPFILE_MTQ;
  return 0;
}

}  // namespace

extern "C" int mapCheckFile(const char* name) {
  return Guard(0, [&] {
    if (!name || !*name) return 0;
    const std::string path = cp1251::ToUtf8(name);
    unsigned char head[16] = {};
    const long n = ReadHead(path, head, sizeof head);
    if (n <= 0) return 0;
    if (n >= 16 && std::memcmp(head, "SQLite format 3", 16) == 0) return VectorKind(path);
    if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                   (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))) {
      const int ours = TiffKind(Extension(path));
      if (ours) return ours;
      return head[0] == 'I' ? MAPFILE_TIFF : MAPFILE_TIFFBE;
    }
    if (n >= 2 && head[0] == 'B' && head[1] == 'M') return MAPFILE_BMP;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return MAPFILE_JPEG;
    if (n >= 4 && head[0] == 0x0A && head[1] <= 5 && head[2] == 1) return MAPFILE_PCX;
    return 0;
  });
}
