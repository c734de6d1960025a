/*
 * Builds projection matrices and pixel viewports and hands them to the device, with corrections
 * that depend on whether the screen or a render texture is the current target. Because the helpers
 * read the active target, viewport and inversion flag at call time, the target must be bound
 * before they run. The scope class puts device matrices back afterwards, and the hidden-shader
 * holder makes its material on demand and finds it again by id.
 */
#include "Runtime/Camera/CameraUtil.h"
#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/python/ScriptMapper.h"

void SetupPixelOrthoMatrix(const Rectf& rect, Matrix4x4f& out)
{
  out.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
}

// Reads the scale already in the matrix, so the projection must be set up first. For an 800 pixel
// wide ortho the x scale is 2/800 = 0.0025; half of it, 0.00125, is half a pixel in clip space,
// where 2 units span the width.
void ApplyHalfTexelOffset(const GfxDevice& device, bool flip, Matrix4x4f& matrix)
{
  if (!device.UsesHalfTexelOffset())
    return;
  const float cx = 0.5f;
  const float cy = device.GetActiveRenderTexture() != nullptr ? 0.5f : -0.5f;
  matrix.Get(0, 3) -= matrix.Get(0, 0) * cx;
  matrix.Get(1, 3) -= matrix.Get(1, 1) * (flip ? -cy : cy);
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip)
{
  Matrix4x4f matrix;
  SetupPixelOrthoMatrix(rect, matrix);
  ApplyHalfTexelOffset(device, flip, matrix);
  device.SetProjectionMatrix(matrix.GetPtr(), true);
  if (setIdentityView)
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
}

void LoadFullScreenOrthoMatrix(GfxDevice& device, float zNear, float zFar, bool noOffset)
{
  float dx = 0.0f;
  float dy = 0.0f;
  if (device.UsesHalfTexelOffset() && !noOffset)
  {
    int32_t viewport[4];
    device.GetViewport(viewport);
    // An empty viewport gives no shift instead of a division by zero. At a width of 1000 the shift
    // is 0.0005 of the unit square, half a pixel.
    dx = viewport[2] != 0 ? 0.5f / static_cast<float>(viewport[2]) : 0.0f;
    dy = viewport[3] != 0 ? 0.5f / static_cast<float>(viewport[3]) : 0.0f;
    // The vertical shift changes sign for the screen, as it does in ApplyHalfTexelOffset.
    if (device.GetActiveRenderTexture() == nullptr)
      dy = -dy;
  }
  Matrix4x4f matrix;
  matrix.SetOrtho(dx, dx + 1.0f, dy, dy + 1.0f, zNear, zFar);
  device.SetProjectionMatrix(matrix.GetPtr(), true);
  device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
}

RectInt RoundRectToInt(const Rectf& rect)
{
  // Camera rectangles come from data and scripts: NaN and sizes past the int
  // range must not reach a plain cast.
  return RectInt(FloorToInt(rect.x + 0.5f), FloorToInt(rect.y + 0.5f), SaturatingTruncateToInt(rect.width + 0.5f),
                 SaturatingTruncateToInt(rect.height + 0.5f));
}

void FlipScreenRectIfNeeded(const GfxDevice& device, RectInt& rect)
{
  if (device.UsesOpenGLTextureCoords() && !device.GetInvertProjectionMatrix())
    return;
  if (device.GetActiveRenderTexture() != nullptr)
    return;
  const int32_t height = device.GetRenderer() == kGfxRendererD3D9
                           ? device.GetCurrentTargetHeight()
                           : static_cast<int32_t>(GetRenderWindowRect().height);
  // With a height of 600, y 100 and rect height 200 give a = 500 and b = 300, so the result is y
  // 300, height 200. With y 500, b is -100: y is clamped to 0 and the height becomes 100, cutting
  // off what lies past the top. Taking min and max also turns a negative height into a positive
  // one.
  const int32_t a = height - rect.y;
  const int32_t b = height - rect.y - rect.height;
  rect.y = std::max(0, std::min(a, b));
  rect.height = std::max(a, b) - rect.y;
}

void SetViewportFromRect(GfxDevice& device, const Rectf& rect)
{
  RectInt pixels = RoundRectToInt(rect);
  FlipScreenRectIfNeeded(device, pixels);
  device.SetViewport(pixels.x, pixels.y, pixels.width, pixels.height);
}

Plane NormalizePlane(const Plane& plane)
{
  // Dividing d along with the normal keeps the plane where it is and makes its value at a point a
  // true distance.
  const float length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
  return Plane(plane.a / length, plane.b / length, plane.c / length, plane.d / length);
}

// A point is inside when -w <= x <= w, and likewise for y and z. The left test x + w >= 0 is row 3
// plus row 0 applied to the point, the right one row 3 minus row 0. The near plane therefore
// assumes clip depth from -w to w. The order must hold: CullingParameters::kFarPlane is index 5.
void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[6])
{
  auto row = [&m](int32_t r) { return Plane(m.Get(r, 0), m.Get(r, 1), m.Get(r, 2), m.Get(r, 3)); };
  const Plane r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  auto add = [](const Plane& p, const Plane& q, float sign) {
    return Plane(p.a + sign * q.a, p.b + sign * q.b, p.c + sign * q.c, p.d + sign * q.d);
  };
  planes[0] = NormalizePlane(add(r3, r0, 1.0f));
  planes[1] = NormalizePlane(add(r3, r0, -1.0f));
  planes[2] = NormalizePlane(add(r3, r1, 1.0f));
  planes[3] = NormalizePlane(add(r3, r1, -1.0f));
  planes[4] = NormalizePlane(add(r3, r2, 1.0f));
  planes[5] = NormalizePlane(add(r3, r2, -1.0f));
}

void LoadFullScreenPixelMatrix(GfxDevice& device)
{
  const Rectf window(0.0f, 0.0f, GetRenderWindowRect().width, GetRenderWindowRect().height);
  SetViewportFromRect(device, window);
  Matrix4x4f matrix;
  SetupPixelOrthoMatrix(window, matrix);
  ApplyHalfTexelOffset(device, false, matrix);
  device.SetProjectionMatrix(matrix.GetPtr(), true);
  device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
}

namespace
{
  // Copies the sixteen floats out, so the saved matrix does not depend on the device's own
  // storage.
  Matrix4x4f CopyOf(const float* values)
  {
    Matrix4x4f matrix;
    std::copy(values, values + 16, matrix.GetPtr());
    return matrix;
  }
}

DeviceMatrixScope::DeviceMatrixScope(GfxDevice& device, bool keepWorld)
  : m_Device(device), m_KeepWorld(keepWorld), m_View(CopyOf(device.GetViewMatrix())), m_World(CopyOf(device.GetWorldMatrix())),
    m_Projection(CopyOf(device.GetProjectionMatrix()))
{
}

// The view first: setting it resets the world matrix.
DeviceMatrixScope::~DeviceMatrixScope()
{
  m_Device.SetViewMatrix(m_View.GetPtr());
  // Without keepWorld the world matrix stays as the view call left it.
  if (m_KeepWorld)
    m_Device.SetWorldMatrix(m_World.GetPtr());
  m_Device.SetProjectionMatrix(m_Projection.GetPtr(), false);
}

Material* HiddenShaderMaterial::Get()
{
  // The id is looked up on each call, so a material destroyed elsewhere is made again instead of
  // being used through a stale pointer.
  Material* made = dynamic_cast<Material*>(FindObjectById(m_Material));
  if (made != nullptr && made->GetShader() != nullptr)
    return made;
  // Its shader went with an unloaded level: make it again from what is there now.
  if (made != nullptr)
    DestroyObjectById(m_Material);
  // Cleared before the search, so a failed one leaves no id of a destroyed material behind.
  m_Material = 0;
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  Object* resource = hooks.getBuiltinResource != nullptr ? hooks.getBuiltinResource(Shader::kClassID, m_ResourceName) : nullptr;
  // A missing resource and one of another type both end as null here and fall through to the name
  // mapper.
  Shader* shader = dynamic_cast<Shader*>(resource);
  if (shader == nullptr)
  {
    const ScriptMapper* mapper = GetScriptMapperPtr();
    shader = mapper != nullptr ? mapper->FindShader(m_MappedName) : nullptr;
  }
  if (shader == nullptr)
  {
    // Once: every frame would say it again.
    if (!m_MissingLogged)
      ErrorString(FormatString("The resource %s could not be loaded from the resource file!", m_ResourceName).c_str());
    m_MissingLogged = true;
    return nullptr;
  }
  Material* material = Material::CreateMaterial(*shader, kHideAndDontSave);
  m_Material = material != nullptr ? material->GetInstanceID() : 0;
  return material;
}

void HiddenShaderMaterial::Reset()
{
  // The material may already be gone, so the id is checked before it is destroyed.
  if (m_Material != 0 && FindObjectById(m_Material) != nullptr)
    DestroyObjectById(m_Material);
  m_Material = 0;
  m_MissingLogged = false;
}
