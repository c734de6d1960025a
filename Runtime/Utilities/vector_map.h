#pragma once
// vector_map lives with vector_set: both share the sorted-vector core.
#include "Runtime/Utilities/vector_set.h"
