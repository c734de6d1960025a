#pragma once
// Bullet used directly, as a user would set it up: the default collision
// configuration, a dbvt broadphase, the sequential impulse solver and a
// discrete dynamics world under earth's gravity. The peer of the physics
// kit in benchmarks.

#include <btBulletDynamicsCommon.h>

struct RawBulletWorld
{
  RawBulletWorld() { world.setGravity(btVector3(0, -9.81f, 0)); }

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
};
