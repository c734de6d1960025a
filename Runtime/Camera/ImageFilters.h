#pragma once
// ImageFilters: a camera's image filters, the script behaviours whose
// OnRenderImage post-processes what the camera drew. Filters marked
// after-opaque run between the opaque and the transparent geometry, the
// others at the end of the camera's render; each list keeps the order of
// the behaviours on the game object.
//
// A camera frame borrows two temporaries from the pool: the first (with
// depth) is what the camera draws into, the second (without) takes the
// after-opaque stage's result when more drawing follows. A stage ping-pongs
// between its source and one further temporary, the last filter writing the
// stage's destination; everything borrowed goes back by the end of the final
// stage. Beside the chain: the blits filters draw with.
//
// Main thread only. The stage state is process-wide, since one chain runs
// at a time; a filter that renders another camera has it saved around its
// call.

#include <cstdint>
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/BehaviourManagerHooks.h"
#include "Runtime/Utilities/dynamic_array.h"

class Material;
class RenderTexture;
class Texture;

struct ImageFilter
{
  Behaviour* component;
  ImageFilterFunction renderFunc;
  bool transformsToLDR;
  bool afterOpaque;
};

class ImageFilters
{
public:
  ImageFilters() = default;
  ImageFilters(const ImageFilters&) = delete;
  ImageFilters& operator=(const ImageFilters&) = delete;
  ~ImageFilters();

  // Into the after-opaque or the final list, after the last record whose
  // behaviour sits at or before this one's place on the game object.
  void AddImageFilter(const ImageFilter& filter);
  // Every record of that behaviour and function, from both lists.
  void RemoveImageFilter(const Behaviour* component, ImageFilterFunction renderFunc);

  const dynamic_array<ImageFilter>& GetAfterOpaqueFilters() const { return m_AfterOpaqueFilters; }
  const dynamic_array<ImageFilter>& GetFinalFilters() const { return m_FinalFilters; }
  bool HasFilters() const { return !m_AfterOpaqueFilters.empty() || !m_FinalFilters.empty(); }

  // Borrows this frame's two temporaries (none without filters or a forced
  // intermediate target, or without NPOT render textures).
  void Prepare(bool forceIntermediate, bool hdr);
  // Runs one stage; destination null is the screen.
  void DoRender(RenderTexture* destination, bool forceIntermediate, bool afterOpaqueStage, bool grabMode, bool hdr);
  // Where the after-opaque stage leaves its result: the final stage's source.
  RenderTexture* GetTargetAfterOpaque(bool forceIntermediate, bool grabMode) const;
  RenderTexture* GetFirstTemporary() const;
  RenderTexture* GetSecondTemporary() const;
  // What rendering continues into after the last stage; null is the screen.
  RenderTexture* GetCurrentTarget() const;
  // Gives back whatever this frame still holds: the final stage does it,
  // and a frame that skipped it (its camera turned off meanwhile) must not
  // keep pool textures.
  void ReleaseTemporaries();

private:
  dynamic_array<ImageFilter> m_AfterOpaqueFilters{kMemBaseObject};
  dynamic_array<ImageFilter> m_FinalFilters{kMemBaseObject};
  // Instance ids: a filter may destroy a texture it was handed.
  int32_t m_FirstTemporary = 0;
  int32_t m_SecondTemporary = 0;
  int32_t m_CurrentTarget = 0;
};

// One pooled temporary the size of the current camera, its texel height
// made positive; null without a current camera.
RenderTexture* GetImageFilterTemporary(bool withDepth, bool hdr, bool linear);
// The target a filter draws into. Inside a filter, the stage's destination
// of the stage source's size is bound with the source's depth buffer, so the
// camera's depth carries on into its final target.
void SetImageFilterRenderTarget(RenderTexture* renderTexture, uint32_t flags);
// Full-screen quad with every pass (pass -1) or one pass of material;
// source is bound as _MainTex and sampled upside down when its texel height
// is negative.
void Blit(Texture* source, RenderTexture* destination, Material& material, int32_t pass, bool setRenderTarget);
// Every pass draws one quad whose texture unit k is offset by offsets[k]
// texels; _BlurOffsets carries the first offset and whether v is flipped.
void BlitMultiTap(Texture* source, RenderTexture* destination, Material& material, int32_t offsetCount,
                  const Vector2f* offsets);
// Blit with the built-in copy material, all passes, target set.
void BlitCopy(Texture* source, RenderTexture* destination);

// Tests: forget the stage state, the copy material and the once-per-run
// warning, as a fresh run would have them.
void ResetImageFilterStateForTests();
