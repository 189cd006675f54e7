// Records track points into a plan on a small file system, as the survey
// does (one durable commit per point), and prints what happened:
//   committed N       points stored before the first refusal (or the limit)
//   maxlog BYTES      the largest the write-ahead log grew meanwhile
//   said TEXT         the library's message at the refusal (UTF-8)
// Used by the engine's tests inside a mount namespace with a tmpfs of a few
// megabytes at FOLDER: records until the disk refuses (at most LIMIT
// points).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cp1251.h"
#include "zuvedoza.h"

namespace {

std::string said;

void Keep(const char* text, void*) { said = cp1251::ToUtf8(text); }

int Record(HMAP map, int n) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  mapRegisterObject(obj, 12120000, LOCAL_MARK);
  mapAppendPointPlane(obj, 4766000 + n % 5000 * 0.7, 22731000 + n / 5000 * 50.0, 0);
  char time[32];
  std::snprintf(time, sizeof time, "2026-06-01T%02d:%02d:%02d.00Z", n / 3600 % 24, n / 60 % 60, n % 60);
  mapAppendSemantic(obj, 102, time);
  mapSetObjectBotScale(obj, 1);
  const int key = mapCommitWithPlace(obj);
  mapFreeObject(obj);
  return key;
}

long long SizeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  const long limit = argc > 2 ? std::atol(argv[2]) : 1000000;
  mapZuvEdozasStart();
  mapSetMapAccessLanguage(2);
  mapSetMessageHandler(&Keep, nullptr);
  const std::string file = folder + "/survey.map";
  MAPPLANREC rec{};
  rec.Length = sizeof rec;
  rec.Sheet.Length = sizeof rec.Sheet;
  rec.Scale = 2000;
  rec.Sheet.Corner[0] = {4765000, 22730000};
  rec.Sheet.Corner[1] = {4770000, 22730000};
  rec.Sheet.Corner[2] = {4770000, 22735000};
  rec.Sheet.Corner[3] = {4765000, 22735000};
  const HMAP map = mapCreatePlane(file.c_str(), (std::string(LOTVEL_BIN_DIR) + "/plan501.rsc").c_str(), &rec);
  if (!map) {
    std::printf("said %s\n", said.c_str());
    return 1;
  }
  long committed = 0;
  long long maxLog = 0;
  while (committed < limit && Record(map, int(committed + 1)) != 0) {
    ++committed;
    if (const long long log = SizeOf(file + "-wal"); log > maxLog) maxLog = log;
  }
  std::printf("committed %ld\nmaxlog %lld\nsaid %s\n", committed, maxLog, said.c_str());
  std::fflush(stdout);
  mapCloseData(map);
  return 0;
}
