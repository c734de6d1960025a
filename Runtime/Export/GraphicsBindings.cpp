/*
 * Passes script calls for immediate drawing, matrices, clearing and plug-in events to the current
 * graphics device, and serves the frustum-plane and vertex-light calls. The device is looked up
 * through Device() on each call that needs it and is not cached here, so one that appears later is
 * picked up by itself. The shorter and vector forms of the vertex and texture-coordinate calls end
 * in the three-float forms, which alone reach the device. The plane calls check or clamp the
 * managed array's length before they use a raw pointer to its elements.
 */
#include "Runtime/Export/GraphicsBindings.h"
#include <cstring>
#include <limits>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightShaderConstants.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MatrixStack.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

namespace
{
  // The current device, or null before one exists: scripts may draw from
  // Awake in a player started without graphics.
  GfxDevice* Device() { return IsGfxDevice() ? &GetGfxDevice() : nullptr; }

  // The managed primitive constants (GL.LINES, GL.TRIANGLES,
  // GL.TRIANGLE_STRIP, GL.QUADS) as device primitives; false for another.
  bool DevicePrimitive(int32_t mode, GfxPrimitiveType& out)
  {
    // out is written only on a match, so a caller must look at the result before it reads the
    // primitive.
    switch (mode)
    {
      case 1: out = kPrimitiveLines; return true;
      case 4: out = kPrimitiveTriangles; return true;
      case 5: out = kPrimitiveTriangleStripDeprecated; return true;
      case 7: out = kPrimitiveQuads; return true;
      default: return false;
    }
  }

  // An empty array has no element 0 whose address could be taken, so it gives null, which goes on
  // together with a count of 0.
  const Plane* PlaneElements(MonoArray* planes, uintptr_t count)
  {
    return count == 0 ? nullptr : static_cast<const Plane*>(GetScriptArrayElementAddress(planes, sizeof(Plane), 0));
  }
}

void GL_Vertex3(float x, float y, float z)
{
  if (GfxDevice* device = Device())
    device->ImmediateVertex(x, y, z);
}

void GL_Vertex(const Vector3f* v)
{
  GL_Vertex3(v->x, v->y, v->z);
}

void GL_Color(const ColorRGBAf* c)
{
  if (GfxDevice* device = Device())
    device->ImmediateColor(c->r, c->g, c->b, c->a);
}

void GL_TexCoord3(float x, float y, float z)
{
  if (GfxDevice* device = Device())
    device->ImmediateTexCoordAll(x, y, z);
}

// The third coordinate is filled with 0: (0.5, 1) goes on as (0.5, 1, 0).
void GL_TexCoord2(float x, float y)
{
  GL_TexCoord3(x, y, 0.0f);
}

void GL_TexCoord(const Vector3f* v)
{
  GL_TexCoord3(v->x, v->y, v->z);
}

void GL_MultiTexCoord3(int32_t unit, float x, float y, float z)
{
  if (GfxDevice* device = Device())
    device->ImmediateTexCoord(unit, x, y, z);
}

void GL_MultiTexCoord2(int32_t unit, float x, float y)
{
  GL_MultiTexCoord3(unit, x, y, 0.0f);
}

void GL_MultiTexCoord(int32_t unit, const Vector3f* v)
{
  GL_MultiTexCoord3(unit, v->x, v->y, v->z);
}

void GL_Begin(int32_t mode)
{
  GfxPrimitiveType primitive;
  // The mode is checked before the device is looked up, so a bad mode raises even without
  // graphics. The lines below rely on the raise not returning, because primitive is unset for a
  // bad mode.
  if (!DevicePrimitive(mode, primitive))
    RaiseEngineException("Invalid mode for GL.Begin");
  if (GfxDevice* device = Device())
    device->ImmediateBegin(primitive);
}

void GL_End()
{
  if (GfxDevice* device = Device())
    device->ImmediateEnd();
}

void GL_LoadOrtho()
{
  if (GfxDevice* device = Device())
    LoadFullScreenOrthoMatrix(*device, -1.0f, 100.0f, false);
}

void GL_LoadPixelMatrix()
{
  // A missing manager, camera or device each skips the load, which leaves the device's matrices as
  // they were.
  RenderManager* manager = GetRenderManagerPtr();
  Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  GfxDevice* device = Device();
  if (camera != nullptr && device != nullptr)
    LoadPixelMatrix(camera->GetScreenViewportRect(), *device, true, false);
}

void GL_LoadPixelMatrixArgs(float left, float right, float bottom, float top)
{
  // The rectangle takes a corner and a size, so the edges become differences: left 10, right 110,
  // bottom 20, top 70 give x 10, y 20, width 100, height 50. Edges in reverse order give a
  // negative size, which is passed on as it is.
  if (GfxDevice* device = Device())
    LoadPixelMatrix(Rectf(left, bottom, right - left, top - bottom), *device, true, false);
}

void GL_Viewport(const Rectf* pixelRect)
{
  if (GfxDevice* device = Device())
    SetViewportFromRect(*device, *pixelRect);
}

void GL_LoadProjectionMatrix(const Matrix4x4f* matrix)
{
  if (GfxDevice* device = Device())
    device->SetProjectionMatrix(matrix->GetPtr(), true);
}

void GL_LoadIdentity()
{
  if (GfxDevice* device = Device())
    device->SetViewMatrix(Matrix4x4f::identity.GetPtr());
}

// Asks for the device's combined world-view matrix, whereas the setter below hands over a view
// matrix only.
void GL_get_modelview(Matrix4x4f* value)
{
  if (GfxDevice* device = Device())
    device->GetWorldViewMatrix(value->GetPtr());
  else
    *value = Matrix4x4f::identity;
}

void GL_set_modelview(const Matrix4x4f* value)
{
  if (GfxDevice* device = Device())
    device->SetViewMatrix(value->GetPtr());
}

void GL_MultMatrix(const Matrix4x4f* matrix)
{
  if (GfxDevice* device = Device())
    device->SetWorldMatrix(matrix->GetPtr());
}

void GL_PushMatrix()
{
  if (GfxDevice* device = Device())
    GLPushMatrix(*device);
}

void GL_PopMatrix()
{
  if (GfxDevice* device = Device())
    GLPopMatrix(*device);
}

Matrix4x4f GL_GetGPUProjectionMatrix(const Matrix4x4f* projection, uint8_t renderIntoTexture)
{
  // The device conversion changes the matrix in place, so it works on this copy and the caller's
  // projection stays as passed.
  Matrix4x4f result = *projection;
  // Without a device the clip space is unknown: the projection as given.
  if (GfxDevice* device = Device())
    CalculateDeviceProjectionMatrix(result.GetPtr(), device->UsesOpenGLTextureCoords(), renderIntoTexture != 0);
  return result;
}

void GL_SetRevertBackfacing(uint8_t revert)
{
  if (GfxDevice* device = Device())
    device->SetRevertBackfacing(revert != 0);
}

void GL_Clear(uint8_t clearDepth, uint8_t clearColor, const ColorRGBAf* color)
{
  // Stencil has no switch of its own and goes with depth: clearDepth 1 and clearColor 0 give the
  // depth and stencil flags together. With both 0 the device is still called, with no flags set.
  uint32_t flags = 0;
  if (clearColor != 0)
    flags |= kGfxClearColor;
  if (clearDepth != 0)
    flags |= kGfxClearDepth | kGfxClearStencil;
  // The color is read even when clearColor is 0, so the pointer must be valid in either case.
  const float rgba[4] = {color->r, color->g, color->b, color->a};
  if (GfxDevice* device = Device())
    device->Clear(flags, rgba, 1.0f, 0);
}

void GL_InvalidateState()
{
  if (GfxDevice* device = Device())
    GLInvalidateState(*device);
}

void GL_IssuePluginEvent(int32_t eventId)
{
  if (GfxDevice* device = Device())
    device->IssuePluginEvent(eventId);
}

void GeometryUtility_ExtractPlanes(MonoArray* planes, const Matrix4x4f* worldToProjection)
{
  ScriptingRequireArgument(planes);
  // The managed side passes six; a shorter array would be written past.
  if (GetScriptArrayLengthOrZero(planes) < 6)
    RaiseArgumentException("planes must hold at least 6 elements");
  // The planes are built in a local array and then copied as one block, which needs Plane to have
  // the same layout as the managed element. In an array longer than six the elements from index 6
  // on keep their values.
  Plane extracted[6];
  ExtractProjectionPlanes(*worldToProjection, extracted);
  std::memcpy(GetScriptArrayElementAddress(planes, sizeof(Plane), 0), extracted, sizeof(extracted));
}

uint8_t GeometryUtility_TestPlanesAABB(MonoArray* planes, const AABB* bounds)
{
  ScriptingRequireArgument(planes);
  const uintptr_t count = GetScriptArrayLengthOrZero(planes);
  // The count handed on is a signed 32-bit number, so a longer array is cut to the largest such
  // value: 3000000000 becomes 2147483647, and planes past that are not tested.
  const int32_t tested = count > static_cast<uintptr_t>(std::numeric_limits<int32_t>::max())
                           ? std::numeric_limits<int32_t>::max()
                           : static_cast<int32_t>(count);
  return TestPlanesAABB(PlaneElements(planes, count), tested, *bounds) ? 1 : 0;
}

void Graphics_SetupVertexLights(MonoArray* lights)
{
  GfxDevice* device = Device();
  if (device == nullptr)
    return;
  // A destroyed light's wrapper counts as null, as it compares in scripts.
  const uintptr_t count = GetScriptArrayLengthOrZero(lights);
  // Gets one entry for each array element, in the same order and with nulls kept, so an index here
  // is the index in the script's array.
  std::vector<Light*> native;
  native.reserve(count);
  for (uintptr_t i = 0; i < count; ++i)
    native.push_back(dynamic_instanceID_cast<Light*>(ScriptingObjectArgumentID(GetScriptArrayElement(lights, i))));
  // The vector is freed when this function returns, so the list of pointers is lent for the length
  // of the call only.
  ApplyFixedFunctionLights(native.data(), native.size(), *device);
}
