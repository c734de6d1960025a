#pragma once
// The legacy particle classes: the emitters, the animator and the renderer.
// Filed with the mesh classes (the mesh filter hands its mesh to the mesh
// emitter). The world particle collider is filed with the physics classes.

void ProvideLegacyParticleClassImplementations();
