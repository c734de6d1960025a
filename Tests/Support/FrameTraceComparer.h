#pragma once
// Compares two frame traces draw by draw and field by field: each difference
// is one line naming the draw and the field ("draw 1 blend.src: srcalpha !=
// one"), so a failing test says what a device drew differently.

#include <string>
#include <vector>
#include "Platform/Direct3D9/FrameTrace.h"

std::vector<std::string> CompareFrameTraces(const FrameTrace& expected, const FrameTrace& actual);
