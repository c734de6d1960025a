/*
 * Registers the particle system's two engine classes with the class system, each under its class
 * ID with a ProduceObject instantiation to create instances.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"

void ProvideParticleSystemClassImplementations()
{
  // ParticleSystem also hands over its static InitializeClass and CleanupClass; the renderer below
  // passes only its producer.
  ProvideClassImplementation(ParticleSystem::kClassID, MakeClassImplementation<ParticleSystem>(&ProduceObject<ParticleSystem>,
                                                                                          &ParticleSystem::InitializeClass,
                                                                                          &ParticleSystem::CleanupClass));
  ProvideClassImplementation(ParticleSystemRenderer::kClassID,
                             MakeClassImplementation<ParticleSystemRenderer>(&ProduceObject<ParticleSystemRenderer>));
}
