// The files lotvel-map export writes, through GDAL: never over an existing
// file, and removed again, with every file beside them, unless the whole
// export finishes.
#pragma once

#include <gdal_priv.h>
#include <ogr_feature.h>

#include <functional>
#include <string>
#include <vector>

class OGRLayer;
class OGRSpatialReference;

namespace mapcli {

class Output {
 public:
  // `sidecars`: the other files the driver writes for `path` (a
  // Shapefile's .shx, .dbf …), checked and removed with it.
  Output(const std::string& path, const char* driverName, const char* const* options,
         std::vector<std::string> sidecars = {});
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  OGRLayer* Layer(const char* name, const OGRSpatialReference* srs, OGRwkbGeometryType type, const char* const* options);
  void Field(OGRLayer* layer, const std::string& name, OGRFieldType type, int width = 0);
  void Add(OGRLayer* layer, OGRFeature& f);
  // Closes the file, writing what the driver kept back; throws Failure
  // when that fails. The files stay only once kept.
  void Close();
  void Keep() { kept_ = true; }
  // Close and keep: the export of this one file is done.
  void Finish() {
    Close();
    Keep();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> sidecars_;
  GDALDatasetUniquePtr ds_;
  bool kept_ = false;
};

// Throws Failure when `path` exists: an export never overwrites.
void MustBeNew(const std::string& path);

// Writes `content` into the new file `path`, durably; throws Failure (and
// leaves no file) when it exists or cannot be written.
void WriteNewFile(const std::string& path, const std::string& content);

// Gives a file the export has just written what a driver leaves out: its
// text through `change`, written beside and renamed over it. On a failure
// neither is left and Failure is thrown.
void RewriteFile(const std::string& path, const std::function<void(std::string&)>& change);

// The fix quality of a track point or fix (semantics QUALITY, SATELLITES,
// HDOP), its depth and the transducer's draft that went into it (DEPTH,
// DRAFT), and a reduced sounding's measured depth and the water level taken
// off it (MEASURED_DEPTH, TIDE_LEVEL) go into columns of their own, typed,
// under these names.
struct TypedColumn {
  const char* key;
  const char* column;
  OGRFieldType type;
};
inline constexpr TypedColumn kTypedColumns[] = {{"QUALITY", "quality", OFTInteger},
                                                {"SATELLITES", "satellites", OFTInteger},
                                                {"HDOP", "hdop", OFTReal},
                                                {"DEPTH", "depth", OFTReal},
                                                {"DRAFT", "draft", OFTReal},
                                                {"MEASURED_DEPTH", "measured_depth", OFTReal},
                                                {"TIDE_LEVEL", "water_level", OFTReal}};

// A number stored as a semantic's text into a numeric field (by index);
// nothing for a text that is no number.
void SetNumber(OGRFeature& f, int field, const std::string& text);

}  // namespace mapcli
