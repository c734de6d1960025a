#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include "Runtime/Mono/MonoThreadSanitizerLocks.h"

// The runtime library's lock slots sit in a read-only table (full relocation
// at load) or a writable one (lazy binding, which the loader writes later):
// patching one must leave its page as it found it.
TEST(RuntimeLockRouting, APatchedSlotsPageKeepsItsProtection)
{
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (int protection : {PROT_READ, PROT_READ | PROT_WRITE})
  {
    SCOPED_TRACE(protection);
    void* memory = mmap(nullptr, page, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, memory);
    void** slot = static_cast<void**>(memory) + 3;
    int target = 0;
    EXPECT_TRUE(PatchPointerKeepingProtection(slot, &target));
    EXPECT_EQ(&target, *slot);
    EXPECT_EQ(protection, PageProtection(slot));
    munmap(memory, page);
  }
  EXPECT_EQ(-1, PageProtection(nullptr));
}
