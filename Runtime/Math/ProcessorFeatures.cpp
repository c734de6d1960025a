#include "Runtime/Math/ProcessorFeatures.h"

#include <cpuid.h>
#include <cstdint>

namespace
{
ProcessorFeatures gFeatures;
uint32_t gCpuidLeaf1Edx = 0;

// Built before entry so that every caller finds the flags ready.
struct DetectBeforeEntry
{
  DetectBeforeEntry() { DetectProcessorFeatures(); }
} gDetectBeforeEntry;
}

void DetectProcessorFeatures()
{
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  const uint32_t maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx))
    gCpuidLeaf1Edx = edx;
  gFeatures.hasSSE = (gCpuidLeaf1Edx & (1u << 25)) != 0;
  gFeatures.hasSSE2 = (gCpuidLeaf1Edx & (1u << 26)) != 0;
  gFeatures.detected = true;
}

const ProcessorFeatures& GetProcessorFeatures()
{
  return gFeatures;
}

void SetProcessorFeaturesForTests(const ProcessorFeatures& features)
{
  gFeatures = features;
}
