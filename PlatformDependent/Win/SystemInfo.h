#pragma once
// Which machine this is: processors, memory, operating system, user
// language, computer name, a stable per-machine identifier, the graphics
// adapter's video memory and the display driver. Facts come from /proc,
// /sys, uname and sysconf; each query answers a fixed default instead of
// failing ("Unknown", ".", the zero GUID text, 64 MB from "fallback").
//
// The device identifier is the SHA-1 (40 lowercase hexadecimal digits) of
// the registry text "DeviceId" under HKEY_CURRENT_USER\Software\Brimo, a
// GUID made and stored on first use, so it stays the same across runs.

#include <cstdint>
#include <string_view>
#include "Runtime/Threads/Thread.h"  // GetProcessorCount: the processors this process may run on
#include "Runtime/Utilities/LabeledString.h"

// Total physical memory, rounded up to whole MiB.
int32_t GetPhysicalMemoryMB();
// "<system> <release> (<major>.<minor>.<build>)"; "unknown Windows version"
// when the system cannot be asked.
LabeledString GetOperatingSystemName();
// Windows NT's major * 10 + minor; 0 on any other system, this one included.
int32_t GetWindowsVersion();
// The processor's model name with runs of white space reduced, or "Unknown".
LabeledString GetProcessorName();
// The computer's name, or ".".
LabeledString GetDeviceName();
// "<processor name> (<memory> MB)".
LabeledString GetDeviceModel();
// The user's language as the engine's system-language number (40: unknown).
int32_t GetSystemLanguage();
// SHA-1 of the registry device id, computed once.
LabeledString GetDeviceUniqueIdentifier();
// The registry device id: "{8-4-4-4-12}" in capitals, made and stored when
// missing; the zero GUID text when the registry cannot keep one.
LabeledString GetRegistryDeviceId();
// Video memory in MB of the adapter with the monitor (the first adapter
// here); source is "DRM" or "fallback" (64 MB).
int32_t GetVideoMemoryMB(const void* monitor, const char** source);
// The PCI vendor and device ids of the first graphics adapter (sysfs
// "vendor" and "device", "0x10de"); both 0 when missing or not a 16-bit id.
void GetDisplayDeviceIds(uint32_t& vendorId, uint32_t& deviceId);
// The display driver's sysfs folder, its name and its version as two words
// (major * 65536 + minor, build * 65536 + revision); false when any part is
// missing or the major or minor version is 0.
bool GetDisplayDriverInfo(LabeledString& key, LabeledString& driverName, uint32_t version[2]);

// --- The rules behind the queries, for tests ---------------------------------
LabeledString FormatOperatingSystemName(std::string_view name, std::string_view servicePack, uint32_t major,
                                        uint32_t minor, uint32_t build, bool wow64);
// Leading and trailing white space removed, each inner run kept as its last character.
LabeledString NormalizeProcessorName(std::string_view name);
// A locale name ("de_DE.UTF-8") to the system-language number.
int32_t SystemLanguageFromLocale(std::string_view locale);
// From dedicated video, dedicated system and shared system memory in bytes;
// source "DRM", or "fallback" with 64 MB when all three are under 1 MiB.
int32_t VideoMemoryFromSizes(uint64_t dedicatedVideo, uint64_t dedicatedSystem, uint64_t sharedSystem, const char** source);
// Reads /proc and /sys under this folder instead of "/" (empty: the real ones).
void SetSystemFactsRootForTests(const char* root);
