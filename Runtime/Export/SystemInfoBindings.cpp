/*
 * Passes machine facts to scripts: text is converted to managed strings, numbers go straight
 * through, and nothing is cached here.
 */
#include "Runtime/Export/SystemInfoBindings.h"
#include "PlatformDependent/Win/OpenURL.h"
#include "PlatformDependent/Win/SystemInfo.h"
#include "Runtime/Scripting/ScriptingStrings.h"

MonoString* SystemInfo_get_operatingSystem()
{
  return StdStringToMonoString(GetOperatingSystemName());
}

MonoString* SystemInfo_get_processorType()
{
  return StdStringToMonoString(GetProcessorName());
}

int32_t SystemInfo_get_processorCount()
{
  return GetProcessorCount();
}

int32_t SystemInfo_get_systemMemorySize()
{
  return GetPhysicalMemoryMB();
}

MonoString* SystemInfo_get_deviceUniqueIdentifier()
{
  return StdStringToMonoString(GetDeviceUniqueIdentifier());
}

MonoString* SystemInfo_get_deviceName()
{
  return StdStringToMonoString(GetDeviceName());
}

MonoString* SystemInfo_get_deviceModel()
{
  return StdStringToMonoString(GetDeviceModel());
}

void Application_OpenURL(MonoString* url)
{
  // The temporary std::string lives until the end of the full expression, so its pointer is valid
  // during the call but not afterwards.
  OpenURL(MonoStringToStdString(url).c_str());
}
