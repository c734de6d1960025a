#include "Tests/Runtime/Scripting/NativeProbe.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  int32_t gLiveGuards = 0;

  struct Guard
  {
    Guard() { ++gLiveGuards; }
    ~Guard() { --gLiveGuards; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
  };

  // A nested native frame, so the raise crosses more than the binding itself.
  void RaiseNested(int32_t kind)
  {
    Guard inner;
    std::vector<std::string> owned(3, std::string(64, 'x'));
    switch (kind)
    {
    case 0: RaiseNullReferenceExceptionFormat("probe %d", kind);
    case 1: RaiseEngineException("engine %s", "probe");
    case 2: RaiseArgumentException("bad %d", 7);
    case 3: throw std::runtime_error("native failure");
    case 4: throw std::bad_alloc();
    case 6: RaiseManagedException("System.IO", "FileNotFoundException", "missing %s", "probe.txt");
    case 7: RaiseSystemException("InvalidOperationException", "bad state %d", 3);
    default: break;
    }
  }
}

// The runtime copies the stack down to stackData on a state change; with the
// address sanitizer that range must hold no guard zones.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address"), noinline))
#endif
uint8_t NativeProbe_get_runsInRuntimeNormalState()
{
  if (mono_threads_enter_gc_unsafe_region == nullptr || mono_threads_exit_gc_unsafe_region == nullptr)
    return 1;
  void* stackData = nullptr;
  // A cookie means the call came in from a collector-safe region.
  void* cookie = mono_threads_enter_gc_unsafe_region(&stackData);
  if (cookie != nullptr)
    mono_threads_exit_gc_unsafe_region(cookie, &stackData);
  return cookie == nullptr ? 1 : 0;
}

int32_t NativeProbe_Add(int32_t a, int32_t b)
{
  return a + b;
}

void NativeProbe_RaiseWhileHolding(int32_t kind)
{
  Guard outer;
  RaiseNested(kind);
}

int32_t NativeProbe_get_liveGuards()
{
  return gLiveGuards;
}

int32_t NativeProbe_TagOf(MonoString* name)
{
  return MonoStringToTag(name);
}

void NativeProbe_RaiseEngineMessage(int32_t length)
{
  const std::string message(size_t(length > 0 ? length : 0), 'x');
  RaiseEngineException("%s", message.c_str());
}

void NativeProbe_DestroyImmediate(MonoObject* target)
{
  if (target == nullptr)
    return;
  DestroyObjectImmediate(GetWrapperCachedPtr(target));
}
