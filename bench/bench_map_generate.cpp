// bench_map_generate FILE COUNT [RSC]: writes a synthetic 20 x 20 km plan of
// COUNT objects (for benchmarks and for trying painting on big maps).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cpl_error.h>

#include "bench_map_synth.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_map_generate FILE COUNT [RSC]\n");
    return 2;
  }
  CPLSetErrorHandler(CPLQuietErrorHandler);  // GDAL would warn of the .map extension
  const std::string rsc = argc > 3 ? argv[3] : std::string(LOTVEL_BIN_DIR) + "/plan501.rsc";
  return benchmap::Generate(argv[1], rsc, std::atoi(argv[2]), {}) ? 0 : 1;
}
