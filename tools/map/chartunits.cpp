/*
 * Reads a cell's DSID record to learn its depth and height unit codes and turns them into
 * metres-per-unit factors and unit names. Of must run first, because Fields and Note read what it
 * set. Fields lists a layer's depth and height attributes by index, each with its factor, and
 * ToMetres multiplies those fields of a feature in place.
 */
#include "chartunits.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "mapcli.h"

namespace mapcli {
namespace {

constexpr double kFoot = 0.3048, kFathom = 1.8288;

// Attributes of S-57 object classes that hold depths, and heights
// (GDAL's DEPTH is the depth of a sounding).
constexpr const char* kDepths[] = {"DEPTH", "DRVAL1", "DRVAL2", "VALSOU", "VALDCO"};
constexpr const char* kHeights[] = {"HEIGHT", "ELEVAT", "VERCLR", "VERCCL", "VERCOP", "VERCSA", "VERLEN"};

// Gives 1, the code for metres, when there is no DSID feature, when the field is missing, or when
// it is unset or null.
int Code(OGRFeature* dsid, const char* field) {
  const int i = dsid ? dsid->GetFieldIndex(field) : -1;
  return i >= 0 && dsid->IsFieldSetAndNotNull(i) ? dsid->GetFieldAsInteger(i) : 1;
}

}  // namespace

ChartUnits ChartUnits::Of(GDALDataset& cell) {
  ChartUnits u;
  OGRLayer* layer = cell.GetLayerByName("DSID");
  // Rewinds the layer so that GetNextFeature gives its first feature even if the layer was read
  // before.
  if (layer) layer->ResetReading();
  OGRFeatureUniquePtr dsid(layer ? layer->GetNextFeature() : nullptr);
  // DUNI 1 metres, 2 fathoms and feet (the values in fathoms), 3 feet, 4
  // fathoms and fractions; HUNI 1 metres, 2 feet.
  switch (const int duni = Code(dsid.get(), "DSPM_DUNI")) {
    case 1: break;
    case 2: u.depth = kFathom, u.depthUnit = "fathoms and feet"; break;
    case 3: u.depth = kFoot, u.depthUnit = "feet"; break;
    case 4: u.depth = kFathom, u.depthUnit = "fathoms"; break;
    default: throw Failure("the cell gives depths in units S-57 does not have (DUNI " + std::to_string(duni) + ")");
  }
  switch (const int huni = Code(dsid.get(), "DSPM_HUNI")) {
    case 1: break;
    case 2: u.height = kFoot, u.heightUnit = "feet"; break;
    default: throw Failure("the cell gives heights in units S-57 does not have (HUNI " + std::to_string(huni) + ")");
  }
  return u;
}

std::vector<std::pair<int, double>> ChartUnits::Fields(const OGRFeatureDefn& layer) const {
  std::vector<std::pair<int, double>> fields;
  auto take = [&](const char* const* names, std::size_t n, double factor) {
    // A factor of 1 means metres, so nothing is added: a metric cell gets an empty list, and
    // ToMetres leaves its features as they are.
    if (factor == 1) return;
    // Names the layer lacks are skipped. For example, a feet cell's layer with only VALSOU gives
    // one pair: its index with 0.3048.
    for (std::size_t i = 0; i < n; ++i)
      if (const int index = layer.GetFieldIndex(names[i]); index >= 0) fields.emplace_back(index, factor);
  };
  take(kDepths, std::size(kDepths), depth);
  take(kHeights, std::size(kHeights), height);
  return fields;
}

std::string ChartUnits::Note() const {
  std::string note;
  if (!depthUnit.empty()) note = "the cell gives depths in " + depthUnit;
  // Depths and heights both in feet give "the cell gives depths in feet, heights in feet; the map
  // holds them in metres".
  if (!heightUnit.empty()) note += (note.empty() ? "the cell gives heights in " : ", heights in ") + heightUnit;
  return note.empty() ? note : note + "; the map holds them in metres";
}

void ToMetres(OGRFeature& f, const std::vector<std::pair<int, double>>& fields) {
  for (const auto& [field, factor] : fields) {
    // Unset and null fields stay so rather than becoming zero.
    if (!f.IsFieldSetAndNotNull(field)) continue;
    // The list is copied before scaling because SetField replaces the list the returned pointer
    // reads from.
    if (f.GetFieldDefnRef(field)->GetType() == OFTRealList) {
      int n = 0;
      const double* v = f.GetFieldAsDoubleList(field, &n);
      std::vector<double> metres(v, v + n);
      for (double& m : metres) m *= factor;
      f.SetField(field, n, metres.data());
    } else {
      f.SetField(field, f.GetFieldAsDouble(field) * factor);
    }
  }
}

}  // namespace mapcli
