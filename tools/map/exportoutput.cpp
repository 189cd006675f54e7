/*
 * Keeps an export from overwriting files or leaving them half-written. WriteNewFile creates with
 * O_EXCL, syncs, and removes the file on any error. RewriteFile reads a written file back, changes
 * it, and renames a .part copy over it. Output wraps a GDAL dataset: it checks that its path and
 * sidecars are new and throws Failure whenever GDAL refuses. Its destructor deletes every file
 * unless Keep was called, so Close and then Keep (Finish) is the order that leaves a finished
 * export.
 */
#include "exportoutput.h"

#include <fcntl.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "mapcli.h"
#include "mapgdal.h"

namespace mapcli {

void MustBeNew(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) throw Failure(path + " already exists");
}

void WriteNewFile(const std::string& path, const std::string& content) {
  // O_EXCL fails if the file appeared after an earlier MustBeNew check, so nothing is ever
  // truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure(errno == EEXIST ? path + " already exists" : "cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == content.size() && ::fsync(fd) == 0;
  // errno is saved before close can change it; a short write with errno 0 is reported as EIO.
  const int why = errno;
  // Close runs even after a failed write, and its own failure also counts.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw Failure("cannot write " + path + ": " + std::strerror(why ? why : EIO));
  }
}

void RewriteFile(const std::string& path, const std::function<void(std::string&)>& change) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      ::unlink(path.c_str());
      throw Failure("cannot read back " + path);
    }
  }
  change(text);
  const std::string part = path + ".part";
  try {
    // Any failure here removes the original too, so no half-changed export is left. A leftover
    // .part also fails here, as already existing.
    WriteNewFile(part, text);
  } catch (const Failure&) {
    ::unlink(path.c_str());
    throw;
  }
  // The rename replaces the file in one step, so the path holds either the old text or the new
  // one.
  if (::rename(part.c_str(), path.c_str()) != 0) {
    const int why = errno;
    ::unlink(part.c_str());
    ::unlink(path.c_str());
    throw Failure("cannot write " + path + ": " + std::strerror(why));
  }
}

Output::Output(const std::string& path, const char* driverName, const char* const* options,
               std::vector<std::string> sidecars)
    : path_(path), sidecars_(std::move(sidecars)) {
  MustBeNew(path);
  for (const std::string& s : sidecars_) MustBeNew(s);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
  if (!driver) throw Failure(std::string("GDAL has no ") + driverName + " driver");
  // Zero size and bands with GDT_Unknown make a vector-only dataset.
  ds_.reset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, const_cast<char**>(options)));
  if (!ds_) throw Failure("cannot write " + path + ": " + GdalMessage("refused"));
}

Output::~Output() {
  // Closes the dataset first, so the driver has finished with the files before they are unlinked.
  ds_.reset();
  if (kept_) return;
  ::unlink(path_.c_str());
  for (const std::string& s : sidecars_) ::unlink(s.c_str());
}

OGRLayer* Output::Layer(const char* name, const OGRSpatialReference* srs, OGRwkbGeometryType type,
                        const char* const* options) {
  OGRLayer* layer = ds_->CreateLayer(name, const_cast<OGRSpatialReference*>(srs), type, const_cast<char**>(options));
  if (!layer) throw Failure("cannot write " + path_ + ": " + GdalMessage("no layer"));
  return layer;
}

void Output::Field(OGRLayer* layer, const std::string& name, OGRFieldType type, int width) {
  OGRFieldDefn field(name.c_str(), type);
  field.SetWidth(width);
  if (layer->CreateField(&field) != OGRERR_NONE) throw Failure("cannot write " + path_ + ": " + GdalMessage(name));
}

void Output::Add(OGRLayer* layer, OGRFeature& f) {
  if (layer->CreateFeature(&f) != OGRERR_NONE) throw Failure("cannot write " + path_ + ": " + GdalMessage("refused"));
}

void Output::Close() {
  if (!ds_) return;
  // Clears earlier errors, so only an error raised while the driver flushes on close is reported.
  CPLErrorReset();
  ds_.reset();
  if (CPLGetLastErrorType() == CE_Failure) throw Failure("cannot write " + path_ + ": " + GdalMessage("refused"));
}

void SetNumber(OGRFeature& f, int field, const std::string& text) {
  if (text.empty() || field < 0) return;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a finite number: "12m", "nan" or "inf" leave the field unset.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return;
  if (f.GetFieldDefnRef(field)->GetType() == OFTInteger) {
    // "7.0" stores 7, while "3.5", or a value of 1e9 or more in magnitude, leaves an integer field
    // unset.
    if (value == std::floor(value) && std::abs(value) < 1e9) f.SetField(field, static_cast<int>(value));
  } else {
    f.SetField(field, value);
  }
}

}  // namespace mapcli
