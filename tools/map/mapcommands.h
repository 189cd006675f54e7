// The commands of lotvel-map that reach beyond its own map files: import
// from other GIS, export to other tools, rasters under a map, soundings
// rebuilt from raw records. Each returns
// the exit status and throws Failure for a failure of the command.
#pragma once

namespace mapcli {

int Import(int argc, char** argv);
int Export(int argc, char** argv);
int AddRaster(int argc, char** argv);
// Planned survey lines over an area, written in one batch.
int PlanLines(int argc, char** argv);
// The map's outbox to the office database; the vessels' objects from it.
int Push(int argc, char** argv);
int Pull(int argc, char** argv);
// Prepares the office database once, as its owner; --sql prints the SQL.
int OfficeInit(int argc, char** argv);
// Soundings rebuilt from raw records of a survey, in one transaction.
int Soundings(int argc, char** argv);
// The survey's product: depths reduced to a datum, the crossline check, the
// depth surface as a GeoTIFF, isobaths; each writing in one batch.
int Tide(int argc, char** argv);
int Crosscheck(int argc, char** argv);
int Surface(int argc, char** argv);
int Contours(int argc, char** argv);

}  // namespace mapcli
