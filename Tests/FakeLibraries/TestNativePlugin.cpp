// A native plug-in as a game ships one. Built twice: with both graphics
// entries, and (BRIMO_RENDER_EVENT_ONLY) with the render-event entry alone.
// Every call is written to a journal the tests read back.
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
std::string gJournal;
}

extern "C" {

__attribute__((visibility("default"))) const char* TestPluginJournal()
{
  return gJournal.c_str();
}

__attribute__((visibility("default"))) void TestPluginClearJournal()
{
  gJournal.clear();
}

// What a script calls through DllImport.
__attribute__((visibility("default"))) int32_t TestPluginAdd(int32_t a, int32_t b)
{
  gJournal += "add " + std::to_string(a) + " " + std::to_string(b) + ";";
  return a + b;
}

#ifndef BRIMO_RENDER_EVENT_ONLY
__attribute__((visibility("default"))) void BrimoSetGraphicsDevice(void* device, int32_t deviceType, int32_t event)
{
  char text[64];
  snprintf(text, sizeof(text), "device %llx %d %d;", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(device)),
           deviceType, event);
  gJournal += text;
}
#endif

__attribute__((visibility("default"))) void BrimoRenderEvent(int32_t eventId)
{
  gJournal += "render " + std::to_string(eventId) + ";";
}
}
