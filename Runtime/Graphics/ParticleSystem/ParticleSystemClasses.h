#pragma once
// The engine classes the module-based particle system implements. The player
// entry files them before the class system starts.

void ProvideParticleSystemClassImplementations();
