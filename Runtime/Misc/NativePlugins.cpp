/*
 * Keeps the table of native plug-ins and passes graphics device changes and render events on to
 * them. Registering a module looks up its two optional entry points and appends a record; the
 * event calls walk the table, copying one record at a time under the lock and calling the plug-in
 * with the lock released. The device is reached through functions that SetPluginDeviceAccess
 * installs, and counts as absent until then.
 */
#include "Runtime/Misc/NativePlugins.h"
#include "Platform/Win32/ModuleLoader.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
struct PluginRecord
{
  void* module;
  PluginSetGraphicsDeviceFunc setDevice;
  PluginRenderEventFunc renderEvent;
};

// The device's thread reads while the main thread may append: the lock
// covers the array, never a call into a plug-in.
Mutex gPluginsLock;
dynamic_array<PluginRecord>& Plugins()
{
  static dynamic_array<PluginRecord> plugins(kMemDefault);
  return plugins;
}

std::atomic<const PluginDeviceAccess*> gDeviceAccess{nullptr};

bool DeviceExists(const PluginDeviceAccess*& access)
{
  // Acquire pairs with the release in SetPluginDeviceAccess, so a thread that sees the pointer
  // also sees the contents written before it was stored.
  access = gDeviceAccess.load(std::memory_order_acquire);
  return access != nullptr && access->exists();
}

// The record at index, or false past the end.
bool PluginAt(size_t index, PluginRecord& record)
{
  Mutex::AutoLock lock(gPluginsLock);
  if (index >= Plugins().size())
    return false;
  record = Plugins()[index];
  return true;
}
}

void SetPluginDeviceAccess(const PluginDeviceAccess* access)
{
  gDeviceAccess.store(access, std::memory_order_release);
}

int32_t RegisterPlugin(void* module)
{
  if (module == nullptr)
    return -1;
  PluginRecord record;
  int32_t index;
  {
    Mutex::AutoLock lock(gPluginsLock);
    dynamic_array<PluginRecord>& plugins = Plugins();
    // Registering a module again returns its first index and does not announce the device a second
    // time.
    for (size_t i = 0; i < plugins.size(); ++i)
    {
      if (plugins[i].module == module)
        return static_cast<int32_t>(i);
    }
    ModuleLoader& loader = GetModuleLoader();
    record.module = module;
    record.setDevice =
      reinterpret_cast<PluginSetGraphicsDeviceFunc>(loader.FindModuleSymbol(module, "BrimoSetGraphicsDevice"));
    record.renderEvent = reinterpret_cast<PluginRenderEventFunc>(loader.FindModuleSymbol(module, "BrimoRenderEvent"));
    index = static_cast<int32_t>(plugins.size());
    plugins.push_back(record);
  }
  const PluginDeviceAccess* access;
  // A plug-in registered after the device came up has missed that event, so it is told here,
  // outside the lock.
  if (record.setDevice != nullptr && DeviceExists(access))
    record.setDevice(access->nativePointer(), access->renderer(), kPluginDeviceInitialize);
  return index;
}

int32_t GetRegisteredPluginCount()
{
  Mutex::AutoLock lock(gPluginsLock);
  return static_cast<int32_t>(Plugins().size());
}

void NotifyPluginsGraphicsDeviceEvent(void* device, int32_t deviceType, int32_t event)
{
  PluginRecord record;
  // Records are appended at the end, so one registered during the walk is still reached and none
  // is visited twice.
  for (size_t i = 0; PluginAt(i, record); ++i)
  {
    if (record.setDevice != nullptr)
      record.setDevice(device, deviceType, event);
  }
}

void IssuePluginEvent(int32_t eventId)
{
  const PluginDeviceAccess* access;
  if (!DeviceExists(access))
    return;
  PluginRecord record;
  for (size_t i = 0; PluginAt(i, record); ++i)
  {
    if (record.renderEvent == nullptr)
      continue;
    // Invalidated on both sides of the call, so device state from before it is not relied on
    // afterwards, by the next plug-in or by the caller.
    access->invalidateRealState();
    record.renderEvent(eventId);
    access->invalidateRealState();
  }
}

int32_t LoadAndRegisterPlugin(const char* path)
{
  void* module = GetModuleLoader().LoadModule(path);
  if (module == nullptr)
  {
    WarningString(FormatString("Unable to load the native plugin '%s'", path != nullptr ? path : "").c_str());
    return -1;
  }
  return RegisterPlugin(module);
}

void ForgetRegisteredPluginsForTests()
{
  Mutex::AutoLock lock(gPluginsLock);
  Plugins().clear();
}
