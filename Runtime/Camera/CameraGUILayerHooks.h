#pragma once
// What cameras need of the GUI's screen elements, which draw through a later
// subsystem: after a camera has rendered (not with a replacement shader),
// the GUI layer on its game object, when enabled, draws them over the frame.
// Empty: no screen elements are drawn. Main thread only.

class Camera;

struct CameraGUILayerHooks
{
  void (*renderGUILayer)(Camera& camera) = nullptr;
};
CameraGUILayerHooks& GetCameraGUILayerHooks();
