/*
 * Lays out a string with a font and either draws it for a camera or measures its rectangle. Both
 * paths go through MakeLayoutSettings, which turns the component's fields into layout input and
 * refuses values that are not finite. Draw then writes the mesh into the device's dynamic buffer
 * and places it with a view matrix, while GetScreenRect applies position and scale to the layout's
 * bounds by hand. A pixel correct text is snapped to whole pixels; the others are scaled as
 * fractions of the viewport. A change to the placement in one path has to be weighed against the
 * other.
 */
#include "Runtime/Camera/RenderLayers/GUIText.h"

#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/GUI/GUIDeviceMatrices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Positions and the first texture coordinate.
constexpr uint32_t kGUITextChannelMask = 9;
// Font units per viewport width when the text is not pixel correct.
constexpr float kGUITextViewportScale = 0.05f;
// Used only for a text that is not pixel correct in a font that is not a grid font; other texts
// lay out at character size 1.
constexpr float kGUITextNonGridCharacterSize = 0.1f;

bool GUITextFinite(float v)
{
  return std::isfinite(v);
}

// The element's transform position and lossy scale; identity without one.
void GetGUITextPlacement(const GUIElement& element, Vector3f& position, Vector3f& scale)
{
  const GameObject* gameObject = element.GetGameObjectPtr();
  const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
  scale = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
}

Rectf GetGUITextWindowRect()
{
  // Without a render manager the rect is empty, so fractions of the window come to zero.
  const RenderManager* manager = GetRenderManagerPtr();
  return manager != nullptr ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 0.0f, 0.0f);
}

float GUITextPixelScaleInverse(const Font& font)
{
  const float scale = font.GetGridFontPixelScale();
  // A scale of 2 gives 0.5. A zero or non-finite scale gives 1, which keeps infinities and NaN out
  // of the view matrix.
  return scale != 0.0f && std::isfinite(scale) ? 1.0f / scale : 1.0f;
}

Matrix4x4f GUITextViewMatrix(float x, float y, float sx, float sy)
{
  // Translation times scale: a layout point is scaled first and moved second, so the offset itself
  // is not scaled. A point at 10 with scale 0.5 and x 100 lands on 105.
  Matrix4x4f view;
  view.SetTranslate(Vector3f(x, y, 0.0f));
  Matrix4x4f scale;
  scale.SetScale(Vector3f(sx, sy, 1.0f));
  view *= scale;
  return view;
}
}

GUIText::GUIText(MemLabelId label, ObjectCreationMode mode)
    : Super(label, mode), m_Text(STLAllocator<char>(label)), m_Alignment(0), m_Anchor(0), m_LineSpacing(1.0f),
      m_TabSize(4.0f), m_PixelCorrect(true), m_PixelOffset(0.0f, 0.0f), m_FontSize(0), m_FontStyle(0)
{
}

void GUIText::Reset()
{
  Super::Reset();
  m_Text.clear();
  m_Alignment = 0;
  m_Anchor = 0;
  m_LineSpacing = 1.0f;
  m_TabSize = 4.0f;
  m_PixelCorrect = true;
  m_PixelOffset = Vector2f(0.0f, 0.0f);
}

void GUIText::SetText(const char* text)
{
  // A null pointer is stored as an empty text.
  m_Text.assign(text != nullptr ? text : "");
}

Font* GUIText::GetFont()
{
  if (Font* font = dynamic_instanceID_cast<Font*>(m_Font.GetInstanceID()))
    return font;
  return GetBuiltinFont();
}

bool GUIText::GetFontAndMaterial(Font*& font, Material*& material)
{
  // Choices go from the most specific down: both own references, then the font with its own
  // material, then built-in parts for whatever is still missing.
  font = dynamic_instanceID_cast<Font*>(m_Font.GetInstanceID());
  material = dynamic_instanceID_cast<Material*>(m_Material.GetInstanceID());
  if (font != nullptr && material != nullptr)
    return true;
  // The material is null whenever the font is set here, since the test above has returned
  // otherwise; the font's material never replaces an assigned one.
  if (font != nullptr)
    if (Material* own = dynamic_instanceID_cast<Material*>(font->GetMaterial().GetInstanceID()))
    {
      material = own;
      return true;
    }
  // Shared by all texts, so a missing built-in font or material is logged once per process and not
  // for each text and frame.
  static bool reported = false;
  Font* builtin = GetBuiltinFont();
  Material* builtinMaterial =
    builtin != nullptr ? dynamic_instanceID_cast<Material*>(builtin->GetMaterial().GetInstanceID()) : nullptr;
  // Both built-in parts are required even if only one is needed: an assigned material with no font
  // still fails when the built-in font has no material.
  if (builtin == nullptr || builtinMaterial == nullptr)
  {
    if (!reported)
      ErrorString(builtin == nullptr ? "Couldn't load default font!" : "Couldn't load default font material!");
    reported = true;
    font = nullptr;
    material = nullptr;
    return false;
  }
  if (font == nullptr)
    font = builtin;
  if (material == nullptr)
    material = builtinMaterial;
  return true;
}

bool GUIText::HasFiniteValues() const
{
  Vector3f position;
  Vector3f scale;
  GetGUITextPlacement(*this, position, scale);
  // Only x and y are tested, as z takes no part in placing the text.
  return GUITextFinite(position.x) && GUITextFinite(position.y) && GUITextFinite(scale.x) &&
         GUITextFinite(scale.y) && GUITextFinite(m_PixelOffset.x) && GUITextFinite(m_PixelOffset.y) &&
         GUITextFinite(m_LineSpacing) && GUITextFinite(m_TabSize);
}

bool GUIText::MakeLayoutSettings(Font& font, TextLayoutSettings& settings)
{
  // Runs before the finite test and writes the component, so merely measuring a text can clear its
  // overrides as well.
  if ((m_FontSize != 0 || m_FontStyle != 0) && !font.IsDynamic())
  {
    ErrorStringObject("Font size and style overrides are only supported for dynamic fonts.", GetInstanceID());
    m_FontSize = 0;
    m_FontStyle = 0;
  }
  if (!HasFiniteValues())
    return false;
  settings.SetFont(&font);
  settings.SetText(m_Text);
  settings.offset = 0.0f;
  settings.alignment = m_Alignment;
  settings.anchor = m_Anchor;
  settings.characterSize = !m_PixelCorrect && !font.IsGridFont() ? kGUITextNonGridCharacterSize : 1.0f;
  settings.lineSpacing = m_LineSpacing;
  settings.pixelCorrect = m_PixelCorrect;
  settings.fontSize = m_FontSize;
  settings.fontStyle = m_FontStyle;
  settings.CacheFont();
  // A dynamic font knows the space's advance (the tab stop) once it holds it.
  if (font.IsDynamic())
  {
    const char16_t space = u' ';
    font.CacheFontForText(&space, 1, m_FontSize, m_FontStyle);
  }
  // Must follow the caching of the space above. With a font tab width of 5 and the default tab
  // size of 4, the stop is 20.
  settings.tabWidth = font.GetTabWidth() * m_TabSize;
  // Looks at the settings' own text, which is what gets laid out; both callers have already ruled
  // out an empty m_Text.
  return !settings.text.empty();
}

void GUIText::Draw(const Rectf& c)
{
  Font* font = nullptr;
  Material* material = nullptr;
  if (m_Text.empty() || !IsGfxDevice() || !GetFontAndMaterial(font, material))
    return;
  TextLayoutSettings settings;
  if (!MakeLayoutSettings(*font, settings))
    return;
  GfxDevice& device = GetGfxDevice();
  DynamicVBO& buffer = device.GetDynamicVBO();
  // One quad per text unit, four vertices and six indices: 10 units reserve 40 and 60. The cap
  // keeps the reserved vertices within kMaxTextVertices.
  const uint32_t units = uint32_t(std::min(settings.text.size(), size_t(kMaxTextVertices / 4)));
  void* vertices = nullptr;
  void* indices = nullptr;
  if (!buffer.GetChunk(kGUITextChannelMask, units * 4, units * 6, DynamicVBO::kDrawIndexedTriangles, &vertices,
                       &indices))
    return;
  const TextMeshResult result =
    GenerateTextMesh(settings, static_cast<TextVertex*>(vertices), static_cast<uint16_t*>(indices));
  // Releases the chunk with the counts the generator reports, not the reserved ones, and has to
  // come before DrawChunk below.
  buffer.ReleaseChunk(uint32_t(result.vertexCount), uint32_t(result.indexCount));

  // Constructed before any matrix is changed and kept alive past the last pass.
  const GUIDeviceMatrices saved(device);
  Vector3f p;
  Vector3f s;
  GetGUITextPlacement(*this, p, s);
  Matrix4x4f view;
  if (m_PixelCorrect)
  {
    LoadPixelMatrix(Rectf(0.0f, 0.0f, c.width, c.height), device, true, false);
    // Adding half and flooring rounds to the nearest whole pixel: width 800, position 0.5 and
    // offset 0.3 make 400.8, so 400.
    const float x = std::floor(c.width * p.x + m_PixelOffset.x + 0.5f);
    const float y = std::floor(c.height * p.y + m_PixelOffset.y + 0.5f);
    const float k = GUITextPixelScaleInverse(*font);
    view = GUITextViewMatrix(x, y, k, k);
  }
  else
  {
    Matrix4x4f projection;
    // Maps 0 to 1 across the viewport in both directions, so the transform's position can be used
    // directly as the translation.
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection.GetPtr(), false);
    // At scale 1, 20 layout units span the whole viewport, as 20 times 0.05 is 1.
    view = GUITextViewMatrix(p.x, p.y, s.x * kGUITextViewportScale, s.y * kGUITextViewportScale);
  }
  device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
  device.SetViewMatrix(view.GetPtr());
  // The same chunk is drawn again for each pass; a pass without channels is skipped. DrawChunk is
  // given triangles, so 60 indices become 20.
  const int32_t passes = material->GetPassCount();
  for (int32_t pass = 0; pass < passes; ++pass)
    if (const ChannelAssigns* channels = material->SetPass(pass))
      buffer.DrawChunk(*channels, uint32_t(result.indexCount / 3));
}

Rectf GUIText::GetScreenRect(const Rectf& c)
{
  Font* font = GetFont();
  TextLayoutSettings settings;
  if (m_Text.empty() || font == nullptr || !MakeLayoutSettings(*font, settings))
    return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
  const AABB bounds = settings.GetBounds();
  Vector3f centre = bounds.GetCenter();
  Vector3f extent = bounds.GetExtent();
  Vector3f p;
  Vector3f s;
  GetGUITextPlacement(*this, p, s);
  const Rectf window = GetGUITextWindowRect();
  if (m_PixelCorrect)
  {
    const float px = std::floor(window.width * p.x + m_PixelOffset.x + 0.5f);
    const float py = std::floor(window.height * p.y + m_PixelOffset.y + 0.5f);
    const float k = GUITextPixelScaleInverse(*font);
    centre = Vector3f(k * centre.x + px, k * centre.y + py, 0.0f);
    extent = extent * k;
    // From centre and half size to corner and full size: centre 100 and extent 30 give x 70 and
    // width 60.
    return Rectf(centre.x - extent.x, centre.y - extent.y, 2.0f * extent.x, 2.0f * extent.y);
  }
  const float sx = s.x * kGUITextViewportScale;
  const float sy = s.y * kGUITextViewportScale;
  const float offsetX = c.width != 0.0f ? m_PixelOffset.x / c.width : 0.0f;
  const float offsetY = c.height != 0.0f ? m_PixelOffset.y / c.height : 0.0f;
  centre = Vector3f(p.x + offsetX + centre.x * sx, p.y + offsetY + centre.y * sy, 0.0f);
  extent = Vector3f(extent.x * sx, extent.y * sy, 0.0f);
  // Centre and extent are fractions up to here; a left edge at 0.25 in a window 800 wide becomes
  // 200 pixels.
  return Rectf((centre.x - extent.x) * window.width, (centre.y - extent.y) * window.height,
               2.0f * extent.x * window.width, 2.0f * extent.y * window.height);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(GUIText)
