#pragma once
// The falloff of point and spot lights over the normalised squared distance
// (0 at the light, 1 at its range): 1 / (1 + 25x), faded linearly to 0 over
// the last part of the range so the light ends exactly at its edge. The
// built-in attenuation texture is filled from it, and lights use it for
// their vertex-light terms.
//
// Compiled into the textures library, which fills that texture at start-up
// and sits below the rendering pipeline.

float ComputeLightAttenuation(float distanceSqr);
