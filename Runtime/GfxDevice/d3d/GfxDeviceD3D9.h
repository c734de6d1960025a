#pragma once
// The Direct3D 9 device (renderer 1). It owns the frame on the API device the
// context made: begin and end of the scene, clearing, presenting with a
// bounded number of frames in flight, binding the back buffer, and bringing a
// lost device back. State objects, textures, programs and drawing have no
// Direct3D 9 bodies yet: those operations keep what the null device keeps and
// draw nothing.

class GfxDevice;

// Initialises Direct3D 9 (the reference rasterizer when asked), fills the
// capabilities and constructs the device; null when Direct3D 9 is missing.
GfxDevice* CreateD3D9GfxDevice(bool referenceRasterizer);
