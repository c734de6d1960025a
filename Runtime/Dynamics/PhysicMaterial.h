#pragma once
// PhysicMaterial: the friction and bounciness asset colliders name. Each
// material owns one kit material in the main scene; colliders put its index
// on their shapes, and a collider without one uses kit material 0, which
// mirrors the physics manager's default material.
//
// What it does with outside data: stored values are kept as stored (a
// bounciness of 1.5 reads back as 1.5) but the kit gets the bounciness
// clamped to [0, 1] after loading; a stored combine mode outside 0..3 or a
// non-finite value is refused by the kit, which keeps its previous settings.
// The old field name "bouncyness" is read as "bounciness".

#include <cstdint>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Collider;

class PhysicMaterial : public NamedObject
{
  BRIMO_OBJECT_CLASS(PhysicMaterial, NamedObject, 134)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PhysicMaterial(MemLabelId label, ObjectCreationMode mode);
  ~PhysicMaterial() override;

  static void InitializeClass();

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;

  float GetDynamicFriction() const { return m_DynamicFriction; }
  void SetDynamicFriction(float friction);
  float GetStaticFriction() const { return m_StaticFriction; }
  void SetStaticFriction(float friction);
  float GetBounciness() const { return m_Bounciness; }
  void SetBounciness(float bounciness);
  Vector3f GetFrictionDirection2() const { return m_FrictionDirection2; }
  void SetFrictionDirection2(const Vector3f& direction);
  float GetDynamicFriction2() const { return m_DynamicFriction2; }
  void SetDynamicFriction2(float friction);
  float GetStaticFriction2() const { return m_StaticFriction2; }
  void SetStaticFriction2(float friction);
  int32_t GetFrictionCombine() const { return m_FrictionCombine; }
  void SetFrictionCombine(int32_t mode);
  int32_t GetBounceCombine() const { return m_BounceCombine; }
  void SetBounceCombine(int32_t mode);

  // -1 until the kit material exists.
  int32_t GetMaterialIndex() const { return m_MaterialIndex; }
  PhysicsMaterial* GetKitMaterial() const { return m_Material; }
  int32_t GetInstanceOwner() const { return m_InstanceOwner; }
  // Copies this material's kit settings into kit material 0.
  void CopyToDefaultMaterial();
  // Scene recycling: the kit material goes with the old scene, and a new one
  // is made from the saved description.
  void ReleaseKitMaterial(PhysicsMaterialDesc& saved);
  void AdoptKitMaterial(PhysicsMaterial& material);

  // The collider's own copy of shared (the defaults when shared is null),
  // made once per collider: a second call returns the copy it made.
  static PhysicMaterial* GetMaterialInstance(PhysicMaterial* shared, Collider& owner);

private:
  // A setter: store, then the kit material and, for the default material, kit material 0.
  template<class T>
  void Store(T& field, const T& value)
  {
    field = value;
    Changed();
  }
  void Changed();
  void UpdateAnisotropy();
  bool IsDefaultMaterial() const;
  PhysicsMaterialDesc MakeDesc(bool clampBounciness) const;

  Vector3f m_FrictionDirection2{0.0f, 0.0f, 0.0f};
  int32_t m_FrictionCombine = 0;
  int32_t m_BounceCombine = 0;
  float m_DynamicFriction = 0.4f;
  float m_StaticFriction = 0.4f;
  float m_Bounciness = 0.0f;
  float m_DynamicFriction2 = 0.0f;
  float m_StaticFriction2 = 0.0f;
  int32_t m_MaterialIndex = -1;
  PhysicsMaterial* m_Material = nullptr;
  int32_t m_InstanceOwner = 0;
};

template<class TransferFunction>
void PhysicMaterial::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_DynamicFriction, "dynamicFriction", 0x800);
  transfer.Transfer(m_StaticFriction, "staticFriction", 0x800);
  transfer.Transfer(m_Bounciness, "bounciness", 0x800);
  transfer.Transfer(m_FrictionCombine, "frictionCombine");
  transfer.Transfer(m_BounceCombine, "bounceCombine");
  transfer.Transfer(m_FrictionDirection2, "frictionDirection2");
  transfer.Transfer(m_DynamicFriction2, "dynamicFriction2");
  transfer.Transfer(m_StaticFriction2, "staticFriction2");
}
