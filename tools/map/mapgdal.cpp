/*
 * Wraps GDAL for the map commands: a GdalSession registers drivers once and, while alive, keeps
 * GDAL's reports off the terminal but still recorded for GdalMessage to read. The free functions
 * turn fields and coordinate systems into the text and flags the commands use.
 */
#include "mapgdal.h"

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <cstdlib>

#include "mapcli.h"
#include "sk42system.h"

namespace mapcli {

GdalSession::GdalSession() {
  // A function-local static is initialised once, even across threads, so GDALAllRegister runs only
  // for the first session.
  static const bool registered = [] {
    GDALAllRegister();
    return true;
  }();
  (void)registered;
  // The destructor pops the handler pushed here. The reset drops any error left from earlier
  // calls, so GdalMessage does not report it.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
}

GdalSession::~GdalSession() { CPLPopErrorHandler(); }

std::string GdalMessage(const std::string& fallback) {
  if (CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal) return fallback;  // warnings say nothing of it
  const char* m = CPLGetLastErrorMsg();
  // A failure with a null or empty message also gives the fallback.
  return m && *m ? std::string(m) : fallback;
}

void MustExist(const std::string& path) {
  struct stat st{};
  // rfind("/vsi", 0) is a prefix test. GDAL's virtual paths, such as /vsizip/, are not local
  // files, so stat is skipped for them.
  if (path.rfind("/vsi", 0) != 0 && ::stat(path.c_str(), &st) != 0) throw Failure(path + ": no such file");
}

namespace {

// A field set and not null as text.
std::optional<std::string> TextOf(const OGRFeature& f, int field) {
  std::string text;
  // Commas go only between items: {3, 5} gives "3,5". An empty list gives "", which FieldText
  // turns into nullopt.
  auto join = [&text](const std::string& item) { text += (text.empty() ? "" : ",") + item; };
  int n = 0;
  switch (f.GetFieldDefnRef(field)->GetType()) {
    case OFTIntegerList: {
      const int* v = f.GetFieldAsIntegerList(field, &n);
      for (int i = 0; i < n; ++i) join(std::to_string(v[i]));
      return text;
    }
    case OFTInteger64List: {
      const GIntBig* v = f.GetFieldAsInteger64List(field, &n);
      for (int i = 0; i < n; ++i) join(std::to_string(v[i]));
      return text;
    }
    case OFTRealList: {
      const double* v = f.GetFieldAsDoubleList(field, &n);
      for (int i = 0; i < n; ++i) join(CPLSPrintf("%.15g", v[i]));
      return text;
    }
    case OFTStringList: {
      for (char** s = f.GetFieldAsStringList(field); s && *s; ++s) join(*s);
      return text;
    }
    case OFTDateTime: {
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, tz = 0;
      float sec = 0;
      if (!f.GetFieldAsDateTime(field, &y, &mo, &d, &h, &mi, &sec, &tz)) return std::nullopt;
      std::string zone;  // GDAL's flag: 0 unknown, 1 local time, 100 UTC, else 100 + quarter hours
      if (tz == 100) {
        zone = "Z";
      } else if (tz > 1) {
        // tz 104 gives 60 minutes, "+01:00"; tz 98 gives 30 minutes, "-00:30". A tz of 0 or 1
        // leaves no zone.
        const int minutes = std::abs(tz - 100) * 15;
        zone = CPLSPrintf("%c%02d:%02d", tz > 100 ? '+' : '-', minutes / 60, minutes % 60);
      }
      return std::string(CPLSPrintf("%04d-%02d-%02dT%02d:%02d:%06.3f", y, mo, d, h, mi, sec)) + zone;
    }
    default:
      return std::string(f.GetFieldAsString(field));
  }
}

}  // namespace

std::optional<std::string> FieldText(const OGRFeature& f, int field) {
  // A negative index, as from a field lookup that found nothing, is no value.
  if (field < 0 || !f.IsFieldSetAndNotNull(field)) return std::nullopt;
  std::optional<std::string> text = TextOf(f, field);
  // An empty value (an S-57 cell's way of saying it is unknown, an empty
  // list, an empty string) is no value.
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::string WktOf(const OGRSpatialReference* srs) {
  if (!srs || srs->IsEmpty()) return {};
  char* wkt = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  // wkt was allocated by GDAL, so it is released with CPLFree on both the failing and the
  // succeeding path.
  if (srs->exportToWkt(&wkt, options) != OGRERR_NONE || !wkt) {
    CPLFree(wkt);
    throw Failure("the source's coordinate system cannot be written for PROJ");
  }
  std::string text(wkt);
  CPLFree(wkt);
  return text;
}

OGRSpatialReference ZoneSrs(int zone) {
  OGRSpatialReference srs;
  if (srs.importFromWkt(Sk42ZoneWkt(zone).c_str()) != OGRERR_NONE)
    throw Failure("GDAL cannot read the coordinate system of zone " + std::to_string(zone));
  // Traditional GIS order makes the data easting, northing, whatever axis order the WKT declares.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

bool SwapsAxes(const OGRSpatialReference* srs) {
  if (!srs || srs->IsEmpty()) return false;
  // The copy leaves the caller's mapping as it is. For EPSG:4326 under the authority's order the
  // mapping is {1,2} and under GIS order {2,1}, so a swap is reported.
  OGRSpatialReference gis(*srs);
  gis.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return gis.GetDataAxisToSRSAxisMapping() != srs->GetDataAxisToSRSAxisMapping();
}

}  // namespace mapcli
