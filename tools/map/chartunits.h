// Depths and heights of an S-57 cell in metres. A cell gives its depths
// (soundings, depth ranges and contours, the depth over a danger) and its
// heights in the units its DSID record names (DSPM_DUNI, DSPM_HUNI); maps
// hold metres, and rules compare metres.
#pragma once

#include <string>
#include <utility>
#include <vector>

class GDALDataset;
class OGRFeature;
class OGRFeatureDefn;

namespace mapcli {

class ChartUnits {
 public:
  // The units of a cell as its DSID record gives them (metres when it says
  // none). Throws Failure for a code S-57 does not have.
  static ChartUnits Of(GDALDataset& cell);

  // The fields of a layer that hold depths or heights, each with the
  // factor to metres; empty when the cell is in metres already.
  std::vector<std::pair<int, double>> Fields(const OGRFeatureDefn& layer) const;
  // What the cell's units were, for the record ("depths in feet"); empty
  // for metres.
  std::string Note() const;

  double depth = 1, height = 1;  // metres per unit
  std::string depthUnit, heightUnit;  // names when not metres
};

// Turns the fields into metres, each item of a list of reals too.
void ToMetres(OGRFeature& feature, const std::vector<std::pair<int, double>>& fields);

}  // namespace mapcli
