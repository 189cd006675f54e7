// Commits point objects into a map in a loop and prints "key n" after each
// commit returned, until killed. Used by the durability tests; with a second
// argument "batch" every commit is part of one batch that is never ended,
// with "outbox" it only switches the map's outbox on and ends.
#include <cstdio>
#include <string>

#include "zuvedoza.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  if (argc != 2 && mode != "batch" && mode != "outbox") return 2;
  mapZuvEdozasStart();
  const HMAP map = mapOpenData(argv[1], 0);
  if (!map) return 1;
  if (mode == "outbox") {
    const int on = mapSetSiteOutbox(map, map);
    mapCloseData(map);
    return on ? 0 : 5;
  }
  if (mode == "batch" && !mapBeginSiteBatch(map, map)) return 4;
  for (int n = 1;; ++n) {
    const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
    mapRegisterObject(obj, 12120000, LOCAL_MARK);
    mapAppendPointPlane(obj, n, n * 2.0, 0);
    mapSetObjectBotScale(obj, 1);
    const int key = mapCommitWithPlace(obj);
    mapFreeObject(obj);
    if (key == 0) return 3;
    std::printf("%d %d\n", key, n);
    std::fflush(stdout);
  }
}
