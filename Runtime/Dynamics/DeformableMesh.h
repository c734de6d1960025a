#pragma once
// Cloth (class 183, abstract): what the cloth components share. It welds the
// source mesh into simulation buffers, cooks the kit cloth mesh, fills the
// kit cloth description, keeps a live kit cloth in step with property
// changes, puts it to sleep while disabled or unseen, and folds the vertices
// that tearing creates into the buffers the cloth renderer draws. The kit
// writes its results straight into the simulation arrays (the receive
// buffers), so those never move while a kit cloth lives.
//
// Indices are 16-bit: a mesh of more than 65535 vertices is refused with an
// error, and tearing stops at the buffers' capacity. Counts and parent
// indices read back from the kit are checked before they index anything.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Mesh;
class PhysicsCloth;
class PhysicsClothMesh;
class PhysicsScene;
struct PhysicsClothDesc;
struct PhysicsMeshData;

class Cloth : public Behaviour
{
  BRIMO_OBJECT_CLASS(Cloth, Behaviour, 183)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kExecutionOrder = -1;
  // The wake counter every engine wake-up hands the kit.
  static constexpr float kWakeCounter = 0.4f;

  Cloth(MemLabelId label, ObjectCreationMode mode);
  ~Cloth() override;

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void Deactivate(DeactivateOperation operation) override;
  void FixedUpdate() override;
  void SetEnabled(bool enabled) override;
  void JoinManagers() override;
  void LeaveManagers() override;

  // Folds the vertices tearing made into the render buffers (the renderer
  // calls it before drawing).
  virtual void UpdateMeshBuffers();
  virtual void PutToSleep();
  virtual void WakeUp();
  virtual void CreateCloth() = 0;
  virtual void DestroyCloth();

  // The clamping setters: an out-of-range value logs its message and the
  // bound is used; a real change asks for a wake-up at the next fixed step.
  void SetBendingStiffness(float value);
  void SetStretchingStiffness(float value);
  void SetDamping(float value);
  void SetThickness(float value);
  void SetUseGravity(bool value);
  void SetSelfCollision(bool value);
  void SetExternalAcceleration(const Vector3f& value);
  void SetRandomAcceleration(const Vector3f& value);
  float GetBendingStiffness() const { return m_BendingStiffness; }
  float GetStretchingStiffness() const { return m_StretchingStiffness; }
  float GetDamping() const { return m_Damping; }
  float GetThickness() const { return m_Thickness; }
  bool GetUseGravity() const { return m_UseGravity; }
  bool GetSelfCollision() const { return m_SelfCollision; }
  const Vector3f& GetExternalAcceleration() const { return m_ExternalAcceleration; }
  const Vector3f& GetRandomAcceleration() const { return m_RandomAcceleration; }

  // Called by the renderers when their visibility changes.
  void SetRendererInvisible(bool invisible);

  PPtr<Mesh> GetMesh() const { return m_Mesh; }
  PhysicsCloth* GetKitCloth() const { return m_Cloth; }
  int32_t GetSuspendCount() const { return m_SuspendCount; }
  bool GetNeedsWakeUp() const { return m_NeedsWakeUp; }
  bool IsSleepingByEngine() const { return m_IsSleeping; }

  // The buffers (the whole arrays, room for torn vertices included).
  const dynamic_array<Vector3f>& GetVertices() const { return m_Vertices; }
  const dynamic_array<Vector3f>& GetNormals() const { return m_Normals; }
  const dynamic_array<Vector3f>& GetRenderVertices() const { return *m_RenderVertexBuffer; }
  const dynamic_array<Vector3f>& GetRenderNormals() const { return *m_RenderNormalBuffer; }
  const dynamic_array<uint16_t>& GetRenderIndices() const { return *m_RenderIndexBuffer; }
  const dynamic_array<uint16_t>& GetVertexRemap() const { return m_VertexRemap; }
  const dynamic_array<uint16_t>& GetParentIndices() const { return m_ParentIndices; }
  const dynamic_array<Vector2f>& GetUV() const { return m_UV; }
  const dynamic_array<Vector2f>& GetUV1() const { return m_UV1; }
  const dynamic_array<ColorRGBA32>& GetColors() const { return m_Colors; }
  // The colours for drawing: one per render-buffer vertex, the ones the
  // mesh lacks white, so a mesh without colours draws white.
  const dynamic_array<ColorRGBA32>& GetColorsForDrawing();
  const dynamic_array<Vector4f>& GetTangents() const { return m_Tangents; }
  uint32_t GetNumVertices() const { return m_NumVertices; }
  uint32_t GetNumVerticesFromKit() const { return m_NumVerticesFromKit; }
  void SetNumVerticesFromKit(uint32_t count) { m_NumVerticesFromKit = count; }
  uint32_t GetNumRenderVertices() const { return m_NumRenderVertices; }
  uint32_t GetNumIndices() const { return m_NumIndices; }
  uint32_t GetNumRenderIndices() const { return m_NumRenderIndices; }

protected:
  // Reads m_Mesh into the buffers; false (nothing built) when it cannot.
  bool SetupMeshData(bool worldSpace, bool skinned, uint32_t capacityFactor);
  void SetupClothDesc(PhysicsClothDesc& desc, bool tearable);
  PhysicsClothMesh* CookClothMesh(bool tearable);
  void GetMeshData(PhysicsMeshData& data);
  // Reads the kit cloth's flags and writes them back with the bits changed.
  void ChangeKitFlags(uint32_t bits, bool set);
  // Logs the clamp message of an out-of-range value and answers the bound.
  float ClampAtLeast(float value, bool zeroAllowed);
  float ClampUnit(float value);
  // Sets m_NeedsWakeUp when the value changes, then stores it.
  template<class T>
  bool Store(T& member, const T& value)
  {
    if (member == value)
      return false;
    member = value;
    m_NeedsWakeUp = true;
    return true;
  }

  PPtr<Mesh> m_Mesh;
  float m_BendingStiffness = 0.0f;
  float m_StretchingStiffness = 1.0f;
  float m_Damping = 0.0f;
  float m_Thickness = 0.2f;
  bool m_UseGravity = true;
  bool m_SelfCollision = false;
  Vector3f m_ExternalAcceleration{0.0f, 0.0f, 0.0f};
  Vector3f m_RandomAcceleration{0.0f, 0.0f, 0.0f};
  PhysicsCloth* m_Cloth = nullptr;
  PhysicsScene* m_ClothScene = nullptr;
  int32_t m_SuspendCount = 0;
  bool m_IsSleeping = false;
  bool m_NeedsWakeUp = false;
  uint32_t m_NumVertices = 0;
  uint32_t m_NumVerticesFromKit = 0;
  uint32_t m_NumRenderVertices = 0;
  uint32_t m_NumIndices = 0;
  uint32_t m_NumIndicesFromKit = 0;
  uint32_t m_NumRenderIndices = 0;
  dynamic_array<Vector3f> m_Vertices;
  dynamic_array<Vector3f> m_RenderVertices;
  dynamic_array<Vector3f>* m_RenderVertexBuffer;
  dynamic_array<Vector3f> m_Normals;
  dynamic_array<Vector3f> m_RenderNormals;
  dynamic_array<Vector3f>* m_RenderNormalBuffer;
  dynamic_array<uint16_t> m_Indices;
  dynamic_array<uint16_t> m_RenderIndices;
  dynamic_array<uint16_t>* m_RenderIndexBuffer;
  dynamic_array<Vector4f> m_Tangents;
  dynamic_array<Vector2f> m_UV;
  dynamic_array<Vector2f> m_UV1;
  dynamic_array<ColorRGBA32> m_Colors;
  uint32_t m_NumParentIndices = 0;
  dynamic_array<uint16_t> m_ParentIndices;
  dynamic_array<uint16_t> m_VertexRemap;

private:
  // Sleeps while any reason to suspend is held, else wakes.
  void ApplySuspension();

  ListNode<Behaviour> m_FixedUpdateNode;
};

template<class TransferFunction>
void Cloth::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_BendingStiffness, "m_BendingStiffness");
  transfer.Transfer(m_StretchingStiffness, "m_StretchingStiffness");
  transfer.Transfer(m_Damping, "m_Damping");
  transfer.Transfer(m_Thickness, "m_Thickness");
  transfer.Transfer(m_UseGravity, "m_UseGravity");
  transfer.Transfer(m_SelfCollision, "m_SelfCollision");
  transfer.Align();
  transfer.Transfer(m_ExternalAcceleration, "m_ExternalAcceleration");
  transfer.Transfer(m_RandomAcceleration, "m_RandomAcceleration");
}
