/*
 * Saves the device's view, world and projection matrices on three stacks that move in step, and
 * sends them back on a pop. Invalidating the device's state borrows the same stacks to carry the
 * matrices across the reset.
 */
#include "Runtime/GfxDevice/MatrixStack.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

void MatrixStack::Push(const float matrix[16])
{
  // The depth starts at 1 for the base entry, so 15 pushes fit.
  if (m_Depth >= kMaxDepth)
  {
    ErrorString("Matrix stack full depth reached");
    return;
  }
  ++m_Depth;
  // The matrix goes into the entry that was on top: the first push raises the depth to 2 and
  // writes index 0. GetTop therefore returns it only after the matching Pop.
  CopyMatrix(matrix, m_Matrices[m_Depth - 2].m_Data);
}

void MatrixStack::Pop()
{
  if (m_Depth < 2)
  {
    ErrorString("Matrix stack empty");
    return;
  }
  --m_Depth;
}

namespace
{
constinit MatrixStack gGLMatrixStacks[3];
}

MatrixStack& GetGLMatrixStack(GLMatrixStackKind kind)
{
  return gGLMatrixStacks[kind];
}

void GLPushMatrix(GfxDevice& device)
{
  GetGLMatrixStack(kGLViewMatrixStack).Push(device.GetViewMatrix());
  GetGLMatrixStack(kGLWorldMatrixStack).Push(device.GetWorldMatrix());
  GetGLMatrixStack(kGLProjectionMatrixStack).Push(device.GetProjectionMatrix());
}

void GLPopMatrix(GfxDevice& device)
{
  MatrixStack& view = GetGLMatrixStack(kGLViewMatrixStack);
  MatrixStack& world = GetGLMatrixStack(kGLWorldMatrixStack);
  MatrixStack& projection = GetGLMatrixStack(kGLProjectionMatrixStack);
  // Popping comes before GetTop, because the pop is what brings the saved matrices to the top.
  view.Pop();
  world.Pop();
  projection.Pop();
  // The view first: setting it resets the world matrix.
  device.SetViewMatrix(view.GetTop().GetPtr());
  device.SetWorldMatrix(world.GetTop().GetPtr());
  device.SetProjectionMatrix(projection.GetTop().GetPtr(), false);
}

void GLInvalidateState(GfxDevice& device)
{
  // The push copies the matrices out before the device can forget them.
  GLPushMatrix(device);
  device.InvalidateState();
  GLPopMatrix(device);
}
