// GDAL as the three outward commands use it: quiet, with its last message
// for the one line a failure prints.
#pragma once

#include <optional>
#include <string>

#include <gdal_priv.h>

class OGRFeature;
class OGRSpatialReference;

namespace mapcli {

// Registers GDAL's drivers once and keeps its reports off the terminal
// while alive.
class GdalSession {
 public:
  GdalSession();
  ~GdalSession();
  GdalSession(const GdalSession&) = delete;
  GdalSession& operator=(const GdalSession&) = delete;
};

// GDAL's last error message, or `fallback` when the last report was none
// or only a warning.
std::string GdalMessage(const std::string& fallback);

// Throws Failure when `path` is a local file name that does not exist
// (GDAL's own message for it would not say so).
void MustExist(const std::string& path);

// GPX extensions of Lotvel's own namespace (<lotvel:fixno>); GDAL reads
// them back as fields named lotvel_fixno.
constexpr const char* kGpxNamespace = "lotvel";
constexpr const char* kGpxNamespaceUri = "urn:lotvel:gpx-extensions:1";

// An attribute as text (lists joined by commas, a date and time as ISO 8601,
// "2026-06-01T10:20:30.250Z" in UTC), nullopt when unset, null or empty.
std::optional<std::string> FieldText(const OGRFeature& feature, int field);

// The coordinate system as WKT for PROJ (empty when none), and whether the
// data give it latitude or northing first against GIS order.
std::string WktOf(const OGRSpatialReference* srs);
bool SwapsAxes(const OGRSpatialReference* srs);

// The coordinate system a map of SK-42 Gauss-Krueger zone `zone` declares:
// the zone's plane with the survey's shift to WGS-84 attached, in GIS order
// (east, north). GeoPackages, Shapefiles and rasters written for a zone map
// carry it.
OGRSpatialReference ZoneSrs(int zone);

}  // namespace mapcli
