#pragma once
// The null device (renderer 4): the whole engine runs on it without any
// graphics API, as in batch mode. Every call succeeds as far as its caller
// can tell: state objects are shared placeholders, render surfaces are null
// handles, captures report success without touching their images, vertex
// buffers keep their descriptions (and a CPU copy when they receive skinned
// vertices), and the dynamic buffer hands out memory that is never drawn.
// Render textures are refused by the capabilities (no size fits).

class GfxDevice;
class VBO;
class DynamicVBO;

// Fills the capabilities, logs them and constructs the device.
GfxDevice* CreateNullGfxDevice();
// The null device's buffers, for a device whose own buffers are not there:
// they keep what they are given and draw nothing. The caller links the
// vertex buffer into its device's list.
VBO* CreateNullVBO();
DynamicVBO* CreateNullDynamicVBO();
