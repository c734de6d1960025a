#pragma once
// Direct3D 9 capabilities: fills the one GraphicsCaps record from the
// adapter's device capabilities, identifier and format checks, lowers it for
// known-bad hardware and drivers, derives the shader level and logs the
// "Direct3D:" block. Failing checks only clear flags; nothing here stops
// device creation.

#include <cstdint>
#include <string>
#include "Platform/Direct3D9/D3D9Api.h"

// Indices of GraphicsCaps::driverBugs that the Direct3D 9 code reads.
enum D3D9DriverBug : int32_t
{
  kD3D9BugProjectedTexGenNeedsSoftwareVP = 1,
  kD3D9BugNoRenderToCubemap = 3,
  kD3D9BugNoFullscreenAA = 4
};

// The name of a PCI vendor id in the Direct3D vendor table (both Direct3D
// back ends), else "Unknown (ID=<hex>)".
std::string GetD3DVendorName(uint32_t vendorId);

// From the context's Direct3D object, adapter and device type; the video
// memory is 128 MB on the reference device, else what the system reports.
void InitD3D9Caps();
// The same with the video memory given (and the name of how it was found).
void FillD3D9Caps(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, int32_t videoMemoryMB, const char* videoMemoryMethod);
// driverVersion as the identifier holds it: high half first.
void ApplyD3D9DriverWorkarounds(uint32_t vendorId, uint64_t driverVersion);

// The device-capability record kept in GraphicsCaps (with the workarounds'
// changes).
D3DCAPS9 GetD3D9CapsRecord();
