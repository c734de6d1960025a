#pragma once
// The values of the built-in shader parameters that every device keeps up to
// date: 96 vectors, 12 matrix properties and the texture environments of the
// 14 built-in textures, each indexed by the low 30 bits of its property id.
// An index outside a table reads nothing (the getters return null).

#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class BuiltinShaderParamValues
{
public:
  BuiltinShaderParamValues()
  {
    for (Vector4f& v : m_Vectors)
      v.Set(0.0f, 0.0f, 0.0f, 0.0f);
    // Lights start at (1, 0, 0, 0) so an unlit pass still sees a direction.
    for (int32_t i = 0; i < 4; ++i)
      m_Vectors[kShaderVecLight0Position + i].x = 1.0f;
    for (Matrix4x4f& m : m_Matrices)
      for (float& f : m.m_Data)
        f = 0.0f;
  }
  BuiltinShaderParamValues(const BuiltinShaderParamValues&) = delete;
  BuiltinShaderParamValues& operator=(const BuiltinShaderParamValues&) = delete;

  Vector4f* GetVectorParam(int32_t index) { return IsIn(index, kShaderVecCount) ? &m_Vectors[index] : nullptr; }
  const Vector4f* GetVectorParam(int32_t index) const { return IsIn(index, kShaderVecCount) ? &m_Vectors[index] : nullptr; }
  Matrix4x4f* GetMatrixParam(int32_t index) { return IsIn(index, kShaderMatCount) ? &m_Matrices[index] : nullptr; }
  const Matrix4x4f* GetMatrixParam(int32_t index) const { return IsIn(index, kShaderMatCount) ? &m_Matrices[index] : nullptr; }
  GlazeKit::TexEnv* GetTexEnvParam(int32_t index) { return IsIn(index, kShaderTexEnvCount) ? &m_TexEnvs[index] : nullptr; }

  void SetVectorParam(int32_t index, const Vector4f& value)
  {
    if (Vector4f* v = GetVectorParam(index))
      *v = value;
  }
  void SetMatrixParam(int32_t index, const Matrix4x4f& value)
  {
    if (Matrix4x4f* m = GetMatrixParam(index))
      *m = value;
  }

private:
  static bool IsIn(int32_t index, int32_t count) { return index >= 0 && index < count; }

  Vector4f m_Vectors[kShaderVecCount];
  Matrix4x4f m_Matrices[kShaderMatCount];
  GlazeKit::TexEnv m_TexEnvs[kShaderTexEnvCount];
};
