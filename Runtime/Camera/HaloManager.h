#pragma once
// Halos: soft glow discs drawn around points. A Halo (class 122) puts one at
// its game object's position, and a light that asks for a halo puts one at
// its own. The level's HaloManager (class 127, manager slot 20) keeps every
// halo's position, colour, size and layer and draws all of them for each
// camera in one triangle strip, as the render-queue callback at queue 3000
// (the start of the transparent geometry), with the material of the
// built-in hidden halo shader. HaloLayer (class 125) has no effect: every
// camera draws the halos.
//
// At most 3120 halos are drawn (21 vertices each keeps the strip below
// 65,536 vertices); later entries are kept but never drawn. Handles that no
// entry has are ignored. Main thread only.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

struct MessageData;

struct HaloEntry
{
  Vector3f position = Vector3f::zero;
  ColorRGBA32 color{0, 0, 0, 255};
  float size = 1.0f;
  int32_t handle = 0;
  int32_t layerMask = 1;
};

// One halo as the strip draws it: 21 vertices of position, colour and one
// texture coordinate.
struct HaloVertex
{
  Vector3f position;
  ColorRGBA32 color;
  float u, v;
};

inline constexpr int32_t kHaloVertexCount = 21;
inline constexpr int32_t kMaxDrawnHalos = 3120;
inline constexpr int32_t kHaloRenderQueue = 3000;

// Fills the vertices of the first `count` entries that worldToCamera puts in
// front of the camera and cullingMask lets through; returns how many halos
// were written (21 vertices each).
int32_t FillHaloVertices(const HaloEntry* entries, int32_t count, const Matrix4x4f& worldToCamera, uint32_t cullingMask,
                         bool swapRedBlue, HaloVertex* out);

class HaloManager : public LevelGameManager
{
  BRIMO_OBJECT_CLASS(HaloManager, LevelGameManager, 127)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  HaloManager(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}
  // Never leaves its callback behind in the render manager.
  ~HaloManager() override;

  // Joins the render-queue callbacks. The material is made on the first
  // draw that has halos, so a level without halos never asks for the shader.
  void PostLoad(PostLoadMode mode) override;

  int32_t AddHalo();
  void UpdateHalo(int32_t handle, const Vector3f& position, ColorRGBA32 color, float size, int32_t layerMask);
  void DeleteHalo(int32_t handle);
  // Draws the halos for the render manager's current camera.
  void RenderHalos();

  const std::vector<HaloEntry>& GetHalos() const { return m_Halos; }

private:
  class QueueCallback final : public RenderQueueCallback
  {
  public:
    explicit QueueCallback(HaloManager& owner) : m_Owner(owner) {}
    void RenderAtQueue(int32_t) override { m_Owner.RenderHalos(); }

  private:
    HaloManager& m_Owner;
  };

  HaloEntry* FindHalo(int32_t handle);

  QueueCallback m_RenderQueueCallback{*this};
  std::vector<HaloEntry> m_Halos;
};

template<class TransferFunction>
void HaloManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}

// The level's halo manager; null while there is none.
HaloManager* GetHaloManagerPtr();
// Destroys the halo material, so a test's next device makes it afresh.
void ResetHaloMaterialForTests();

class Halo : public Behaviour
{
  BRIMO_OBJECT_CLASS(Halo, Behaviour, 122)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Halo(MemLabelId label, ObjectCreationMode mode);
  ~Halo() override;

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;
  void JoinManagers() override;
  void LeaveManagers() override;
  static void InitializeClass();

  // Hands position, colour, size and layer to the manager's entry.
  void UpdateHalo();
  // The "OnTransformChanged" handler.
  void TransformChanged(int32_t messageID, MessageData& data);

  ColorRGBA32 GetColor() const { return m_Color; }
  void SetColor(ColorRGBA32 color);
  float GetSize() const { return m_Size; }
  void SetSize(float size);
  int32_t GetHaloHandle() const { return m_HaloHandle; }

private:
  ColorRGBA32 m_Color{128, 128, 128, 255};
  float m_Size = 5.0f;
  int32_t m_HaloHandle = 0;
};

template<class TransferFunction>
void Halo::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Color, "m_Color", 0x800);
  transfer.Transfer(m_Size, "m_Size", 0x800);
}

class HaloLayer : public Behaviour
{
  BRIMO_OBJECT_CLASS(HaloLayer, Behaviour, 125)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  HaloLayer(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
  // Nothing looks a halo layer up.
  void JoinManagers() override {}
  void LeaveManagers() override {}
};

template<class TransferFunction>
void HaloLayer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
