/*
 * Finds a graphics card's table entry by PCI vendor and device id. A vendor id selects one list in
 * kVendors, and that list is scanned in order until its zero device id.
 * LookupGraphicsPixelFillrate goes through the same search and turns a miss into -1.
 */
#include "Runtime/Utilities/GPUTable.h"

namespace
{
const GPUTableEntry kAtiDevices[] = {
  {0x3150, "Mobility Radeon X600 M24", 1600},
  {0, nullptr, 0},
};
const GPUTableEntry kNvidiaDevices[] = {
  {0x0020, "Riva TNT", 180},
  {0x1251, "GeForce GTX 560M", 18600},
  {0, nullptr, 0},
};
const GPUTableEntry kIntelDevices[] = {
  {0x0102, "SandyBridge GT1", 2000},
  {0, nullptr, 0},
};
// A vendor without cards still needs the terminating entry, because the scan has no other bound.
const GPUTableEntry kSisDevices[] = {
  {0, nullptr, 0},
};
const GPUTableEntry kViaDevices[] = {
  {0, nullptr, 0},
};
const GPUTableEntry kVMwareDevices[] = {
  {0x0405, "Software", 1000},
  {0, nullptr, 0},
};

struct GPUVendor
{
  int32_t vendorID;
  const GPUTableEntry* devices;
};

const GPUVendor kVendors[] = {
  {0x1002, kAtiDevices},
  {0x10DE, kNvidiaDevices},
  {0x8086, kIntelDevices},
  {0x1039, kSisDevices},
  {0x1106, kViaDevices},
  {0x15AD, kVMwareDevices},
};
}

const GPUTableEntry* LookupGPUTableEntry(int32_t vendorID, int32_t deviceID)
{
  for (const GPUVendor& vendor : kVendors)
  {
    if (vendor.vendorID != vendorID)
      continue;
    // For 0x10DE and 0x1251 this passes 0x0020 and stops at the entry with fill rate 18600.
    for (const GPUTableEntry* entry = vendor.devices; entry->deviceID != 0; ++entry)
    {
      if (entry->deviceID == deviceID)
        return entry;
    }
  }
  return nullptr;
}

int32_t LookupGraphicsPixelFillrate(int32_t vendorID, int32_t deviceID)
{
  const GPUTableEntry* entry = LookupGPUTableEntry(vendorID, deviceID);
  return entry != nullptr ? entry->fillrate : -1;
}
