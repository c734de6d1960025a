/*
 * Draws a texture as a bordered rectangle through a material that each element creates for itself
 * from the default material's shader. That material is held by instance id, and BuildSheet
 * replaces it on loading, from the texture and colour setters, and from Draw when the cached size
 * or mip shift no longer matches. Draw takes its rectangle from GetScreenRect, so the picture and
 * the hit area share one calculation. The element owns its material and destroys it in its
 * destructor, while the shared default one is released with the class.
 */
#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include <cmath>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GUI/GUIDeviceMatrices.h"
#include "Runtime/GUI/GUITexturedQuads.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Nine parts of two triangles each.
constexpr int32_t kGUITextureTriangles = 18;

bool GUITextureFinite(float a, float b, float c, float d)
{
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}
}

GUITexture::GUITexture(MemLabelId label, ObjectCreationMode mode)
    : Super(label, mode), m_LeftBorder(0), m_RightBorder(0), m_TopBorder(0), m_BottomBorder(0),
      m_Color(0.5f, 0.5f, 0.5f, 0.5f), m_PixelInset(0.0f, 0.0f, 0.0f, 0.0f)
{
}

GUITexture::~GUITexture()
{
  // The id is resolved first, so a material that is already gone is not destroyed a second time.
  if (Material* sheet = GetSheetMaterial())
    DestroyObjectImmediate(sheet);
}

void GUITexture::CleanupClass()
{
  ReleaseDefaultGUITextureMaterial();
}

void GUITexture::Reset()
{
  Super::Reset();
  m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
  m_Texture = PPtr<Texture>();
  m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
  m_PixelInset = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
}

void GUITexture::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  // Comes after the base class has finished loading; m_Texture has been read by then and can be
  // resolved.
  BuildSheet();
}

Texture* GUITexture::GetTexture() const
{
  return dynamic_instanceID_cast<Texture*>(m_Texture.GetInstanceID());
}

Material* GUITexture::GetSheetMaterial() const
{
  return dynamic_instanceID_cast<Material*>(m_Sheet);
}

int32_t GUITexture::CurrentMipShift(const Texture& texture) const
{
  // The master limit drops mip levels, so it matters only to a texture that has them; for others a
  // change of the limit causes no rebuild.
  return texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
}

void GUITexture::SetTexture(Texture* texture)
{
  m_Texture = PPtr<Texture>(texture);
  if (texture != nullptr)
  {
    // Recorded here so that the next Draw finds matching values and doesn't build the material
    // twice.
    m_CachedWidth = texture->GetDataWidth();
    m_CachedHeight = texture->GetDataHeight();
    m_CachedMipShift = CurrentMipShift(*texture);
  }
  else
    m_CachedMipShift = Texture::GetMasterTextureLimit();
  BuildSheet();
}

void GUITexture::SetColor(const ColorRGBAf& color)
{
  m_Color = color;
  BuildSheet();
}

void GUITexture::SetBorders(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
  // No rebuild is needed: borders go into the quads that Draw fills each time, not into the
  // material.
  m_LeftBorder = left;
  m_RightBorder = right;
  m_TopBorder = top;
  m_BottomBorder = bottom;
}

void GUITexture::BuildSheet()
{
  Material* shared = GetDefaultGUITextureMaterial();
  Texture* texture = GetTexture();
  // Returns before the old material is destroyed, so clearing the texture leaves it in place. Draw
  // stops at the null texture and doesn't use it.
  if (shared == nullptr || texture == nullptr)
    return;
  if (Material* old = GetSheetMaterial())
    DestroyObjectImmediate(old);
  Shader* shader = shared->GetShader();
  Material* sheet = shader != nullptr ? Material::CreateMaterial(*shader, kHideAndDontSave) : nullptr;
  // Zero when no material could be made, which makes the next Draw try again.
  m_Sheet = sheet != nullptr ? sheet->GetInstanceID() : 0;
  if (sheet != nullptr)
    SetGUIMainTexture(sheet->GetProperties(), texture);
}

Rectf GUITexture::GetScreenRect(const Rectf& c)
{
  const GameObject* gameObject = GetGameObjectPtr();
  const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
  const Vector3f s = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
  // The position is the centre. Position 0.5, scale 0.2 and width 800 give x 320 and width 160; an
  // inset of x 10 and width 20 makes that 330 and 180.
  return Rectf((p.x - s.x * 0.5f) * c.width + m_PixelInset.x, (p.y - s.y * 0.5f) * c.height + m_PixelInset.y,
               s.x * c.width + m_PixelInset.width, s.y * c.height + m_PixelInset.height);
}

void GUITexture::Draw(const Rectf& c)
{
  Texture* texture = GetTexture();
  if (texture == nullptr || !IsGfxDevice())
    return;
  const Rectf r = GetScreenRect(c);
  // Testing the finished rectangle covers position, scale and inset in one go.
  if (!GUITextureFinite(r.x, r.y, r.width, r.height) || !GUITextureFinite(m_Color.r, m_Color.g, m_Color.b, m_Color.a))
    return;
  const int32_t mipShift = CurrentMipShift(*texture);
  if (texture->GetDataWidth() != m_CachedWidth || texture->GetDataHeight() != m_CachedHeight ||
      mipShift != m_CachedMipShift || GetSheetMaterial() == nullptr)
  {
    // The cache is updated before the build, so an unchanged texture doesn't trigger another one
    // next frame.
    m_CachedWidth = texture->GetDataWidth();
    m_CachedHeight = texture->GetDataHeight();
    m_CachedMipShift = mipShift;
    BuildSheet();
  }
  Material* sheet = GetSheetMaterial();
  if (sheet == nullptr)
    return;

  GfxDevice& device = GetGfxDevice();
  const GUIDeviceMatrices saved(device);
  // The origin is the camera rect's corner, matching the space GetScreenRect answers in.
  LoadPixelMatrix(Rectf(0.0f, 0.0f, c.width, c.height), device, true, false);
  device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
  // False means there are no quads to draw, so the passes are skipped.
  if (FillGUITextureQuadsScreen(r, m_LeftBorder, m_RightBorder, m_TopBorder, m_BottomBorder, ColorRGBA32(m_Color),
                                Rectf(0.0f, 0.0f, 1.0f, 1.0f), texture))
  {
    DynamicVBO& buffer = device.GetDynamicVBO();
    const int32_t passes = sheet->GetPassCount();
    for (int32_t pass = 0; pass < passes; ++pass)
      if (const ChannelAssigns* channels = sheet->SetPass(pass))
        buffer.DrawChunk(*channels, kGUITextureTriangles);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(GUITexture)
