// libFuzzer target over the library's open paths: the first byte of an input
// chooses the kind of file the rest is written as; the file then goes through
// mapCheckFile and mapOpenData (or, for a classifier, through opening a map
// bound to it) and a few look-ups. Nothing may crash or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zuvedoza.h"

namespace {

const char* const kExtensions[] = {".map", ".sit", ".rsc", ".rsw", ".mtw", ".bmp", ".tif"};
std::string folder;
std::string boundMap;  // a map whose classifier is the fuzzed .rsc

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void Explore(HMAP map) {
  mapGetMapName(map);
  mapGetMapScale(map);
  double x = 10, y = 10;
  mapPlaneToPicture(map, &x, &y);
  mapPictureToPlane(map, &x, &y);
  int32_t px = 5, py = 5;
  mapSetViewScale(map, &px, &py, 5000);
  const int count = mapGetObjectKeys(map, map, nullptr, 0);
  std::vector<int32_t> keys(count > 0 ? count : 0);
  mapGetObjectKeys(map, map, keys.data(), count);
  for (size_t i = 0; i < keys.size() && i < 50; ++i) {
    const HOBJ obj = mapReadObjectByKey(map, map, keys[i]);
    mapObjectName(obj);
    mapGetText(obj, 0);
    MAPDFRAME f;
    mapObjectViewFrameEx(obj, &f, MAPPLACE_PICTURE);
    mapFreeObject(obj);
  }
  const HRSC rsc = mapGetRscIdent(map, map);
  RSCOBJECT d;
  for (int i = 1; i <= mapGetRscObjectCount(rsc) && i < 50; ++i) mapGetRscObject(rsc, i, &d);
  for (int i = 1; i <= mapGetRscSemanticCount(rsc) && i < 50; ++i) mapGetRscSemanticNameByNumber(rsc, i);
  mapGetRstColorCount(map, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mapZuvEdozasStart();
  mapMessageEnable(0);
  char pattern[] = "/tmp/lotvel-fuzz-XXXXXX";
  folder = ::mkdtemp(pattern);
  // A plan bound to a classifier file the inputs overwrite.
  const std::string rsc = folder + "/bound.rsc";
  const std::string seed = std::string(LOTVEL_RSC);
  std::vector<uint8_t> text;
  if (FILE* f = std::fopen(seed.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  Write(rsc, text.data(), text.size());
  MAPPLANREC r{};
  r.Length = sizeof r;
  r.Sheet.Length = sizeof r.Sheet;
  r.Scale = 2000;
  r.Sheet.Corner[2] = {1000, 1000};
  boundMap = folder + "/bound.map";
  mapCloseMap(mapCreatePlane(boundMap.c_str(), rsc.c_str(), &r));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t kind = data[0] % (sizeof kExtensions / sizeof *kExtensions);
  const bool classifier = std::strcmp(kExtensions[kind], ".rsc") == 0;
  const std::string path = classifier ? folder + "/bound.rsc" : folder + "/input" + kExtensions[kind];
  Write(path, data + 1, size - 1);
  // A killed run leaves no journal behind that the next input would inherit.
  for (const char* extra : {"-wal", "-shm", "-journal"}) ::unlink((path + extra).c_str());
  mapCheckFile(path.c_str());
  const HMAP map = mapOpenData(classifier ? boundMap.c_str() : path.c_str(), 0);
  if (map) {
    Explore(map);
    mapCloseData(map);
  }
  return 0;
}
