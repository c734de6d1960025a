#pragma once
// Native plug-ins: libraries a game ships in its data folder's "Plugins"
// folder and calls from scripts. Each loaded library is listed once, in load
// order, with its two optional graphics entry points: "BrimoSetGraphicsDevice"
// (told about the device and its life events) and "BrimoRenderEvent" (called
// when a script issues a plug-in event).
//
// The table lives below the graphics device, which reaches it through the
// functions here and tells it how to reach the device (SetPluginDeviceAccess).
// It is written on the main thread and read from the device's thread;
// libraries are never unloaded.

#include <atomic>
#include <cstdint>

typedef void (*PluginSetGraphicsDeviceFunc)(void* device, int32_t deviceType, int32_t eventType);
typedef void (*PluginRenderEventFunc)(int32_t eventId);

// Events of the set-device entry.
enum PluginDeviceEvent : int32_t
{
  kPluginDeviceInitialize = 0,
  kPluginDeviceShutdown = 1,
  kPluginDeviceBeforeReset = 2,
  kPluginDeviceAfterReset = 3
};

// What the table needs of the graphics device; the device library installs it.
struct PluginDeviceAccess
{
  bool (*exists)();
  void* (*nativePointer)();
  int32_t (*renderer)();
  // Drops the real device's cached render state, so it sends every state again.
  void (*invalidateRealState)();
};
void SetPluginDeviceAccess(const PluginDeviceAccess* access);

// The table index of the module (loaded through GetModuleLoader), appending it
// on first sight; a device that already exists is announced to it at once.
int32_t RegisterPlugin(void* module);
int32_t GetRegisteredPluginCount();

// Calls every set-device entry, in load order, with the three values unchanged.
void NotifyPluginsGraphicsDeviceEvent(void* device, int32_t deviceType, int32_t event);
// Without a device nothing; else each render-event entry in load order, the
// real device's state invalidated before and after each call.
void IssuePluginEvent(int32_t eventId);

// Loads the library at path and registers it; -1 when it does not load.
int32_t LoadAndRegisterPlugin(const char* path);

// Tests only: forgets every record (the libraries stay loaded).
void ForgetRegisteredPluginsForTests();
