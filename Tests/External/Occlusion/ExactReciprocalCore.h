#pragma once
// The vector form of the occlusion core with exact reciprocals. The processor's
// reciprocal estimate is the one place the vector and plain forms are meant to
// differ (a rectangle edge may move by a pixel); with it taken away, whatever
// else the two forms compute must agree bit for bit.

#include <emmintrin.h>
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionLanes.h"

struct ExactReciprocalSseLanes : SseLanes
{
  // As the plain form: 1/w, and 1.0 where w is exactly 0.
  static F Rcp(F w)
  {
    const F one = _mm_set1_ps(1.0f);
    return Select(_mm_cmpeq_ps(w, _mm_setzero_ps()), one, _mm_div_ps(one, w));
  }
};

using OcclusionExactVectorCore = OcclusionCore<ExactReciprocalSseLanes>;
extern template struct OcclusionCore<ExactReciprocalSseLanes>;
