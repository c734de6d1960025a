#pragma once
// The GUI clip stack: the nested areas (groups, scroll views, windows) that
// immediate-mode GUI code draws into, each with where it lies on the screen,
// how its contents are scrolled and where it lands in a render target, and
// the script's GUI matrix over all of them. The top area gives the event its
// local mouse position and whether the mouse is inside, and, while the GUI
// repaints, the device projection that maps local coordinates to the screen.
// Drawing outside the area is hidden by the clip texture, a 16 × 16 alpha
// texture opaque inside a one-texel border, sampled through the matrix that
// SetGUIClipRect makes from the visible rect.
//
// Values from scripts are checked where they come in: a rect, scroll,
// offset or matrix that is not finite is refused (logged) and changes
// nothing, so no NaN reaches the projection. Main thread only.

#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/dynamic_array.h"

struct GUIEvent;
class Material;
class Texture2D;

struct GUIClip
{
  Rectf screenRect;
  Vector2f scrollOffset{0.0f, 0.0f};
  Vector2f globalScrollOffset{0.0f, 0.0f};
  Vector2f renderOffset{0.0f, 0.0f};
};

struct GUIClipState
{
  GUIClipState();

  // The event's mouse and the stack start over with the root area.
  void Begin(GUIEvent& event);
  void Push(GUIEvent& event, const Rectf& screenRect, const Vector2f& scrollOffset, const Vector2f& renderOffset,
            bool resetOffset);
  void Pop(GUIEvent& event);
  // Applies the top entry again, when there is one.
  void Reapply(GUIEvent& event);
  void SetMatrix(GUIEvent& event, const Matrix4x4f& matrix);
  void End(int32_t eventType);
  void EndThroughException();

  Vector2f Unclip(const Vector2f& point) const;
  Rectf Unclip(const Rectf& rect) const;
  Vector2f Clip(const Vector2f& point) const;
  Rectf Clip(const Rectf& rect) const;
  // The top entry's screen rect; zero with an empty stack.
  Rectf GetTopRect() const;
  void SetAbsoluteGUIScroll(const Vector2f& scroll);
  void SetAbsoluteMousePosition(const Vector2f& position);

  dynamic_array<GUIClip> stack;
  Matrix4x4f matrix;
  Matrix4x4f inverseMatrix;
  Vector2f absoluteMousePosition{0.0f, 0.0f};
  Vector2f absoluteLastMousePosition{0.0f, 0.0f};
  Vector2f absoluteGUIScroll{0.0f, 0.0f};
  Rectf visibleRect;
  bool enabled = false;

private:
  void Apply(GUIEvent& event, const GUIClip& top);
};

// Made at start-up and freed at shut-down (with the GUI manager); the
// getter makes it when a test or script asks first.
GUIClipState& GetGUIClipState();
void CreateGUIClipState();
void DestroyGUIClipState();

// Sets the current GUI clip rect and the clip texture matrix the GUI's
// materials sample the clip texture through.
void SetGUIClipRect(const Rectf& rect);
// The clip texture matrix SetGUIClipRect makes from rect.
Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect);

// The clip texture, made on first ask (and bound as the global
// "_GUIClipTexture" with its matrix and texture generation).
Texture2D* GetGUIClipTexture();
// The GUI's internal materials, each made once on first use.
Material* GetGUIBlitMaterial();
Material* GetGUIBlendMaterial();
Material* GetGUITextMaterial();
// The material materialID names, else one made (hidden, not saved) from the
// built-in shader of that name, whose id is kept in materialID; null (logged)
// when the built-in resources lack the shader.
Material* GetBuiltinShaderMaterial(int32_t& materialID, const char* shaderName);
// Destroys the clip texture and the materials (shut-down).
void ReleaseGUIClipResources();
