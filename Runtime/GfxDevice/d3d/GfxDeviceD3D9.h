#pragma once
// The Direct3D 9 device (renderer 1) on the API device the context made:
// state filtered through a mirror of what Direct3D holds, state objects,
// shader constants batched per draw, begin and end of the scene, clearing,
// presenting with a bounded number of frames in flight, and bringing a lost
// device back (GfxDeviceD3D9Internal.h has the class).

class GfxDevice;

// Initialises Direct3D 9 (the reference rasterizer when asked), fills the
// capabilities and constructs the device; null when Direct3D 9 is missing.
GfxDevice* CreateD3D9GfxDevice(bool referenceRasterizer);
