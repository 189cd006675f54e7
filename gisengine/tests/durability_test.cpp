// A process committing objects is killed at a random moment, many times:
// every object whose commit returned is there and the file is intact.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "testkit.h"

extern char** environ;

using namespace testkit;

namespace {

struct Committed {
  int key, n;
};

// Starts the committing child, kills it after `delay`, returns what it
// reported as committed.
std::vector<Committed> RunAndKill(const std::string& file, std::chrono::milliseconds delay, const char* mode = nullptr) {
  int pipefd[2];
  EXPECT_EQ(::pipe(pipefd), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  const std::string program = std::string(LOTVEL_BIN_DIR) + "/gis_commit_loop";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), const_cast<char*>(mode), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  // Wait for the first commit (start-up time varies a lot under sanitizers
  // and load), then kill at a random moment of the loop.
  std::string out;
  char buffer[4096];
  ssize_t n;
  while (out.find('\n') == std::string::npos && (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, n);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  ::close(pipefd[0]);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
  std::vector<Committed> done;
  std::istringstream lines(out);
  Committed c{};
  while (lines >> c.key >> c.n) done.push_back(c);
  return done;
}

TEST(Durability, KilledWhileCommitting) {
  mapZuvEdozasStart();
  TempDir dir;
  const std::string file = dir / "killed.map";
  const MAPPLANREC rec = PlanRecord();
  mapCloseMap(mapCreatePlane(file.c_str(), Rsc().c_str(), &rec));
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> delay(0, 150);
  std::vector<Committed> all;
  for (int round = 0; round < 25; ++round) {
    const auto done = RunAndKill(file, std::chrono::milliseconds(delay(random)));
    all.insert(all.end(), done.begin(), done.end());
    Messages messages;
    const HMAP map = mapOpenData(file.c_str(), 0);
    ASSERT_NE(map, 0) << "round " << round;
    EXPECT_TRUE(messages.All().empty());
    const int stored = mapGetObjectKeys(map, map, nullptr, 0);
    EXPECT_GE(stored, static_cast<int>(all.size()));
    EXPECT_LE(stored, static_cast<int>(all.size()) + round + 1) << "at most one commit per kill in flight";
    for (const auto& c : all) {
      const HOBJ obj = mapReadObjectByKey(map, map, c.key);
      ASSERT_NE(obj, 0) << "key " << c.key << " was committed before the kill";
      double x = 0, y = 0;
      mapGetPlanePoint(obj, 1, 0, &x, &y);
      EXPECT_EQ(x, c.n);
      EXPECT_EQ(y, c.n * 2.0);
      mapFreeObject(obj);
    }
    mapCloseData(map);
  }
  EXPECT_GE(all.size(), 25u) << "the child committed in every round";
  const std::string integrity = Shell("ogrinfo -ro -q " + file + " -sql 'PRAGMA integrity_check' 2>&1");
  EXPECT_NE(integrity.find("= ok"), std::string::npos) << integrity;
}

// With the outbox on, the queue holds exactly the objects stored, however
// the committing process ends: nothing committed is missed, nothing queued
// that was not committed.
TEST(Durability, KilledWhileCommittingWithTheOutboxOn) {
  mapZuvEdozasStart();
  TempDir dir;
  const std::string file = dir / "outbox.map";
  const MAPPLANREC rec = PlanRecord();
  const HMAP created = mapCreatePlane(file.c_str(), Rsc().c_str(), &rec);
  ASSERT_EQ(mapSetSiteOutbox(created, created), 1);
  mapCloseMap(created);
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay(0, 150);
  for (int round = 0; round < 10; ++round) {
    RunAndKill(file, std::chrono::milliseconds(delay(random)));
    const std::string diff = Shell("ogrinfo -ro -q " + file +
                                   " -sql 'SELECT (SELECT COUNT(*) FROM objects) AS stored, (SELECT COUNT(*) FROM "
                                   "lotvel_queue) AS queued, (SELECT COUNT(*) FROM objects o WHERE NOT EXISTS (SELECT "
                                   "1 FROM lotvel_queue q WHERE q.objkey = o.objkey)) AS missed' 2>&1");
    const auto value = [&diff](const std::string& name) {
      const auto at = diff.find(name + " (Integer) = ");
      return at == std::string::npos ? -1 : std::stoi(diff.substr(at + name.size() + 13));
    };
    EXPECT_GT(value("stored"), round) << diff;
    EXPECT_EQ(value("queued"), value("stored")) << "round " << round << ": " << diff;
    EXPECT_EQ(value("missed"), 0) << "round " << round << ": " << diff;
  }
}

// A batch never ended leaves nothing behind when its process is killed: the
// objects committed before it are all there, none of the batch's.
TEST(Durability, KilledInsideABatch) {
  mapZuvEdozasStart();
  TempDir dir;
  const std::string file = dir / "batch.map";
  const MAPPLANREC rec = PlanRecord();
  mapCloseMap(mapCreatePlane(file.c_str(), Rsc().c_str(), &rec));
  auto count = [&file] {
    const HMAP map = mapOpenData(file.c_str(), 0);
    const int n = map ? mapGetObjectKeys(map, map, nullptr, 0) : -1;
    mapCloseData(map);
    return n;
  };
  ASSERT_FALSE(RunAndKill(file, std::chrono::milliseconds(30)).empty());
  const int stored = count();
  ASSERT_GT(stored, 0);
  const auto inBatch = RunAndKill(file, std::chrono::milliseconds(100), "batch");
  EXPECT_GT(inBatch.size(), 1u) << "the batch had objects when it was killed";
  EXPECT_EQ(count(), stored);
  const std::string integrity = Shell("ogrinfo -ro -q " + file + " -sql 'PRAGMA integrity_check' 2>&1");
  EXPECT_NE(integrity.find("= ok"), std::string::npos) << integrity;
}

}  // namespace
