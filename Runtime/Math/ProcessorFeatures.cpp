#include "Runtime/Math/ProcessorFeatures.h"

#include <cpuid.h>

namespace
{
ProcessorFeatures gFeatures;

// Whether the system saves the SSE and AVX registers across switches. Asked
// only when this processor has XGETBV (OSXSAVE), whatever a test's cpuid says.
bool SystemSavesAVXState()
{
  unsigned eax, ebx, ecx, edx;
  __cpuid(1, eax, ebx, ecx, edx);
  if ((ecx & (1u << 27)) == 0)
    return false;
  uint32_t low, high;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u;
}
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
  const bool hasLeaf1 = cpuid(0).eax >= 1;
  const CpuidRegisters leaf1 = hasLeaf1 ? cpuid(1) : CpuidRegisters{};
  gFeatures.hasSSE = (leaf1.edx & (1u << 25)) != 0;
  gFeatures.hasSSE2 = (leaf1.edx & (1u << 26)) != 0;
  constexpr uint32_t kOsxsaveAndAvx = (1u << 27) | (1u << 28);
  gFeatures.hasAVX = (leaf1.ecx & kOsxsaveAndAvx) == kOsxsaveAndAvx && SystemSavesAVXState();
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
