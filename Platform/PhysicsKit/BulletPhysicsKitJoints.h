#pragma once
// The joints of one kit scene over Bullet (what they promise is in
// PhysicsKit.h). The scene owns one joint set; it resolves actors to their
// bodies, and calls the set around every internal step, when an actor goes,
// and when it fetches a step's results.
#include <btBulletDynamicsCommon.h>
#include "Platform/PhysicsKit/PhysicsKit.h"

class KitJoint;

class KitJointSet
{
public:
  KitJointSet(PhysicsScene& scene, btDiscreteDynamicsWorld& world, PhysicsOutputStreamInterface& output);
  virtual ~KitJointSet();
  KitJointSet(const KitJointSet&) = delete;
  KitJointSet& operator=(const KitJointSet&) = delete;

  // False for an actor not of this scene; a null actor (the world) or a
  // static one resolves to no body.
  virtual bool ResolveBody(PhysicsActor* actor, btRigidBody*& body) const = 0;

  PhysicsJoint* Create(const PhysicsJointDesc& desc);
  void Release(PhysicsJoint& joint);
  size_t Count() const { return size_t(m_Joints.size()); }
  // Takes the actor's joints out of the solver, broken and unreported.
  void ActorReleased(const PhysicsActor& actor);
  // Before an internal step: frames follow moved centres of mass, distance
  // springs push, free-spinning motors let go, feedback starts at zero.
  void BeforeTick(float timeStep);
  // After it: joints over their limits break.
  void AfterTick(float timeStep);
  // In FetchResults: the breaks of the step, in the order they happened.
  void ReportBreaks(PhysicsUserNotify* notify);

  PhysicsScene& Scene() const { return m_Scene; }
  btDiscreteDynamicsWorld& World() const { return m_World; }
  PhysicsOutputStreamInterface& Output() const { return m_Output; }
  // The body that stands for the world in Bullet's constraints.
  btRigidBody& WorldBody() const { return *m_WorldBody; }
  // Whether the description is one the kit takes (reported when not).
  bool CheckDesc(const PhysicsJointDesc& desc) const;
  void QueueBreak(KitJoint& joint, float impulse);

private:
  struct PendingBreak
  {
    KitJoint* joint;
    float impulse;
  };
  PhysicsScene& m_Scene;
  btDiscreteDynamicsWorld& m_World;
  PhysicsOutputStreamInterface& m_Output;
  btRigidBody* m_WorldBody;
  btAlignedObjectArray<KitJoint*> m_Joints;
  btAlignedObjectArray<PendingBreak> m_Breaks;
};
