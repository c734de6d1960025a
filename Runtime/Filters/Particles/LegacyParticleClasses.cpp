/*
 * Connects the class ids of the legacy particle classes to their implementations, so that objects
 * of them can be produced by id. The emitter base class supplies set-up and clean-up functions,
 * while the concrete emitters, the animator and the renderer each supply a producer.
 */
#include "Runtime/Filters/Particles/LegacyParticleClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"

void ProvideLegacyParticleClassImplementations()
{
  // The null producer means no plain ParticleEmitter can be made through this entry; only its
  // derived classes have a producer.
  ProvideClassImplementation(ParticleEmitter::kClassID,
                             MakeClassImplementation<ParticleEmitter>(nullptr, &ParticleEmitter::InitializeClass,
                                                                      &ParticleEmitter::CleanupClass));
  ProvideClassImplementation(EllipsoidParticleEmitter::kClassID,
                             MakeClassImplementation<EllipsoidParticleEmitter>(&ProduceObject<EllipsoidParticleEmitter>));
  ProvideClassImplementation(MeshParticleEmitter::kClassID,
                             MakeClassImplementation<MeshParticleEmitter>(&ProduceObject<MeshParticleEmitter>));
  ProvideClassImplementation(ParticleAnimator::kClassID,
                             MakeClassImplementation<ParticleAnimator>(&ProduceObject<ParticleAnimator>));
  ProvideClassImplementation(ParticleRenderer::kClassID,
                             MakeClassImplementation<ParticleRenderer>(&ProduceObject<ParticleRenderer>));
}
