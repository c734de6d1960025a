#pragma once
// The legacy particle classes: the emitters and the animator. Filed with the
// mesh classes (the mesh filter hands its mesh to the mesh emitter).

void ProvideLegacyParticleClassImplementations();
