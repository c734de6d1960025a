// The plain form of the occlusion core, for processors without SSE2: one lane
// at a time. The build compiles this file without automatic vectorisation.
#include "External/Occlusion/OcclusionCore.inl"

template struct OcclusionCore<PlainLanes>;
