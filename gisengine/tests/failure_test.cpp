// Failures that are not the engine's own, such as an allocation that fails
// in the middle of a call, are reported like the engine's own: the call
// gives its failure value and the user gets a message. This executable
// replaces the global allocator so that a test can make the next allocation
// fail.
#include <cstdlib>
#include <new>

#include "testkit.h"

using namespace testkit;

namespace {

thread_local bool failNext = false;

void* Allocate(std::size_t size) {
  if (failNext) {
    failNext = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form that pairs with the plain delete, so that no block is taken
// from one allocator and given back to another.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST_F(PlanTest, AFailedAllocationIsReported) {
  const HOBJ obj = mapCreateObject(map, 1, 0x7FFD7FFD, 0);
  ASSERT_NE(obj, 0);
  mapSetMapAccessLanguage(2);
  Messages messages;
  failNext = true;  // the new point's room
  EXPECT_EQ(mapAppendPointPlane(obj, 1, 2, 0), 0);
  EXPECT_FALSE(failNext) << "the allocation was tried";
  ASSERT_EQ(messages.All().size(), 1u);
  EXPECT_EQ(Utf(messages.All()[0]), "Недостаточно памяти");
  EXPECT_EQ(mapPointCount(obj, 0), 0) << "nothing half done";
  EXPECT_EQ(mapAppendPointPlane(obj, 1, 2, 0), 1) << "and the next call works";
  mapFreeObject(obj);
}

}  // namespace
