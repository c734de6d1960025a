#pragma once
// The flare manager keeps one entry per lens flare source (each enabled
// LensFlare and each light with a flare asset), fades every source in and
// out per camera as it enters or leaves the view or is hidden by physics
// geometry, and draws the visible flares of a camera as screen-facing
// sprites through the device's dynamic buffer, with one material made from
// the built-in hidden flare shader.
//
// Entries are freed and taken again, never removed, so handles stay valid
// while their source lives. Cameras take part while their FlareLayer is
// enabled: each has a list of fades, one per entry, keyed by the camera's
// instance id (a camera's address may be taken by another one later). A
// camera that renders without a list draws no flares.
//
// Handles from callers are checked; a flare whose elements would need more
// vertices than one chunk holds (65,535) is skipped. Main thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class ChannelAssigns;
class Flare;
class Material;

struct FlareEntry
{
  ColorRGBAf color{0.0f, 0.0f, 0.0f, 0.0f};
  // World position; for a directional source, the world direction of its
  // forward axis.
  Vector3f position = Vector3f::zero;
  int32_t flare = 0;  // instance id of the asset
  int32_t layerMask = -1;
  int32_t ignoreLayers = -1;
  float brightness = 0.0f;
  bool directional = false;
  bool used = false;
};

class FlareManager
{
public:
  // Fade speeds per second: in over a third of a second, out over two thirds.
  static constexpr float kFadeInSpeed = 3.0f;
  static constexpr float kFadeOutSpeed = 1.5f;
  // How far a directional source is searched for hiding geometry.
  static constexpr float kDirectionalRayLength = 10000.0f;

  int32_t AddFlare();
  void UpdateFlare(int32_t handle, const Flare* flare, const Vector3f& position, bool directional, float brightness,
                   const ColorRGBAf& color, int32_t layerMask, int32_t ignoreLayers);
  void DeleteFlare(int32_t handle);

  void AddCamera(const Camera& camera);
  void RemoveCamera(int32_t cameraInstanceID);

  // One fade step of every entry for camera; nothing without its list.
  void UpdateVisibility(Camera& camera);
  // Draws the flares of the render manager's current camera.
  void RenderFlares();

  size_t GetEntryCount() const { return m_Flares.size(); }
  // Null for a handle out of range.
  const FlareEntry* GetEntry(int32_t handle) const;
  // Null for a camera without a list.
  const std::vector<float>* GetCameraFades(int32_t cameraInstanceID) const;

private:
  bool IsValidHandle(int32_t handle) const { return handle >= 0 && size_t(handle) < m_Flares.size(); }

  std::map<int32_t, std::vector<float>> m_CameraFades;
  std::vector<FlareEntry> m_Flares;
};

// The one instance, made on first use and kept for the rest of the run.
FlareManager& GetFlareManager();
// Destroys the flare material, so a test's next device makes it afresh.
void ResetFlareMaterialForTests();

// Draws one flare's elements around view-space position viewPosition with
// brightness; false when nothing was drawn (no elements, too many, or the
// chunk was refused).
bool RenderFlare(Flare& flare, const Vector3f& viewPosition, float brightness, const FlareEntry& entry,
                 const ChannelAssigns& channels);
