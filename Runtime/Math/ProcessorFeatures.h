#pragma once
// Processor feature flags, detected by the engine's start-up before anything
// else runs. The matrix product picks its SSE kernel from the has-SSE flag
// and the occlusion queries their vector kernels from the has-SSE2 flag.
// Code that runs without the player's start-up (tools, tests) gets the flags
// of this processor on first use.

#include <cstdint>

struct ProcessorFeatures
{
  bool detected = false;
  bool hasSSE = false;
  bool hasSSE2 = false;
  // AVX usable: the processor has it and the system saves its registers.
  bool hasAVX = false;
};

struct CpuidRegisters
{
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// Runs the CPUID instruction for a leaf; injectable so tests can pose as
// other processors.
typedef CpuidRegisters (*CpuidFunction)(uint32_t leaf);
CpuidRegisters NativeCpuid(uint32_t leaf);

// Leaf 0 gives the highest leaf; when it is at least 1, leaf 1's EDX gives
// SSE (bit 25) and SSE2 (bit 26); otherwise both are off. AVX takes leaf 1's
// ECX bits 27 (OSXSAVE) and 28 and, from this processor, the register state
// the system saves (XGETBV).
void DetectProcessorFeatures(CpuidFunction cpuid = &NativeCpuid);
const ProcessorFeatures& GetProcessorFeatures();

// Tests force the plain or the fast path through this; pass the detected
// flags back to restore.
void SetProcessorFeaturesForTests(const ProcessorFeatures& features);

inline bool CPUHasSSE() { return GetProcessorFeatures().hasSSE; }
inline bool CPUHasSSE2() { return GetProcessorFeatures().hasSSE2; }
inline bool CPUHasAVX() { return GetProcessorFeatures().hasAVX; }
