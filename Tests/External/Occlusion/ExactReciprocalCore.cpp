/*
 * Holds the one explicit instantiation that the header declares extern.
 */
#include "Tests/External/Occlusion/ExactReciprocalCore.h"
#include "External/Occlusion/OcclusionCore.inl"

template struct OcclusionCore<ExactReciprocalSseLanes>;
