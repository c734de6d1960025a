#include "Runtime/Math/ProcessorFeatures.h"

#include <cpuid.h>

namespace
{
ProcessorFeatures gFeatures;
}

CpuidRegisters NativeCpuid(uint32_t leaf)
{
  CpuidRegisters r;
  __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

void DetectProcessorFeatures(CpuidFunction cpuid)
{
  // A processor without leaf 1 reports no features at all.
  const uint32_t leaf1Edx = cpuid(0).eax >= 1 ? cpuid(1).edx : 0;
  gFeatures.hasSSE = (leaf1Edx & (1u << 25)) != 0;
  gFeatures.hasSSE2 = (leaf1Edx & (1u << 26)) != 0;
  gFeatures.detected = true;
}

const ProcessorFeatures& GetProcessorFeatures()
{
  // Start-up detects before any other thread exists; without it the first
  // caller detects, once.
  static const bool ready = gFeatures.detected || (DetectProcessorFeatures(), true);
  (void)ready;
  return gFeatures;
}

void SetProcessorFeaturesForTests(const ProcessorFeatures& features)
{
  gFeatures = features;
}
