/*
 * Keeps the stack of nested GUI clip rectangles and turns the top one into mouse coordinates and
 * drawing state. Begin lays down a huge root entry, Push adds a rectangle cut to its parent, Pop
 * goes back one, and End takes the root away again. Begin, Push, Pop, Reapply and SetMatrix finish
 * in Apply, which rewrites the event's mouse position for the top entry and, on a repaint with a
 * device, sets the projection and the clip rectangle. Drawing is cut by a small texture with a
 * transparent border, placed by a matrix made from the visible rectangle. That texture and the GUI
 * materials are cached by instance ID and rebuilt when their objects are gone.
 */
#include "Runtime/GUI/GUIClip.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/BuiltinShaderParamValues.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// With the size below, the root spans -10000 to 30000 on both axes, far beyond a screen, so in
// practice it cuts nothing.
constexpr float kRootOrigin = -10000.0f;
constexpr float kRootSize = 40000.0f;
// MakeGUIClipTextureMatrix depends on this size: its 0.0625 is one texel of 16 and its 0.875 is
// the 14 texels inside the border. The three must change together.
constexpr int32_t kClipTextureSize = 16;
constexpr int32_t kPointFilter = 0;
constexpr int32_t kClampWrap = 1;

GUIClipState* gGUIClipState = nullptr;

// Holds IDs and not pointers, so an object destroyed elsewhere is simply not found and is made
// again. 0 means none yet.
struct GUIClipResources
{
  int32_t clipTexture = 0;
  int32_t blitMaterial = 0;
  int32_t blendMaterial = 0;
  int32_t textMaterial = 0;
};

GUIClipResources& ClipResources()
{
  static GUIClipResources resources;
  return resources;
}

bool IsFiniteVector(const Vector2f& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y);
}

bool IsFiniteRect(const Rectf& r)
{
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool IsFiniteMatrix(const Matrix4x4f& m)
{
  for (int32_t i = 0; i < 16; ++i)
    if (!std::isfinite(m.m_Data[i]))
      return false;
  return true;
}

// matrix × (x, y, 0, 1), divided by w; a w of 0 leaves the point undivided
// rather than sending infinities on.
Vector2f TransformGUIPoint(const Matrix4x4f& m, float x, float y)
{
  const float px = m.Get(0, 0) * x + m.Get(0, 1) * y + m.Get(0, 3);
  const float py = m.Get(1, 0) * x + m.Get(1, 1) * y + m.Get(1, 3);
  const float w = m.Get(3, 0) * x + m.Get(3, 1) * y + m.Get(3, 3);
  if (w == 0.0f || !std::isfinite(w))
    return Vector2f(px, py);
  return Vector2f(px / w, py / w);
}

bool RectContains(const Rectf& r, const Vector2f& p)
{
  // The right and bottom edges are outside, so neighbouring rectangles do not both claim a point,
  // and an empty rectangle contains nothing.
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

Material* MakeClipMaterial(int32_t& id, const char* shaderName)
{
  if (Material* material = dynamic_instanceID_cast<Material*>(id))
    return material;
  // Registers the clip texture as a global shader property before a clip material is handed out
  // for the first time; the returned pointer is not needed here.
  GetGUIClipTexture();
  return GetBuiltinShaderMaterial(id, shaderName);
}
}

Material* GetBuiltinShaderMaterial(int32_t& materialID, const char* shaderName)
{
  if (Material* material = dynamic_instanceID_cast<Material*>(materialID))
    return material;
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  Object* resource = hooks.getBuiltinResource != nullptr ? hooks.getBuiltinResource(Shader::kClassID, shaderName)
                                                          : nullptr;
  // The class is checked before the cast below. A missing hook ends here too, since it leaves the
  // resource null, and the caller's ID stays as it was.
  if (resource == nullptr || !resource->IsDerivedFrom(Shader::kClassID))
  {
    ErrorString(FormatString("The resource %s could not be loaded from the resource file!", shaderName).c_str());
    return nullptr;
  }
  Material* material = Material::CreateMaterial(*static_cast<Shader*>(resource), kHideAndDontSave);
  // A failed creation stores 0, so the next call tries again.
  materialID = material != nullptr ? material->GetInstanceID() : 0;
  return material;
}

// Both matrices start as the identity, so they are each other's inverse from the outset.
GUIClipState::GUIClipState() : stack(kMemBaseObject), matrix(Matrix4x4f::identity), inverseMatrix(Matrix4x4f::identity) {}

void GUIClipState::Begin(GUIEvent& event)
{
  absoluteMousePosition = Vector2f(event.mousePositionX, event.mousePositionY);
  // The previous position is rebuilt from the movement: at 100 with a delta of 5 it was 95. Both
  // are kept in absolute coordinates, so that Apply can work out the delta anew for each clip.
  absoluteLastMousePosition = Vector2f(event.mousePositionX - event.deltaX, event.mousePositionY - event.deltaY);
  // Drops entries that an earlier, unbalanced event may have left.
  stack.clear();
  matrix = Matrix4x4f::identity;
  inverseMatrix = Matrix4x4f::identity;
  GUIClip root;
  root.screenRect = Rectf(kRootOrigin, kRootOrigin, kRootSize, kRootSize);
  // The 10000 cancels the root's origin, so without a GUI scroll the local point (0, 0) is the
  // screen's (0, 0). The global offset leaves the 10000 out.
  root.scrollOffset = absoluteGUIScroll + Vector2f(-kRootOrigin, -kRootOrigin);
  root.globalScrollOffset = absoluteGUIScroll;
  root.renderOffset = Vector2f(0.0f, 0.0f);
  stack.push_back(root);
  Apply(event, root);
}

void GUIClipState::Push(GUIEvent& event, const Rectf& r, const Vector2f& scroll, const Vector2f& renderOffset,
                        bool resetOffset)
{
  if (stack.empty())
  {
    ErrorString("GUIClip pushing empty stack not allowed.");
    return;
  }
  // One NaN would spread through the sums below into the clips nested in this one, so the push is
  // refused before anything changes.
  if (!IsFiniteRect(r) || !IsFiniteVector(scroll) || !IsFiniteVector(renderOffset))
  {
    ErrorString("GUIClip push ignored: its rect, scroll offset or render offset is not finite.");
    return;
  }
  const GUIClip parent = stack.back();
  Vector2f s = scroll;
  // The edges are moved from the parent's local space to absolute coordinates. For a parent at x =
  // 100 without scroll, a child at -20 with width 50 spans 80 to 130.
  float left = r.x + parent.screenRect.x + parent.scrollOffset.x;
  float right = r.x + r.width + parent.screenRect.x + parent.scrollOffset.x;
  float top = r.y + parent.screenRect.y + parent.scrollOffset.y;
  float bottom = r.y + r.height + parent.screenRect.y + parent.scrollOffset.y;
  // Cut to the parent while the contents stay where they were.
  if (left < parent.screenRect.x)
  {
    // In that example the left edge moves to 100 and the scroll becomes -20. Local 0 still lies at
    // 100 - 20 = 80, and a width of 30 is left.
    s.x += left - parent.screenRect.x;
    left = parent.screenRect.x;
  }
  if (top < parent.screenRect.y)
  {
    s.y += top - parent.screenRect.y;
    top = parent.screenRect.y;
  }
  right = std::min(right, parent.screenRect.x + parent.screenRect.width);
  bottom = std::min(bottom, parent.screenRect.y + parent.screenRect.height);
  // A child wholly outside its parent becomes empty instead of getting a negative size; its mouse
  // test then fails everywhere.
  if (left >= right)
    right = left;
  if (top >= bottom)
    bottom = top;

  GUIClip entry;
  entry.screenRect = Rectf(left, top, right - left, bottom - top);
  entry.scrollOffset = s;
  // Sums the scroll of the whole chain, including the parts cut off above.
  entry.globalScrollOffset = parent.globalScrollOffset + s;
  // On a reset, drawing is measured from this clip's own content origin. Otherwise the parent's
  // offset carries on, so nested clips share one render origin.
  entry.renderOffset = resetOffset ? Vector2f(left + s.x + renderOffset.x, top + s.y + renderOffset.y)
                                   : parent.renderOffset;
  stack.push_back(entry);
  Apply(event, entry);
}

void GUIClipState::Pop(GUIEvent& event)
{
  // The root is not Pop's to remove; it stays until End.
  if (stack.size() <= 1)
  {
    ErrorString("Invalid GUIClip stack popping");
    return;
  }
  stack.pop_back();
  Apply(event, stack.back());
}

void GUIClipState::Reapply(GUIEvent& event)
{
  if (!stack.empty())
    Apply(event, stack.back());
}

void GUIClipState::SetMatrix(GUIEvent& event, const Matrix4x4f& m)
{
  Matrix4x4f inverse;
  // The inverse is tested as well, since inverting very small values can overflow. Working in a
  // local variable leaves the old pair untouched when the matrix is refused.
  if (!IsFiniteMatrix(m) || !InvertMatrix4x4Full(m, inverse) || !IsFiniteMatrix(inverse))
  {
    ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by "
                "0 on Z-axis?");
    return;
  }
  // The two are replaced together, because Unclip uses the matrix and Clip its inverse.
  matrix = m;
  inverseMatrix = inverse;
  if (!stack.empty())
    Apply(event, stack.back());
}

void GUIClipState::End(int32_t eventType)
{
  const size_t count = stack.size();
  // A balanced event leaves just the root, a count of 1. Events that were ignored or used are not
  // reported.
  if (count != 1 && eventType != kGUIIgnore && eventType != kGUIUsed)
  {
    if (count == 0)
    {
      ErrorString(FormatString("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are "
                               "balanced (type:%d)",
                               eventType)
                    .c_str());
      return;
    }
    ErrorString(FormatString("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are "
                             "balanced (type:%d)",
                             eventType)
                  .c_str());
  }
  // Takes off one entry only; what an unbalanced event leaves beneath it is cleared by the next
  // Begin.
  if (!stack.empty())
    stack.pop_back();
}

void GUIClipState::EndThroughException()
{
  // Pushes cut short by an exception have no matching pops, so the stack is emptied without a
  // balance message.
  stack.clear();
}

Vector2f GUIClipState::Unclip(const Vector2f& p) const
{
  if (stack.empty())
    return Vector2f(0.0f, 0.0f);
  const GUIClip& top = stack.back();
  // With the identity matrix, a clip at x = 100 and a scroll of 5, local 10 becomes 115; Clip
  // takes the 105 off again.
  return TransformGUIPoint(matrix, p.x, p.y) + top.scrollOffset + Vector2f(top.screenRect.x, top.screenRect.y);
}

Rectf GUIClipState::Unclip(const Rectf& r) const
{
  if (stack.empty())
    return Rectf();
  const GUIClip& top = stack.back();
  // Rectangles are only shifted: the GUI matrix plays no part and the size stays the same.
  return Rectf(r.x + top.scrollOffset.x + top.screenRect.x, r.y + top.scrollOffset.y + top.screenRect.y, r.width,
               r.height);
}

Vector2f GUIClipState::Clip(const Vector2f& p) const
{
  if (stack.empty())
    return Vector2f(0.0f, 0.0f);
  const GUIClip& top = stack.back();
  return TransformGUIPoint(inverseMatrix, p.x, p.y) - top.scrollOffset - Vector2f(top.screenRect.x, top.screenRect.y);
}

Rectf GUIClipState::Clip(const Rectf& r) const
{
  if (stack.empty())
    return Rectf();
  const GUIClip& top = stack.back();
  // The global scroll offset here, where the others use the entry's own.
  return Rectf(r.x - top.globalScrollOffset.x - top.screenRect.x, r.y - top.globalScrollOffset.y - top.screenRect.y,
               r.width, r.height);
}

Rectf GUIClipState::GetTopRect() const
{
  return stack.empty() ? Rectf() : stack.back().screenRect;
}

void GUIClipState::SetAbsoluteGUIScroll(const Vector2f& scroll)
{
  if (!IsFiniteVector(scroll))
  {
    ErrorString("GUIClip: the absolute GUI scroll must be finite; it is left as it was.");
    return;
  }
  // Takes effect with the next Begin, which builds the root from it; entries already on the stack
  // keep their offsets.
  absoluteGUIScroll = scroll;
}

void GUIClipState::SetAbsoluteMousePosition(const Vector2f& position)
{
  // A position that is not finite is dropped silently. An accepted one reaches the event at the
  // next Apply.
  if (IsFiniteVector(position))
    absoluteMousePosition = position;
}

void GUIClipState::Apply(GUIEvent& event, const GUIClip& top)
{
  const Vector2f mouse = Clip(absoluteMousePosition);
  event.mousePositionX = mouse.x;
  event.mousePositionY = mouse.y;
  // Here the mouse is tested in absolute coordinates, because the entry's rectangle is stored in
  // them; only the GUI matrix is undone.
  enabled = RectContains(top.screenRect, TransformGUIPoint(inverseMatrix, absoluteMousePosition.x,
                                                           absoluteMousePosition.y));
  // A wheel event keeps the delta it came with. For the others the delta follows the GUI matrix:
  // under a scale of 2, a move from 90 to 100 becomes 45 to 50, a delta of 5.
  if (event.type != kGUIScrollWheel)
  {
    const Vector2f last = Clip(absoluteLastMousePosition);
    event.deltaX = mouse.x - last.x;
    event.deltaY = mouse.y - last.y;
  }
  // The part of the contents that shows, in local coordinates. The child cut in Push, with its
  // scroll of -20 and width of 30, shows 20 to 50.
  visibleRect = Rectf(-top.scrollOffset.x, -top.scrollOffset.y, top.screenRect.width, top.screenRect.height);
  if (event.type != kGUIRepaint || !IsGfxDevice())
    return;

  const Rectf r(top.screenRect.x, top.screenRect.y, std::max(top.screenRect.width, 0.0f),
                std::max(top.screenRect.height, 0.0f));
  // Rounds to whole pixels, halves upward: 10.4 gives 10 and 10.5 gives 11.
  const float x = std::floor(r.x - top.renderOffset.x + 0.5f);
  const float y = std::floor(r.y - top.renderOffset.y + 0.5f);
  const float w = std::floor(r.width + 0.5f);
  const float h = std::floor(r.height + 0.5f);
  const ScreenManager* screen = GetScreenManagerPtr();
  // No window yet: a one-pixel screen keeps every value finite.
  const float screenWidth = screen != nullptr ? float(std::max(screen->GetWidth(), 1)) : 1.0f;
  const float screenHeight = screen != nullptr ? float(std::max(screen->GetHeight(), 1)) : 1.0f;
  // The clip's share of the screen. The projection spans only the clip's size while the viewport
  // is the full screen, and this factor makes up for the difference.
  const float sx = w / screenWidth;
  const float sy = h / screenHeight;
  const Vector2f p = TransformGUIPoint(matrix, x, y);
  Matrix4x4f m = Matrix4x4f::identity;
  m.Get(0, 0) = sx;
  m.Get(1, 1) = sy;
  m.Get(0, 3) = sx * p.x;
  m.Get(1, 3) = sy * p.y;

  GfxDevice& device = GetGfxDevice();
  SetViewportFromRect(device, Rectf(0.0f, 0.0f, screenWidth, screenHeight));
  // The viewport does not cut anything to the clip, so this rectangle has to do it.
  SetGUIClipRect(visibleRect);
  Vector2f q = TransformGUIPoint(matrix, -top.scrollOffset.x, -top.scrollOffset.y);
  q.x *= sx;
  q.y *= sy;
  Matrix4x4f ortho;
  // The larger y is passed as the bottom, so y grows downward. Example: screen width 800, clip at
  // x = 100 with width 200, no scroll or render offset, identity matrix. Local 40 becomes 0.25 *
  // 40 + 0.25 * 100 = 35, which is 0.175 of the 200 spanned and so pixel 140, that is 100 + 40.
  ortho.SetOrtho(q.x, q.x + std::floor(top.screenRect.width + 0.5f), q.y + std::floor(top.screenRect.height + 0.5f),
                 q.y, -1.0f, 100.0f);
  Matrix4x4f orthoM;
  MultiplyMatrices4x4(ortho, m, orthoM);
  Matrix4x4f projection;
  // The GUI matrix stands rightmost and acts on points first. It is part of the projection, which
  // is why the view matrix below is the identity.
  MultiplyMatrices4x4(orthoM, matrix, projection);
  ApplyHalfTexelOffset(device, false, projection);
  device.SetProjectionMatrix(projection.GetPtr(), true);
  device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
}

GUIClipState& GetGUIClipState()
{
  if (gGUIClipState == nullptr)
    CreateGUIClipState();
  return *gGUIClipState;
}

void CreateGUIClipState()
{
  if (gGUIClipState == nullptr)
    gGUIClipState = BRIMO_NEW(GUIClipState, kMemBaseObject)();
}

void DestroyGUIClipState()
{
  BRIMO_DELETE(gGUIClipState, kMemBaseObject);
  // Nulled so that a later GetGUIClipState makes a new state instead of returning the deleted one.
  gGUIClipState = nullptr;
}

Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& c)
{
  // An empty axis maps every point to -1, outside the texture, where clamp
  // addressing reads the transparent border. (An infinite scale would give
  // NaN for the points of the rect itself, which samples nothing defined.)
  constexpr float kOutside = -1.0f;
  Matrix4x4f m = Matrix4x4f::identity;
  // A NaN width also fails this comparison and counts as empty.
  const bool hasWidth = c.width > 0.0f;
  const bool hasHeight = c.height > 0.0f;
  // Fits the rectangle onto the opaque texels. For x = 100 and width 200 the scale is 0.004375 and
  // the offset -0.375, so 100 maps to 0.0625 and 300 to 0.9375, the two inner edges of the border.
  m.Get(0, 0) = hasWidth ? 0.875f / c.width : 0.0f;
  m.Get(1, 1) = hasHeight ? 0.875f / c.height : 0.0f;
  m.Get(0, 3) = hasWidth ? 0.0625f - c.x * m.Get(0, 0) : kOutside;
  m.Get(1, 3) = hasHeight ? 0.0625f - c.y * m.Get(1, 1) : kOutside;
  // The z row gives the constant 1.
  m.Get(2, 2) = 0.0f;
  m.Get(2, 3) = 1.0f;
  return m;
}

void SetGUIClipRect(const Rectf& rect)
{
  // Remembered even without a device or the shader parameter, so that readers of the current
  // rectangle always get the latest one.
  GetCurrentGUIClipRect() = rect;
  int32_t index = -1;
  if (IsGfxDevice() && FindBuiltinMatrixPropertyParam("_GUIClipTextureMatrix", &index))
    GetGfxDevice().GetBuiltinParamValues().SetMatrixParam(index, MakeGUIClipTextureMatrix(rect));
}

Texture2D* GetGUIClipTexture()
{
  GUIClipResources& resources = ClipResources();
  if (Texture2D* texture = dynamic_instanceID_cast<Texture2D*>(resources.clipTexture))
    return texture;
  Texture2D* texture = CreateHiddenObject<Texture2D>();
  if (texture == nullptr)
    return nullptr;
  texture->InitTexture(kClipTextureSize, kClipTextureSize, kTexFormatAlpha8, 0, 1);
  // Point sampling keeps the border from blending into the inside, so the cut is sharp. Clamping
  // repeats the transparent border for points beyond the texture.
  texture->SetFilterMode(kPointFilter);
  texture->SetWrapMode(kClampWrap);
  uint8_t* texels = texture->GetRawImageData();
  for (int32_t y = 0; y < kClipTextureSize; ++y)
    for (int32_t x = 0; x < kClipTextureSize; ++x)
    {
      const bool border = x == 0 || y == 0 || x == kClipTextureSize - 1 || y == kClipTextureSize - 1;
      // Alpha8 has one byte per texel, so the index needs no pixel size. The inner 14 by 14 texels
      // are opaque and the outer ring is clear.
      texels[y * kClipTextureSize + x] = border ? 0 : 255;
    }
  texture->UpdateImageData();
  resources.clipTexture = texture->GetInstanceID();

  const FastPropertyName matrixName("_GUIClipTextureMatrix");
  if (GlazeKit::TexEnv* env = GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName("_GUIClipTexture"),
                                                                         texture))
  {
    // Ties the texture to the matrix that SetGUIClipRect writes. With eye-linear generation the
    // coordinates come from the vertex position, so meshes need no clip coordinates of their own.
    env->SetMatrixName(matrixName.index);
    env->SetTexGen(kTexGenEyeLinear);
    // The matrix now comes from the property: no longer the identity.
    float own[16];
    // Copied out first, so that SetMatrix does not read from the storage it is writing.
    std::copy(env->GetMatrix(), env->GetMatrix() + 16, own);
    env->SetMatrix(own);
  }
  return texture;
}

Material* GetGUIBlitMaterial()
{
  return MakeClipMaterial(ClipResources().blitMaterial, "Internal-GUITextureBlit.shader");
}

Material* GetGUIBlendMaterial()
{
  return MakeClipMaterial(ClipResources().blendMaterial, "Internal-GUITextureClip.shader");
}

Material* GetGUITextMaterial()
{
  return MakeClipMaterial(ClipResources().textMaterial, "Internal-GUITextureClipText.shader");
}

void ReleaseGUIClipResources()
{
  GUIClipResources& resources = ClipResources();
  // The materials go before the texture. An ID whose object is already gone is just set to 0, and
  // the getters build new objects when asked again.
  for (int32_t* id : {&resources.blitMaterial, &resources.blendMaterial, &resources.textMaterial, &resources.clipTexture})
  {
    if (Object* object = dynamic_instanceID_cast<Object*>(*id))
      DestroyObjectImmediate(object);
    *id = 0;
  }
}
