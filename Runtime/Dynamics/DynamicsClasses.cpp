/*
 * Supplies the class registry with the implementations of the dynamics classes. One function makes
 * one call per class, pairing its kClassID with a record built from three function pointers: a
 * producer, a class initialiser and a class cleanup, where null means that the class has none. The
 * classes are named here directly, so this is where physics code gets tied to the registry, and a
 * new dynamics class needs an include and an entry of its own. Base classes are entered ahead of
 * the classes built on them.
 */
#include "Runtime/Dynamics/DynamicsClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Filters/Misc/ClothRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"

void ProvideDynamicsClassImplementations()
{
  // The only entry here with a cleanup function; the other classes pass null in that place.
  ProvideClassImplementation(PhysicsManager::kClassID, MakeClassImplementation<PhysicsManager>(&ProduceObject<PhysicsManager>, &PhysicsManager::InitializeClass,
                                                                                     &PhysicsManager::CleanupClass));
  // Has per-class setup but nothing to undo, so just the cleanup is null.
  ProvideClassImplementation(Rigidbody::kClassID,
                             MakeClassImplementation<Rigidbody>(&ProduceObject<Rigidbody>, &Rigidbody::InitializeClass, nullptr));
  // No producer: Collider is a base and cannot be created through the registry. It still has an
  // entry because its InitializeClass has to be supplied, and it stands before the collider
  // shapes.
  ProvideClassImplementation(Collider::kClassID, MakeClassImplementation<Collider>(nullptr, &Collider::InitializeClass, nullptr));
  // The plain pattern for a concrete class: a producer, with null for both hooks.
  ProvideClassImplementation(BoxCollider::kClassID, MakeClassImplementation<BoxCollider>(&ProduceObject<BoxCollider>, nullptr, nullptr));
  ProvideClassImplementation(SphereCollider::kClassID,
                             MakeClassImplementation<SphereCollider>(&ProduceObject<SphereCollider>, nullptr, nullptr));
  ProvideClassImplementation(CapsuleCollider::kClassID,
                             MakeClassImplementation<CapsuleCollider>(&ProduceObject<CapsuleCollider>, nullptr, nullptr));
  // Unlike the box, sphere and capsule entries, this one also passes an InitializeClass of its
  // own; replacing it with null would drop that step.
  ProvideClassImplementation(MeshCollider::kClassID,
                             MakeClassImplementation<MeshCollider>(&ProduceObject<MeshCollider>, &MeshCollider::InitializeClass, nullptr));
  ProvideClassImplementation(RaycastCollider::kClassID,
                             MakeClassImplementation<RaycastCollider>(&ProduceObject<RaycastCollider>, nullptr, nullptr));
  ProvideClassImplementation(CharacterController::kClassID,
                             MakeClassImplementation<CharacterController>(&ProduceObject<CharacterController>, nullptr, nullptr));
  ProvideClassImplementation(WheelCollider::kClassID,
                             MakeClassImplementation<WheelCollider>(&ProduceObject<WheelCollider>, nullptr, nullptr));
  // Another entry with its own InitializeClass beside the producer.
  ProvideClassImplementation(PhysicMaterial::kClassID,
                             MakeClassImplementation<PhysicMaterial>(&ProduceObject<PhysicMaterial>, &PhysicMaterial::InitializeClass, nullptr));
  // The ID used here is 75, set by the class macro in the header of ConstantForce.
  ProvideClassImplementation(ConstantForce::kClassID,
                             MakeClassImplementation<ConstantForce>(&ProduceObject<ConstantForce>, nullptr, nullptr));
  // The joint base comes before the joints built on it.
  ProvideClassImplementation(Joint::kClassID, MakeClassImplementation<Joint>(nullptr, nullptr, nullptr));
  // The concrete joints each have a producer, while their base above has null in all three places.
  ProvideClassImplementation(FixedJoint::kClassID, MakeClassImplementation<FixedJoint>(&ProduceObject<FixedJoint>, nullptr, nullptr));
  ProvideClassImplementation(HingeJoint::kClassID, MakeClassImplementation<HingeJoint>(&ProduceObject<HingeJoint>, nullptr, nullptr));
  ProvideClassImplementation(SpringJoint::kClassID,
                             MakeClassImplementation<SpringJoint>(&ProduceObject<SpringJoint>, nullptr, nullptr));
  ProvideClassImplementation(CharacterJoint::kClassID,
                             MakeClassImplementation<CharacterJoint>(&ProduceObject<CharacterJoint>, nullptr, nullptr));
  ProvideClassImplementation(ConfigurableJoint::kClassID,
                             MakeClassImplementation<ConfigurableJoint>(&ProduceObject<ConfigurableJoint>, nullptr, nullptr));
  // The cloth base comes before the cloth built on it.
  ProvideClassImplementation(Cloth::kClassID, MakeClassImplementation<Cloth>(nullptr, nullptr, nullptr));
  // Concrete cloths can be produced; Cloth itself cannot, because its CreateCloth is pure virtual.
  ProvideClassImplementation(InteractiveCloth::kClassID,
                             MakeClassImplementation<InteractiveCloth>(&ProduceObject<InteractiveCloth>, nullptr, nullptr));
  ProvideClassImplementation(SkinnedCloth::kClassID,
                             MakeClassImplementation<SkinnedCloth>(&ProduceObject<SkinnedCloth>, nullptr, nullptr));
  // The renderer that draws cloth is entered together with the simulation classes, although its
  // header lies under Filters.
  ProvideClassImplementation(ClothRenderer::kClassID,
                             MakeClassImplementation<ClothRenderer>(&ProduceObject<ClothRenderer>, nullptr, nullptr));
  // Also a class from the Filters folders, supplied here with a producer and no hooks.
  ProvideClassImplementation(WorldParticleCollider::kClassID,
                             MakeClassImplementation<WorldParticleCollider>(&ProduceObject<WorldParticleCollider>, nullptr, nullptr));
}
