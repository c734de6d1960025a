#pragma once
// The matrix and viewport helpers shared by cameras and the immediate-mode
// drawing of scripts: pixel and full-screen orthographic projections with the
// half-pixel correction of half-texel devices, pixel viewports flipped for
// devices whose screen origin is at the top, and the frustum planes of a
// world-to-clip matrix.

#include <cstdint>
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class GfxDevice;
class Material;

using RectInt = RectT<int32_t>;

// Ortho of the rectangle, near -1 and far 100.
void SetupPixelOrthoMatrix(const Rectf& rect, Matrix4x4f& out);
// Shifts the projection by half a pixel on half-texel devices; flip negates
// the vertical shift.
void ApplyHalfTexelOffset(const GfxDevice& device, bool flip, Matrix4x4f& matrix);
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip);
// The unit square as projection, the identity as view.
void LoadFullScreenOrthoMatrix(GfxDevice& device, float zNear, float zFar, bool noOffset);

RectInt RoundRectToInt(const Rectf& rect);
// Turns a bottom-left-origin pixel rectangle into the device's top-left
// origin, on devices that need it and only while the screen is the target.
void FlipScreenRectIfNeeded(const GfxDevice& device, RectInt& rect);
void SetViewportFromRect(GfxDevice& device, const Rectf& rect);

// All four components divided by the normal's length (no zero check).
Plane NormalizePlane(const Plane& plane);
// Left, right, bottom, top, near, far; the normals point inwards.
void ExtractProjectionPlanes(const Matrix4x4f& worldToClip, Plane planes[6]);

// The window as viewport (rounded and flipped), a pixel projection of it with
// the half-pixel correction, and the identity as view.
void LoadFullScreenPixelMatrix(GfxDevice& device);

// Saves the device's view, (world,) and projection matrices and sets them
// back when it goes out of scope, in that order.
class DeviceMatrixScope
{
public:
  DeviceMatrixScope(const DeviceMatrixScope&) = delete;
  DeviceMatrixScope& operator=(const DeviceMatrixScope&) = delete;

protected:
  DeviceMatrixScope(GfxDevice& device, bool keepWorld);
  ~DeviceMatrixScope();

private:
  GfxDevice& m_Device;
  bool m_KeepWorld;
  Matrix4x4f m_View;
  Matrix4x4f m_World;
  Matrix4x4f m_Projection;
};

class DeviceMVPMatrix : public DeviceMatrixScope
{
public:
  explicit DeviceMVPMatrix(GfxDevice& device) : DeviceMatrixScope(device, true) {}
};

class DeviceViewProjectionMatrix : public DeviceMatrixScope
{
public:
  explicit DeviceViewProjectionMatrix(GfxDevice& device) : DeviceMatrixScope(device, false) {}
};

// A material of one of the render loops' hidden built-in shaders, made once
// on first need (hidden, never saved) and kept by instance id. The shader is
// the built-in resource, else the game's own copy in its name mapper. A
// missing shader is logged once and looked for again on the next call: a
// later level may bring it.
class HiddenShaderMaterial
{
public:
  constexpr HiddenShaderMaterial(const char* resourceName, const char* mappedName)
    : m_ResourceName(resourceName), m_MappedName(mappedName)
  {
  }
  // Null while the shader cannot be found.
  Material* Get();
  // Destroys the material and forgets the logged miss.
  void Reset();

private:
  const char* m_ResourceName;
  const char* m_MappedName;
  int32_t m_Material = 0;
  bool m_MissingLogged = false;
};
