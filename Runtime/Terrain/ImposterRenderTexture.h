#pragma once
// ImposterRenderTexture: one picture of every tree prototype of a terrain,
// seen from the current camera's orientation, side by side in one render
// texture that the tree billboards sample. The pictures are rendered again
// only when the camera turns by 0.1 degree or more in pitch or yaw, when
// they are invalidated, or when the device lost the texture.
//
// A database without run-time prototypes has nothing to picture: the
// imposter then has no camera and no texture and is not enabled, so no
// billboard is drawn. Main thread only.

#include <cstdint>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class Camera;
class GameObject;
class RenderTexture;
class TreeDatabase;

class ImposterRenderTexture
{
public:
  static constexpr int32_t kHeight = 256;
  static constexpr int32_t kMaxWidth = 2048;
  // 0.1 degree in radians.
  static constexpr float kAngleThreshold = 0.0017453292f;

  explicit ImposterRenderTexture(const TreeDatabase& database);
  ~ImposterRenderTexture();
  ImposterRenderTexture(const ImposterRenderTexture&) = delete;
  ImposterRenderTexture& operator=(const ImposterRenderTexture&) = delete;

  // Re-renders the pictures for camera's orientation when needed.
  void UpdateImposters(Camera& camera);
  // (position weight, up weight) from the pitch of the last rendering.
  std::pair<float, float> GetBillboardWeights() const;
  void Invalidate();

  // The texture width for prototypes of these aspects: the power of two
  // nearest to the pictures' total width, at most kMaxWidth; 0 without any.
  static int32_t ComputeWidth(const std::vector<float>& aspects);
  // b - a in (-pi, pi].
  static float DeltaAngleRad(float a, float b);

  bool IsEnabled() const { return m_Enabled; }
  const std::vector<Rectf>& GetColumns() const { return m_Columns; }
  RenderTexture* GetTexture() const;
  Camera* GetCamera() const;
  const Matrix4x4f& GetCameraBasis() const { return m_CameraBasis; }
  float GetLastPitch() const { return m_LastPitch; }
  float GetLastYaw() const { return m_LastYaw; }
  // How many times the pictures were rendered.
  int32_t GetRenderCount() const { return m_RenderCount; }

private:
  void RenderPictures();
  void RenderPicture(size_t prototypeIndex, const Rectf& column);

  const TreeDatabase* m_Database;
  std::vector<Rectf> m_Columns;
  PPtr<GameObject> m_CameraObject;
  PPtr<RenderTexture> m_Texture;
  bool m_Enabled = false;
  float m_LastPitch;
  float m_LastYaw;
  int32_t m_Height = kHeight;
  int32_t m_MaxWidth = kMaxWidth;
  Matrix4x4f m_CameraBasis = Matrix4x4f::identity;
  int32_t m_RenderCount = 0;
};
