#pragma once
// ImageFilters: a camera's image filters, the script behaviours whose
// OnRenderImage post-processes what the camera drew. Filters marked
// after-opaque run between the opaque and the transparent geometry, the
// others at the end of the camera's render; each list keeps the order of
// the behaviours on the game object.
//
// What is here: the two lists, kept as scripts join and leave. Running the
// stages needs temporary render textures and comes with them.

#include "Runtime/Mono/BehaviourManagerHooks.h"
#include "Runtime/Utilities/dynamic_array.h"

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
  // Into the after-opaque or the final list, after the last record whose
  // behaviour sits at or before this one's place on the game object.
  void AddImageFilter(const ImageFilter& filter);
  // Every record of that behaviour and function, from both lists.
  void RemoveImageFilter(const Behaviour* component, ImageFilterFunction renderFunc);

  const dynamic_array<ImageFilter>& GetAfterOpaqueFilters() const { return m_AfterOpaqueFilters; }
  const dynamic_array<ImageFilter>& GetFinalFilters() const { return m_FinalFilters; }

private:
  dynamic_array<ImageFilter> m_AfterOpaqueFilters{kMemBaseObject};
  dynamic_array<ImageFilter> m_FinalFilters{kMemBaseObject};
};
