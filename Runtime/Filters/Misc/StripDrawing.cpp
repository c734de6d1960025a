/*
 * Builds a strip straight into a chunk of the dynamic vertex buffer and draws it. DrawLineStrip
 * gets the chunk, fills it through BuildLineStrip with the current camera's matrix, releases it,
 * then draws under an identity view and puts the device's view back. The camera matrix must be
 * read before the view is replaced, since outside a camera it comes from that view.
 */
#include "Runtime/Filters/Misc/StripDrawing.h"

#include <cstring>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"

namespace
{
Matrix4x4f CurrentWorldToCamera(GfxDevice& device)
{
  RenderManager* manager = GetRenderManagerPtr();
  if (Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr)
    return camera->GetWorldToCameraMatrix();
  // Outside a camera the device's view stands for the camera.
  Matrix4x4f view;
  std::memcpy(view.GetPtr(), device.GetViewMatrix(), sizeof(float) * 16);
  return view;
}
}

// 166 points fit on the stack; from 167 on, m_Points moves to the heap array.
StripPointScratch::StripPointScratch(size_t count) : m_Heap(kMemTempAlloc), m_Points(m_Stack)
{
  if (count > kStackPoints)
  {
    m_Heap.resize_uninitialized(count);
    m_Points = m_Heap.data();
  }
}

bool DrawLineStrip(const LineParameters& parameters, const Vector3f* points, size_t count,
                   const ChannelAssigns& channels, const MaterialPropertyBlock* block, MinMaxAABB& box)
{
  if (count < 2 || count > kMaxStripPoints)
    return false;
  GfxDevice& device = GetGfxDevice();
  DynamicVBO& buffer = device.GetDynamicVBO();
  const uint32_t vertexCount = uint32_t(count * 2);
  void* vertices = nullptr;
  void* indices = nullptr;
  if (!buffer.GetChunk(kStripChannelMask, vertexCount, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices))
    return false;
  // The caller's parameters are const, so the output pointers and camera matrix go into a copy.
  LineParameters built = parameters;
  built.outVertices = static_cast<StripVertex*>(vertices);
  built.outAABB = &box;
  built.cameraTransform = CurrentWorldToCamera(device);
  BuildLineStrip(built, points, int32_t(count));
  buffer.ReleaseChunk(vertexCount, 0);

  // The strip is already in camera space.
  float savedView[16];
  // A copy of the values, not the pointer, so that replacing the view cannot alter what is
  // restored.
  std::memcpy(savedView, device.GetViewMatrix(), sizeof(savedView));
  device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
  if (block != nullptr)
    device.SetMaterialPropertyBlock(*block);
  // A strip of n vertices has n - 2 triangles: 3 points give 6 vertices and 4 triangles.
  buffer.DrawChunk(channels, vertexCount - 2);
  device.SetViewMatrix(savedView);
  return true;
}
