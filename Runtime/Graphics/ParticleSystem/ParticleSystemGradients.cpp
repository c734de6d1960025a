/*
 * Evaluates a module's colour by its state, blending bytes for two constant colours but floats for
 * two gradients.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGradients.h"

#include "Runtime/Filters/Misc/LineBuilder.h"

MinMaxGradient::MinMaxGradient()
  : minColor(255, 255, 255, 255), maxColor(255, 255, 255, 255), minMaxState(kMMGColor)
{
}

ColorRGBAf MinMaxGradient::Evaluate(float t, float r) const
{
  switch (minMaxState)
  {
  case kMMGColor:
    return maxColor.ToColorRGBAf();
  case kMMGTwoColors:
    // r picks one of 256 steps; r = 1 stops at 255/256 of the way.
    return LerpColorRGBA32(minColor, maxColor, NormalizedToByte(r)).ToColorRGBAf();
  case kMMGGradient:
    return maxGradient.Evaluate(t).ToColorRGBAf();
  // Two gradients land here, and so does any unknown state, since Transfer does not check the
  // value it reads.
  default:
    return LerpColorRGBAf(minGradient.Evaluate(t).ToColorRGBAf(), maxGradient.Evaluate(t).ToColorRGBAf(), r);
  }
}
