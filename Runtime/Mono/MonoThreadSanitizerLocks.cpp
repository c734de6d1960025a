#include "Runtime/Mono/MonoThreadSanitizerLocks.h"
#include "Runtime/Threads/ThreadSanitizerBuild.h"

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

int PageProtection(const void* address)
{
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr)
    return -1;
  int protection = -1;
  char line[512];
  while (std::fgets(line, sizeof(line), maps) != nullptr)
  {
    unsigned long begin = 0, end = 0;
    char permissions[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, permissions) != 3 || at < begin || at >= end)
      continue;
    protection = (permissions[0] == 'r' ? PROT_READ : 0) | (permissions[1] == 'w' ? PROT_WRITE : 0) |
                 (permissions[2] == 'x' ? PROT_EXEC : 0);
    break;
  }
  std::fclose(maps);
  return protection;
}

bool PatchPointerKeepingProtection(void** slot, void* target)
{
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) & ~(page - 1));
  // The table may sit in the read-only-after-relocation segment, or in a
  // writable one (lazy binding) that must stay writable for the loader.
  const int saved = PageProtection(slot);
  if (saved < 0)
    return false;
  if ((saved & PROT_WRITE) == 0 && mprotect(start, page, saved | PROT_READ | PROT_WRITE) != 0)
    return false;
  *slot = target;
  if ((saved & PROT_WRITE) == 0)
    mprotect(start, page, saved);
  return true;
}

#if BRIMO_THREAD_SANITIZER

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
  using TryLockFunction = int (*)(pthread_mutex_t*);
  // The C library's own trylock: the sanitizer follows none of the runtime's
  // lock calls (its library is ignored as a caller), so taking its locks
  // through the intercepted trylock would record owners whose unlocks it
  // never sees.
  TryLockFunction gLibraryTryLock = nullptr;

  // The pause goes through the sanitizer's interceptor, whose exit delivers
  // held signals: a suspend request is answered within one pause.
  int LockLettingSignalsThrough(pthread_mutex_t* mutex)
  {
    for (uint32_t attempt = 0;; ++attempt)
    {
      const int result = gLibraryTryLock(mutex);
      if (result != EBUSY)
        return result;
      timespec pause = {0, attempt < 16 ? 1000 : 50000};
      nanosleep(&pause, nullptr);
    }
  }

  // Dynamic-section addresses are usually relocated by the loader already;
  // an unrelocated one is an offset from the load base.
  uintptr_t Address(const link_map* map, ElfW(Addr) value)
  {
    return value < map->l_addr ? map->l_addr + value : value;
  }
}

bool RouteRuntimeLocksPastSignalHolds(void* library)
{
  link_map* map = nullptr;
  if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr)
    return false;
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Rela)* tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
  {
    switch (entry->d_tag)
    {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(Address(map, entry->d_un.d_ptr)); break;
      case DT_STRTAB: names = reinterpret_cast<const char*>(Address(map, entry->d_un.d_ptr)); break;
      case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(Address(map, entry->d_un.d_ptr)); break;
      case DT_PLTRELSZ: sizes[0] = entry->d_un.d_val; break;
      case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(Address(map, entry->d_un.d_ptr)); break;
      case DT_RELASZ: sizes[1] = entry->d_un.d_val; break;
      default: break;
    }
  }
  if (symbols == nullptr || names == nullptr)
    return false;
  if (gLibraryTryLock == nullptr)
  {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (libc == nullptr)
      return false;
    gLibraryTryLock = reinterpret_cast<TryLockFunction>(dlsym(libc, "pthread_mutex_trylock"));
    dlclose(libc);
    if (gLibraryTryLock == nullptr)
      return false;
  }
  for (int table = 0; table < 2; ++table)
  {
    if (tables[table] == nullptr)
      continue;
    const size_t count = sizes[table] / sizeof(ElfW(Rela));
    for (size_t i = 0; i < count; ++i)
    {
      const ElfW(Rela)& relocation = tables[table][i];
      const uint32_t type = ELF64_R_TYPE(relocation.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT)
        continue;
      const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(relocation.r_info)];
      if (strcmp(names + symbol.st_name, "pthread_mutex_lock") != 0)
        continue;
      void** slot = reinterpret_cast<void**>(map->l_addr + relocation.r_offset);
      if (!PatchPointerKeepingProtection(slot, reinterpret_cast<void*>(&LockLettingSignalsThrough)))
        return false;
    }
  }
  return true;
}

void ChooseRuntimeSuspendPolicyForThreadSanitizer()
{
  setenv("MONO_THREADS_SUSPEND", "coop", 0);
}

#else

bool RouteRuntimeLocksPastSignalHolds(void*)
{
  return true;
}

void ChooseRuntimeSuspendPolicyForThreadSanitizer()
{
}

#endif
