/*
 * Keeps the world, view and projection matrices and a cached view × world product, which is
 * current only after UpdateWorldViewMatrix.
 */
#include "Runtime/GfxDevice/TransformState.h"

TransformState::TransformState() : dirtyFlags(0)
{
  // With every matrix at identity the product already matches, so no dirty bit is needed.
  worldMatrix.SetIdentity();
  viewMatrix.SetIdentity();
  projectionMatrix.SetIdentity();
  worldViewMatrix.SetIdentity();
}

void TransformState::SetWorldMatrix(const float matrix[16])
{
  CopyMatrix(matrix, worldMatrix.m_Data);
  dirtyFlags |= kWorldDirty;
}

void TransformState::SetViewMatrix(const float matrix[16])
{
  CopyMatrix(matrix, viewMatrix.m_Data);
  // A world matrix has to be set after the view, or it is lost here.
  worldMatrix.SetIdentity();
  dirtyFlags |= kWorldDirty | kViewDirty;
}

void TransformState::UpdateWorldViewMatrix()
{
  if ((dirtyFlags & (kWorldDirty | kViewDirty)) == 0)
    return;
  MultiplyMatrices4x4Fast(viewMatrix, worldMatrix, worldViewMatrix);
  // The projection bit stays set, as it plays no part in this product.
  dirtyFlags &= ~uint32_t(kWorldDirty | kViewDirty);
}
