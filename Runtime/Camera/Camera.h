#pragma once
// Camera: the component (class 20) that renders the scene as seen from its
// game object. An enabled camera on an active game object is listed by the
// render manager, which renders it once per frame.
//
// What is here: the membership in the render manager, the image filters that
// script behaviours add, and the part of a render that follows the render
// loop as far as scripts see it (the OnRenderObject calls). The stored
// settings, culling and drawing come with the rendering pipeline; until then
// the camera's stored form is the behaviour's alone.

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Camera : public Behaviour
{
  BRIMO_OBJECT_CLASS(Camera, Behaviour, 20)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Camera(MemLabelId label, ObjectCreationMode mode);

  void JoinManagers() override;
  void LeaveManagers() override;

  // One frame of this camera, as the render manager runs it.
  void Render();
  // After the render loop: flares (with the flare layer) and then the
  // render manager's OnRenderObject scripts.
  void RenderFlaresAndScripts();

  void AddImageFilter(const ImageFilter& filter) { m_ImageFilters.AddImageFilter(filter); }
  void RemoveImageFilter(const Behaviour* component, ImageFilterFunction renderFunc)
  {
    m_ImageFilters.RemoveImageFilter(component, renderFunc);
  }
  const ImageFilters& GetImageFilters() const { return m_ImageFilters; }

  // Fills the camera entries of the behaviour managers' hooks; the clean-up
  // empties them.
  static void InitializeClass();
  static void CleanupClass();

private:
  ImageFilters m_ImageFilters;
};

template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
