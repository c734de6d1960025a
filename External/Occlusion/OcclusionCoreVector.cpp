// The vector form of the occlusion core: SSE2 lanes.
#include "External/Occlusion/OcclusionCore.inl"

template struct OcclusionCore<SseLanes>;
