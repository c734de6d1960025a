#pragma once
// What the portable and SSE2 skinning paths share: the sizes of the vector
// channels and of each influence form.

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kSkinPositionSize = 12;
inline constexpr int32_t kSkinNormalSize = 12;
inline constexpr int32_t kSkinTangentSize = 16;

// Bytes per vertex of the influences for one, two or four bones: a bone
// index; BoneInfluence2; BoneInfluence. Weights come first, then indices.
constexpr size_t GetSkinInfluenceSize(int32_t bonesPerVertex)
{
  return bonesPerVertex == 1 ? sizeof(int32_t) : size_t(bonesPerVertex) * (sizeof(float) + sizeof(int32_t));
}
