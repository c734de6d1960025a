#include "Platform/Hid/HidApi.h"

namespace
{
HidBackend* gHidBackend = nullptr;
XInputSource* gXInputSource = nullptr;
}

void SetHidBackend(HidBackend* backend)
{
  gHidBackend = backend;
}

HidBackend* GetHidBackend()
{
  return gHidBackend;
}

void SetXInputSource(XInputSource* source)
{
  gXInputSource = source;
}

XInputSource* GetXInputSource()
{
  return gXInputSource;
}

// Pads show up in the device list with "IG_" in their path.
bool XInputSource::IsPadPath(const std::string& path) const
{
  return path.find("IG_") != std::string::npos;
}
