/*
 * Mirrors fixed-function transform, material and lighting state into OpenGL, and copies the first
 * four lights into built-in shader vectors as well. The normalisation, lighting and material
 * setters compare against m_Cache and skip GL calls that would change nothing, so state changed by
 * another route must also update or reset that cache. The view matrix has to be set before the
 * world matrix and the lights: setting it resets the world matrix, and SetLight reads it to work
 * out view-space positions.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <algorithm>
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"

using namespace GfxDeviceGLDetail;

namespace
{
const GLenum kColorMaterialGL[] = {0, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};
}

// GL has one modelview matrix, so it is rebuilt as view times world from the stored view matrix.
// Loading the view first stops successive world matrices from accumulating. The current matrix
// mode must be GL_MODELVIEW.
void GfxDeviceGL::SetWorldMatrix(const float matrix[16])
{
  std::memcpy(m_WorldMatrix, matrix, sizeof(m_WorldMatrix));
  gGL.glLoadMatrixf(m_ViewMatrix);
  gGL.glMultMatrixf(m_WorldMatrix);
}

// Leaves the modelview equal to the view alone, with the stored world matrix back at identity. A
// world matrix set earlier is lost and has to be sent again.
void GfxDeviceGL::SetViewMatrix(const float matrix[16])
{
  gGL.glLoadMatrixf(matrix);
  std::memcpy(m_ViewMatrix, matrix, sizeof(m_ViewMatrix));
  std::memcpy(m_WorldMatrix, kIdentity, sizeof(kIdentity));
}

void GfxDeviceGL::SetProjectionMatrix(const float matrix[16], bool)
{
  std::memcpy(m_ProjectionMatrix, matrix, sizeof(m_ProjectionMatrix));
  gGL.glMatrixMode(GL_PROJECTION);
  gGL.glLoadMatrixf(matrix);
  // The other matrix setters load without choosing a mode, so modelview has to be current again on
  // return.
  gGL.glMatrixMode(GL_MODELVIEW);
}

void GfxDeviceGL::GetWorldViewMatrix(float outMatrix[16]) const
{
  gGL.glGetFloatv(GL_MODELVIEW_MATRIX, outMatrix);
}

// The result points into a member array, and a later call overwrites it when the matrix is read
// back from GL. Without glGetFloatv the copy saved by SetProjectionMatrix is returned instead.
const float* GfxDeviceGL::GetProjectionMatrix() const
{
  if (gGL.glGetFloatv == nullptr)
    return m_ProjectionMatrix;
  gGL.glGetFloatv(GL_PROJECTION_MATRIX, m_ReadProjectionMatrix);
  return m_ReadProjectionMatrix;
}

void GfxDeviceGL::SetNormalizationBackface(int32_t normalization, bool backface)
{
  if (normalization != m_Cache.normalization)
  {
    const bool rescale = GetGraphicsCaps().gl.hasRescaleNormal;
    if (normalization == 0)
    {
      gGL.glDisable(GL_NORMALIZE);
      if (rescale)
        gGL.glDisable(GL_RESCALE_NORMAL);
    }
    // Rescaling keeps unit normals only under a uniform scale; any other
    // scale (non-uniform, or both bits) needs full normalisation.
    else if (normalization != kUniformScaleTransform || !rescale)
    {
      gGL.glEnable(GL_NORMALIZE);
      if (rescale)
        gGL.glDisable(GL_RESCALE_NORMAL);
    }
    else
    {
      gGL.glEnable(GL_RESCALE_NORMAL);
      gGL.glDisable(GL_NORMALIZE);
    }
    m_Cache.normalization = normalization;
  }
  // A mirrored transform reverses triangle winding, so the front face is applied again and the
  // raster state resent after the flag changes.
  if (backface != m_OddNegativeScale)
  {
    m_OddNegativeScale = backface;
    ApplyFrontFace();
    ResendRasterState();
  }
}

void GfxDeviceGL::SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial)
{
  if (static_cast<int32_t>(on) != m_Cache.lighting)
  {
    SetCap(GL_LIGHTING, on);
    m_Cache.lighting = on;
  }
  // Without the capability the cached value stays as it was, and no separate-specular call is
  // made.
  if (static_cast<int32_t>(separateSpecular) != m_Cache.separateSpecular && GetGraphicsCaps().gl.hasSeparateSpecular)
  {
    gGL.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, separateSpecular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
    SetCap(GL_COLOR_SUM_EXT, separateSpecular);
    m_Cache.separateSpecular = separateSpecular;
  }
  if (colorMaterial != m_Cache.colorMaterial)
  {
    const GLenum mode = Lookup(kColorMaterialGL, colorMaterial);
    if (mode != 0)
    {
      // The tracked mode is chosen before enabling, because GL copies the current colour into the
      // tracked material as soon as GL_COLOR_MATERIAL is on.
      gGL.glColorMaterial(GL_FRONT_AND_BACK, mode);
      gGL.glEnable(GL_COLOR_MATERIAL);
    }
    else
    {
      gGL.glDisable(GL_COLOR_MATERIAL);
      // While tracking was on, vertex colours replaced material values in GL, so the cached
      // colours no longer describe it. They return to the values of a fresh StateCache.
      const StateCache unset;
      std::memcpy(m_Cache.ambient, unset.ambient, sizeof(unset.ambient));
      std::memcpy(m_Cache.diffuse, unset.diffuse, sizeof(unset.diffuse));
      std::memcpy(m_Cache.specular, unset.specular, sizeof(unset.specular));
      std::memcpy(m_Cache.emission, unset.emission, sizeof(unset.emission));
    }
    m_Cache.colorMaterial = colorMaterial;
  }
}

void GfxDeviceGL::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                              const float emissive[4], float shininess)
{
  const struct
  {
    GLenum name;
    const float* value;
    float* cached;
  } colors[] = {{GL_AMBIENT, ambient, m_Cache.ambient},
                {GL_DIFFUSE, diffuse, m_Cache.diffuse},
                {GL_SPECULAR, specular, m_Cache.specular},
                {GL_EMISSION, emissive, m_Cache.emission}};
  for (const auto& color : colors)
  {
    if (SameColor(color.value, color.cached))
      continue;
    gGL.glMaterialfv(GL_FRONT, color.name, color.value);
    std::memcpy(color.cached, color.value, 4 * sizeof(float));
  }
  if (shininess != m_Cache.shininess)
  {
    // The 0 to 1 input is scaled to GL's 0 to 128 exponent range, so 0.5 becomes 64. The cache
    // keeps the unclamped input, which is what the next call compares.
    gGL.glMaterialf(GL_FRONT, GL_SHININESS, std::clamp(shininess, 0.0f, 1.0f) * 128.0f);
    m_Cache.shininess = shininess;
  }
  // The vertex colour overwrites what colour material tracks.
  const StateCache unset;
  if (m_Cache.colorMaterial == 1)
    std::memcpy(m_Cache.emission, unset.emission, sizeof(unset.emission));
  else if (m_Cache.colorMaterial == 2)
  {
    std::memcpy(m_Cache.ambient, unset.ambient, sizeof(unset.ambient));
    std::memcpy(m_Cache.diffuse, unset.diffuse, sizeof(unset.diffuse));
  }
}

void GfxDeviceGL::SetColor(const float color[4])
{
  gGL.glColor4fv(color);
}

// Lights 0-3 own consecutive slots of each built-in light vector, so the
// slot is an addition, not a formatted name looked up on every light change.
void GfxDeviceGL::WriteBuiltinVector(int32_t firstParam, int32_t index, const float value[4])
{
  m_BuiltinParamValues.SetVectorParam(firstParam + index, Vector4f(value[0], value[1], value[2], value[3]));
}

// Turns off lights from startLight upwards; a negative start counts as 0. GL lights already cached
// as off are skipped, but the shader slots are blacked out regardless of the cache. With
// startLight 2, slots 2 and 3 are cleared.
void GfxDeviceGL::DisableLights(int32_t startLight)
{
  const float zero[4] = {0, 0, 0, 0};
  const int32_t count = std::min(GetGraphicsCaps().maxLights, 8);
  for (int32_t i = std::max(startLight, 0); i < count; ++i)
  {
    if (m_Cache.lightEnabled[i] == 0)
      continue;
    // Disabling a light leaves its parameters in GL, so the diffuse colour is zeroed too.
    gGL.glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, zero);
    gGL.glDisable(GL_LIGHT0 + i);
    m_Cache.lightEnabled[i] = 0;
  }
  for (int32_t i = std::max(startLight, 0); i <= 3; ++i)
    WriteBuiltinVector(kShaderVecLight0Color, i, zero);
}

void GfxDeviceGL::SetLight(int32_t light, const GfxVertexLight& data)
{
  if (light < 0 || light >= std::min(GetGraphicsCaps().maxLights, 8))
    return;
  const GLenum id = GL_LIGHT0 + light;
  if (m_Cache.lightEnabled[light] != 1)
  {
    gGL.glEnable(id);
    m_Cache.lightEnabled[light] = 1;
  }
  const bool directional = data.position.w == 0.0f;
  float position[4] = {data.position.x, data.position.y, data.position.z, data.position.w};
  if (directional)
  {
    // GL reads a position with w of 0 as the direction towards the light, so the incoming vector
    // is reversed. The shader vector below uses the same reversed value.
    position[0] = -position[0];
    position[1] = -position[1];
    position[2] = -position[2];
  }
  // GL transforms the position by the modelview current at this call. It matches the view-space
  // value computed below only while the world matrix is identity, as SetViewMatrix leaves it.
  gGL.glLightfv(id, GL_POSITION, position);
  if (data.spotAngle != -1.0f)
  {
    const float direction[4] = {data.spotDirection.x, data.spotDirection.y, data.spotDirection.z, data.spotDirection.w};
    gGL.glLightfv(id, GL_SPOT_DIRECTION, direction);
  }
  const float color[4] = {data.color.x, data.color.y, data.color.z, data.color.w};
  const float zero[4] = {0, 0, 0, 0};
  gGL.glLightfv(id, GL_DIFFUSE, color);
  gGL.glLightfv(id, GL_SPECULAR, color);
  gGL.glLightfv(id, GL_AMBIENT, zero);
  if (data.quadAtten != m_Cache.lightQuadAtten[light])
  {
    // With constant 1 and linear at its default 0, attenuation is 1 / (1 + q * d * d). For q 0.25
    // and distance 2 that gives one half.
    gGL.glLightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
    gGL.glLightf(id, GL_QUADRATIC_ATTENUATION, data.quadAtten);
    m_Cache.lightQuadAtten[light] = data.quadAtten;
  }
  if (data.spotAngle != m_Cache.lightSpotAngle[light])
  {
    // An angle of -1 marks a light without a cone, and GL's cutoff of 180 switches the cone off,
    // so a leftover exponent has no effect.
    if (data.spotAngle == -1.0f)
      gGL.glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    else
    {
      // GL wants the half angle. A 60 degree spot gets cutoff 30 and exponent 12; 180 degrees
      // gives 90 and 0.
      gGL.glLightf(id, GL_SPOT_CUTOFF, data.spotAngle * 0.5f);
      gGL.glLightf(id, GL_SPOT_EXPONENT, 18.0f - data.spotAngle * 0.1f);
    }
    m_Cache.lightSpotAngle[light] = data.spotAngle;
  }
  if (light > 3)
    return;
  WriteBuiltinVector(kShaderVecLight0Color, light, color);
  // View space: the view matrix is column-major.
  const float* v = m_ViewMatrix;
  // A w of 0 drops the view translation, so a directional light is only rotated.
  const float w = directional ? 0.0f : 1.0f;
  float viewPos[4] = {0, 0, 0, w};
  for (int32_t row = 0; row < 3; ++row)
    viewPos[row] = v[row] * position[0] + v[4 + row] * position[1] + v[8 + row] * position[2] + v[12 + row] * w;
  WriteBuiltinVector(kShaderVecLight0Position, light, viewPos);
  const float atten[4] = {1.0f, 0.0f, data.quadAtten, 0.0f};
  WriteBuiltinVector(kShaderVecLight0Atten, light, atten);
}

void GfxDeviceGL::SetAmbient(const float ambient[4])
{
  if (SameColor(ambient, m_Cache.sceneAmbient))
    return;
  gGL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  std::memcpy(m_Cache.sceneAmbient, ambient, sizeof(m_Cache.sceneAmbient));
}
