#pragma once
// The native side of BrimoEngine.SystemInfo's machine facts and of
// Application.OpenURL.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

MonoString* SystemInfo_get_operatingSystem();
MonoString* SystemInfo_get_processorType();
int32_t SystemInfo_get_processorCount();
int32_t SystemInfo_get_systemMemorySize();
MonoString* SystemInfo_get_deviceUniqueIdentifier();
MonoString* SystemInfo_get_deviceName();
MonoString* SystemInfo_get_deviceModel();
void Application_OpenURL(MonoString* url);
