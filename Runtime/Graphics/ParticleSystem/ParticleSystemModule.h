#pragma once
// ParticleSystemModule: the base of the particle system's fifteen modules.
// A module takes part in the simulation only while enabled (the initial
// module always runs). Each module is stored as one field named by GetName
// and checks its values after every transfer, which is the only place they
// are clamped: scripts store what they are given.

#include <algorithm>
#include "Runtime/Serialize/SerializeTraits.h"

class ParticleSystemModule
{
public:
  explicit ParticleSystemModule(bool enabled) : m_Enabled(enabled) {}
  virtual ~ParticleSystemModule() = default;
  ParticleSystemModule(const ParticleSystemModule&) = delete;
  ParticleSystemModule& operator=(const ParticleSystemModule&) = delete;

  // Clamps values read from a file; runs after every transfer of the module.
  virtual void CheckConsistency() {}
  // The module's type name, also its field name in the stored system.
  virtual const char* GetName() const = 0;

  bool GetEnabled() const { return m_Enabled; }
  void SetEnabled(bool enabled) { m_Enabled = enabled; }

  // "enabled", align; each module's own fields follow.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Enabled, "enabled");
    transfer.Align();
  }

protected:
  bool m_Enabled;
};

// Declares a module's stored type name and its GetName.
#define BRIMO_PARTICLE_MODULE(NAME)                                          \
public:                                                                      \
  static const char* GetTypeString() { return #NAME; }                       \
  const char* GetName() const override { return #NAME; }                    \
private:

// Clamps for values from files, written as "unless at least the bound" so
// that a NaN takes the lower bound.
template<class T>
inline void RaiseToAtLeast(T& value, T bound)
{
  if (!(value >= bound))
    value = bound;
}
template<class T>
inline void ClampWithNaNLow(T& value, T low, T high)
{
  if (!(value >= low))
    value = low;
  else if (value > high)
    value = high;
}
