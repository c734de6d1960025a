// Wind at a box: the sum over the enabled zones, directional and spherical.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Terrain/Wind.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
void ExpectWind(const Vector4f& expected, const Vector4f& actual)
{
  EXPECT_FLOAT_EQ(expected.x, actual.x);
  EXPECT_FLOAT_EQ(expected.y, actual.y);
  EXPECT_FLOAT_EQ(expected.z, actual.z);
  EXPECT_FLOAT_EQ(expected.w, actual.w);
}

const AABB kAtOrigin(Vector3f(0, 0, 0), Vector3f(0, 0, 0));

TEST(WindZone, NoZoneGivesNoWindAndADefaultDirectionalZoneBlowsAlongItsForward)
{
  PhysicsWorld world;
  ExpectWind(Vector4f(0, 0, 0, 0), WindManager::GetInstance().ComputeWindForce(kAtOrigin));
  WindZone& zone = Add<WindZone>(world.AddGameObject("Wind", Vector3f(5, 5, 5)));
  // At t = 0 and P at the origin: pulse 1 + 0.5 * 0.333 * 3.
  ExpectWind(Vector4f(0, 0, 1.4995f, 1.4995f), WindManager::GetInstance().ComputeWindForce(kAtOrigin, 0.0f));
  // The manager reads the time since the level loaded.
  ExpectWind(zone.ComputeWindForce(kAtOrigin, world.Time().GetTimeSinceLevelLoad()), WindManager::GetInstance().ComputeWindForce(kAtOrigin));
  // Turned a quarter about y, forward is +x.
  TransformOf(zone).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
  const Vector4f turned = zone.ComputeWindForce(kAtOrigin, 0.0f);
  EXPECT_FLOAT_EQ(1.4995f, turned.x);
  EXPECT_NEAR(0.0f, turned.z, 1e-6f);
}

TEST(WindZone, DisabledOrInactiveZonesCountNothing)
{
  PhysicsWorld world;
  WindZone& zone = Add<WindZone>(world.AddGameObject("Wind", Vector3f(0, 0, 0)));
  zone.SetEnabled(false);
  ExpectWind(Vector4f(0, 0, 0, 0), WindManager::GetInstance().ComputeWindForce(kAtOrigin, 0.0f));
  zone.SetEnabled(true);
  EXPECT_EQ(1u, WindManager::GetInstance().GetZoneCount());
  zone.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_EQ(0u, WindManager::GetInstance().GetZoneCount());
}

TEST(WindZone, SphericalZonesReachTheirRadiusAndOverlappingZonesAdd)
{
  PhysicsWorld world;
  WindZone& sphere = Add<WindZone>(world.AddGameObject("Sphere", Vector3f(0, 0, 0)));
  sphere.m_Mode = 1;
  sphere.m_Radius = 10.0f;
  sphere.m_WindPulseMagnitude = 0.0f;
  sphere.m_WindMain = 2.0f;
  sphere.m_WindTurbulence = 0.5f;
  // A box around the zone gets all of it, pushed from the centre to P.
  const AABB around(Vector3f(0, 0, 0), Vector3f(1, 2, 1));
  ExpectWind(Vector4f(0, 2.0f, 0, 0.5f), sphere.ComputeWindForce(around, 0.0f));
  // 6 away from the box: a = 1 - 36 / 100.
  const AABB away(Vector3f(7, 0, 0), Vector3f(1, 0, 1));
  ExpectWind(Vector4f(2.0f * 0.64f, 0, 0, 0.5f * 0.64f), sphere.ComputeWindForce(away, 0.0f));
  // Out of reach, and a sample point on the zone itself, give nothing.
  ExpectWind(Vector4f(0, 0, 0, 0), sphere.ComputeWindForce(AABB(Vector3f(12, 0, 0), Vector3f(1, 1, 1)), 0.0f));
  ExpectWind(Vector4f(0, 0, 0, 0), sphere.ComputeWindForce(kAtOrigin, 0.0f));

  WindZone& directional = Add<WindZone>(world.AddGameObject("Directional", Vector3f(0, 0, 0)));
  directional.m_WindPulseMagnitude = 0.0f;
  const Vector4f sum = WindManager::GetInstance().ComputeWindForce(away, 3.0f);
  ExpectWind(Vector4f(2.0f * 0.64f, 0, 1.0f, 0.5f * 0.64f + 1.0f), sum);
}
}  // namespace
