#pragma once
// LightManager: the list of every light that can light the scene (enabled
// lights on active game objects, in order of registration) and the scene's
// main light, the brightest directional light that may be rendered per
// pixel. The render settings of the loaded level own one; lights join and
// leave it from their JoinManagers and LeaveManagers. Main thread only.
//
// The per-camera light culling reads this list; it is not part of this file.

#include "Runtime/Utilities/IntrusiveList.h"

class Light;

class LightManager
{
public:
  typedef IntrusiveList<Light> Lights;

  LightManager() = default;
  // Every light still listed is unlinked, so none keeps a link into a freed list.
  ~LightManager();
  LightManager(const LightManager&) = delete;
  LightManager& operator=(const LightManager&) = delete;

  // Appended at the end (moved there when already listed), then ranked.
  void AddLight(Light& light);
  void RemoveLight(Light& light);
  // Re-ranks one light after its type, colour, intensity or shadows changed.
  void RankMainLight(Light& light);
  void RescanMainLight();

  Lights& GetLights() { return m_Lights; }
  Light* GetMainLight() const { return m_MainLight; }

  // 0 unless the light is a directional light that may be per-pixel and is
  // not baked only; otherwise its luminance times intensity, 16 times that
  // when it casts shadows.
  static float MainLightImportance(const Light& light);

private:
  Lights m_Lights;
  Light* m_MainLight = nullptr;
  float m_MainLightImportance = 0.0f;
};
