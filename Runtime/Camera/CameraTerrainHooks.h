#pragma once
// What cameras need of terrains, which render through a later subsystem:
// once per camera, before it culls, every terrain queues its patches on it.
// Empty: no terrain draws natively. Main thread only.

#include <cstdint>

class Camera;

struct CameraTerrainHooks
{
  void (*renderTerrains)(Camera& camera, uint32_t cullingMask) = nullptr;
};
CameraTerrainHooks& GetCameraTerrainHooks();
