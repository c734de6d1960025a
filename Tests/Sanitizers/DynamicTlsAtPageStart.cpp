// Puts a loaded library's thread-local block 16 bytes into a page, then ends
// with the leak check: the layout that made the check crash in a test program
// now and then, made certain. Run with quarantine off (quarantine_size_mb=0,
// thread_local_quarantine_size_kb=0) so a freed chunk is the next one given
// out. Exit 0: the check ran to its end; 2: the layout was not reached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
const size_t kChunks = 1 << 20;
// Reached from here, so the checker does not report them.
void* gKept[kChunks];
}

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: %s <small TLS module>\n", argv[0]);
    return 2;
  }
  // Hand back every chunk of the block's size class that starts 16 bytes
  // into a page: the allocator gives out the last freed first.
  int freed = 0;
  for (size_t i = 0; i < kChunks && freed < 64; ++i)
  {
    gKept[i] = std::malloc(32);
    if (reinterpret_cast<uintptr_t>(gKept[i]) % 4096 == 16)
    {
      std::free(gKept[i]);
      gKept[i] = nullptr;
      ++freed;
    }
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (module == nullptr)
  {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using Touch = char* (*)();
  const Touch touch = reinterpret_cast<Touch>(dlsym(module, "TouchSmallTlsBlock"));
  if (touch == nullptr)
  {
    std::fprintf(stderr, "TouchSmallTlsBlock not found\n");
    return 2;
  }
  const uintptr_t block = reinterpret_cast<uintptr_t>(touch());
  if (block % 4096 != 16)
  {
    std::fprintf(stderr, "the block is at %#zx, not 16 bytes into a page\n", static_cast<size_t>(block));
    return 2;
  }
  std::printf("thread-local block at %#zx\n", static_cast<size_t>(block));
  return 0;
}
