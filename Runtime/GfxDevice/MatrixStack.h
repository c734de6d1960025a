#pragma once
// MatrixStack: the small fixed stack behind the managed GL push and pop. It
// holds at most 16 matrices and always keeps its base entry; a push past the
// top or a pop of the base is refused with an error and changes nothing.
// Three process-wide stacks keep the device's view, world and projection
// matrices across GL.PushMatrix and GL.PopMatrix (main thread only).

#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;

class MatrixStack
{
public:
  static constexpr int32_t kMaxDepth = 16;

  // Depth 1, the identity in the base entry; a constant, so the three
  // process-wide stacks are in place before entry.
  constexpr MatrixStack() : m_Matrices{Matrix4x4f::identity}, m_Depth(1) {}

  void Push(const float matrix[16]);
  void Pop();
  const Matrix4x4f& GetTop() const { return m_Matrices[m_Depth - 1]; }
  int32_t GetDepth() const { return m_Depth; }

private:
  Matrix4x4f m_Matrices[kMaxDepth];
  int32_t m_Depth;
};

enum GLMatrixStackKind : int32_t
{
  kGLViewMatrixStack = 0,
  kGLWorldMatrixStack = 1,
  kGLProjectionMatrixStack = 2
};

MatrixStack& GetGLMatrixStack(GLMatrixStackKind kind);

// The native side of GL.PushMatrix, GL.PopMatrix and GL.InvalidateState.
void GLPushMatrix(GfxDevice& device);
void GLPopMatrix(GfxDevice& device);
// Forgets the device's state, keeping its three matrices.
void GLInvalidateState(GfxDevice& device);
