#pragma once
// Processor feature flags, detected once before entry. The matrix product
// picks its SSE kernel from the has-SSE flag.

struct ProcessorFeatures
{
  bool detected = false;
  bool hasSSE = false;
  bool hasSSE2 = false;
};

// Runs CPUID leaf 1 (when the processor offers it) and stores the flags.
void DetectProcessorFeatures();
const ProcessorFeatures& GetProcessorFeatures();

// Tests force the plain or the fast path through this; pass the detected
// flags back to restore.
void SetProcessorFeaturesForTests(const ProcessorFeatures& features);

inline bool CPUHasSSE() { return GetProcessorFeatures().hasSSE; }
inline bool CPUHasSSE2() { return GetProcessorFeatures().hasSSE2; }
