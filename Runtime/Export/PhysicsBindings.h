#pragma once
// The native side of BrimoEngine.Physics's world settings: gravity, the
// settings the physics kit holds, the solver iteration count of new bodies
// and the layer collision matrix. Before the physics manager exists the
// getters answer zero and the setters do nothing.

#include <cstdint>
#include "Runtime/Math/Vector3.h"

void Physics_INTERNAL_get_gravity(Vector3f* value);
void Physics_INTERNAL_set_gravity(const Vector3f* value);
float Physics_get_minPenetrationForPenalty();
void Physics_set_minPenetrationForPenalty(float value);
float Physics_get_bounceThreshold();
void Physics_set_bounceThreshold(float value);
float Physics_get_sleepVelocity();
void Physics_set_sleepVelocity(float value);
float Physics_get_sleepAngularVelocity();
void Physics_set_sleepAngularVelocity(float value);
float Physics_get_maxAngularVelocity();
void Physics_set_maxAngularVelocity(float value);
int32_t Physics_get_solverIterationCount();
void Physics_set_solverIterationCount(int32_t value);
void Physics_IgnoreLayerCollision(int32_t layer1, int32_t layer2, uint8_t ignore);
uint8_t Physics_GetIgnoreLayerCollision(int32_t layer1, int32_t layer2);
