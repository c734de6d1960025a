#pragma once
// The built-in table of known graphics cards: for each PCI vendor a device
// list of (device id, product name, pixel fill rate in megapixels per second),
// each list ended by an entry with device id 0. The fill rate of the card in
// use steers the shadow code and SystemInfo.graphicsPixelFillrate.

#include <cstdint>

struct GPUTableEntry
{
  int32_t deviceID;
  const char* name;
  int32_t fillrate;
};

// The first entry of the vendor's list with that device id; null when the
// vendor or the device is not listed (device id 0 ends the lists and is never
// found).
const GPUTableEntry* LookupGPUTableEntry(int32_t vendorID, int32_t deviceID);
// The card's fill rate, or -1 when it is not in the table.
int32_t LookupGraphicsPixelFillrate(int32_t vendorID, int32_t deviceID);
