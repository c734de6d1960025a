#pragma once
// Property-driven values that read a named property (no literal), as a
// parsed pass holds them.
#include "External/glazekit/Library/PropertySheet.h"

inline GlazeKit::FloatValue NamedFloat(const char* name)
{
  GlazeKit::FloatValue value;
  value.name = FastPropertyName(name).index;
  return value;
}

inline GlazeKit::VectorValue NamedVector(const char* name)
{
  GlazeKit::VectorValue value;
  value.name = FastPropertyName(name).index;
  return value;
}
