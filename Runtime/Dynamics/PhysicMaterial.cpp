/*
 * Keeps a material's stored friction and bounciness in step with its kit material and, for the
 * default material, with kit material 0. Loading goes through PostLoad, which creates or updates
 * the kit material; setters go through Changed, which needs one to exist already. Both build a
 * description from the fields, then let UpdateAnisotropy work out the direction, then refresh the
 * default copy. That order matters because the copy is read back from the kit. When the main scene
 * is replaced, ReleaseKitMaterial and AdoptKitMaterial carry the material across.
 */
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferNameConversions.h"

namespace
{
// Below this length a friction direction means isotropic friction.
constexpr float kIsotropicLength = 0.1f;
}

PhysicMaterial::PhysicMaterial(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

PhysicMaterial::~PhysicMaterial()
{
  // The scene pointer is null once the physics manager's CleanupClass has run, so there is nothing
  // left to release the kit material from.
  if (m_Material != nullptr && GetPhysicsScene() != nullptr)
    GetPhysicsScene()->ReleaseMaterial(*m_Material);
}

void PhysicMaterial::InitializeClass() { RegisterOldFieldName("PhysicMaterial", "bouncyness", "bounciness"); }

// Only the fields change here; the kit material keeps its old settings until PostLoad or a setter
// runs.
void PhysicMaterial::Reset()
{
  NamedObject::Reset();
  m_FrictionDirection2 = Vector3f(0.0f, 0.0f, 0.0f);
  m_FrictionCombine = m_BounceCombine = 0;
  m_DynamicFriction = m_StaticFriction = 0.4f;
  m_Bounciness = m_DynamicFriction2 = m_StaticFriction2 = 0.0f;
}

PhysicsMaterialDesc PhysicMaterial::MakeDesc(bool clampBounciness) const
{
  PhysicsMaterialDesc desc;
  desc.dynamicFriction = m_DynamicFriction;
  desc.staticFriction = m_StaticFriction;
  desc.restitution = clampBounciness ? std::clamp(m_Bounciness, 0.0f, 1.0f) : m_Bounciness;
  desc.dynamicFrictionV = m_DynamicFriction2;
  desc.staticFrictionV = m_StaticFriction2;
  // The direction and flags are placeholders: PostLoad has UpdateAnisotropy replace them, and
  // Changed first copies in the kit's current ones.
  desc.dirOfAnisotropy = PhysicsVec3{1.0f, 0.0f, 0.0f};
  desc.flags = 0;
  desc.frictionCombineMode = m_FrictionCombine;
  desc.restitutionCombineMode = m_BounceCombine;
  return desc;
}

void PhysicMaterial::PostLoad(PostLoadMode mode)
{
  NamedObject::PostLoad(mode);
  const PhysicsMaterialDesc desc = MakeDesc(true);
  // An existing kit material is updated in place, so the index colliders put on their shapes stays
  // valid.
  if (m_Material != nullptr)
    m_Material->LoadFromDesc(desc);
  else if (PhysicsScene* scene = GetPhysicsScene())
  {
    m_Material = scene->CreateMaterial(desc);
    m_MaterialIndex = m_Material != nullptr ? m_Material->GetMaterialIndex() : -1;
  }
  UpdateAnisotropy();
  if (IsDefaultMaterial())
    CopyToDefaultMaterial();
}

void PhysicMaterial::UpdateAnisotropy()
{
  if (m_Material == nullptr)
    return;
  // Starting from the kit's own description leaves the other settings and flag bits alone.
  PhysicsMaterialDesc desc;
  m_Material->SaveToDesc(desc);
  const float length = Magnitude(m_FrictionDirection2);
  if (length < kIsotropicLength)
  {
    desc.dirOfAnisotropy = PhysicsVec3{0.0f, 0.0f, 0.0f};
    desc.flags &= ~kPhysicsMaterialAnisotropic;
  }
  else
  {
    // A direction of (3, 0, 4) has length 5 and goes to the kit as (0.6, 0, 0.8); one of (0.05, 0,
    // 0) is shorter than 0.1 and takes the branch above.
    const Vector3f direction = m_FrictionDirection2 / length;
    desc.dirOfAnisotropy = PhysicsVec3{direction.x, direction.y, direction.z};
    desc.flags |= kPhysicsMaterialAnisotropic;
  }
  m_Material->LoadFromDesc(desc);
}

bool PhysicMaterial::IsDefaultMaterial() const
{
  const PhysicsManager* manager = GetPhysicsManagerPtr();
  return manager != nullptr && manager->GetDefaultMaterialID() == GetInstanceID();
}

void PhysicMaterial::CopyToDefaultMaterial()
{
  PhysicsScene* scene = GetPhysicsScene();
  if (m_Material == nullptr || scene == nullptr)
    return;
  PhysicsMaterialDesc desc;
  m_Material->SaveToDesc(desc);
  scene->GetMaterialFromIndex(0)->LoadFromDesc(desc);
}

void PhysicMaterial::Changed()
{
  if (m_Material == nullptr)
    return;
  // The setters hand the kit the bounciness as given: only loading clamps it.
  PhysicsMaterialDesc desc = MakeDesc(false);
  PhysicsMaterialDesc current;
  m_Material->SaveToDesc(current);
  // Holds the current anisotropy through this load; UpdateAnisotropy then sets it from the stored
  // direction.
  desc.dirOfAnisotropy = current.dirOfAnisotropy;
  desc.flags = current.flags;
  m_Material->LoadFromDesc(desc);
  UpdateAnisotropy();
  if (IsDefaultMaterial())
    CopyToDefaultMaterial();
}

// Before the kit material exists a setter only stores its value, and PostLoad hands it over later.
void PhysicMaterial::SetDynamicFriction(float friction) { Store(m_DynamicFriction, friction); }
void PhysicMaterial::SetStaticFriction(float friction) { Store(m_StaticFriction, friction); }
void PhysicMaterial::SetBounciness(float bounciness) { Store(m_Bounciness, bounciness); }
void PhysicMaterial::SetFrictionDirection2(const Vector3f& direction) { Store(m_FrictionDirection2, direction); }
void PhysicMaterial::SetDynamicFriction2(float friction) { Store(m_DynamicFriction2, friction); }
void PhysicMaterial::SetStaticFriction2(float friction) { Store(m_StaticFriction2, friction); }
void PhysicMaterial::SetFrictionCombine(int32_t mode) { Store(m_FrictionCombine, mode); }
void PhysicMaterial::SetBounceCombine(int32_t mode) { Store(m_BounceCombine, mode); }

void PhysicMaterial::ReleaseKitMaterial(PhysicsMaterialDesc& saved)
{
  // Cleared first, so a material without a kit material still hands back a default description.
  saved = PhysicsMaterialDesc{};
  if (m_Material == nullptr)
    return;
  m_Material->SaveToDesc(saved);
  if (PhysicsScene* scene = GetPhysicsScene())
    scene->ReleaseMaterial(*m_Material);
  m_Material = nullptr;
  m_MaterialIndex = -1;
}

// PostLoad finds the adopted material and reloads it from the fields, so the bounciness is clamped
// again and the saved description only supplies the starting state.
void PhysicMaterial::AdoptKitMaterial(PhysicsMaterial& material)
{
  m_Material = &material;
  m_MaterialIndex = material.GetMaterialIndex();
  PostLoad(kPostLoadDefault);
}

PhysicMaterial* PhysicMaterial::GetMaterialInstance(PhysicMaterial* shared, Collider& owner)
{
  if (shared != nullptr && shared->m_InstanceOwner == owner.GetInstanceID())
    return shared;
  PhysicMaterial* instance = static_cast<PhysicMaterial*>(CreateObjectOfClass(kClassID, 0, kMemPhysics, kCreateObjectDefault));
  if (instance == nullptr)
    return shared;
  instance->Reset();
  if (shared != nullptr)
  {
    instance->SetName((std::string(shared->GetName()) + " (Instance)").c_str());
    instance->m_DynamicFriction = shared->m_DynamicFriction;
    instance->m_StaticFriction = shared->m_StaticFriction;
    instance->m_Bounciness = shared->m_Bounciness;
    instance->m_FrictionCombine = shared->m_FrictionCombine;
    instance->m_BounceCombine = shared->m_BounceCombine;
    instance->m_FrictionDirection2 = shared->m_FrictionDirection2;
    instance->m_DynamicFriction2 = shared->m_DynamicFriction2;
    instance->m_StaticFriction2 = shared->m_StaticFriction2;
  }
  else
    instance->SetName("Default (Instance)");
  instance->m_InstanceOwner = owner.GetInstanceID();
  // Runs last, so the instance's kit material is made from the copied fields.
  instance->PostLoad(kPostLoadDefault);
  return instance;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)
