#pragma once
// TransformState: the matrices a device that multiplies world and view
// itself keeps, with the world-view product cached until either changes.

#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"

class TransformState
{
public:
  enum DirtyBits : uint32_t
  {
    kWorldDirty = 1,
    kViewDirty = 2,
    kProjectionDirty = 4
  };

  TransformState();

  void SetWorldMatrix(const float matrix[16]);
  // Also resets the world matrix to identity, as every device's view setter does.
  void SetViewMatrix(const float matrix[16]);
  // Recomputes view × world when either changed since the last call.
  void UpdateWorldViewMatrix();

  Matrix4x4f worldMatrix;
  Matrix4x4f viewMatrix;
  Matrix4x4f projectionMatrix;
  Matrix4x4f worldViewMatrix;
  uint32_t dirtyFlags;
};
