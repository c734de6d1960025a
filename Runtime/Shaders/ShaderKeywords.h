#pragma once
// Shader keywords: a process-wide table from keyword name to index (0-63);
// index i is bit i of a keyword set. The 19 built-in names come first; new
// names take the next index in order of first lookup. Names compare exactly
// (case-sensitive). Once 64 names are known a new name gets 64, which selects
// no bit: ShaderKeywordBit gives 0 for it, so no mask is shifted by 64.
// Sub-program keyword lists and scripts add names; main thread only, but the
// table is locked so a lookup from another thread cannot corrupt it.

#include <cstdint>
#include <string_view>

typedef uint64_t ShaderKeywordSet;
constexpr int32_t kMaxShaderKeywords = 64;

int32_t ShaderKeywordFromName(std::string_view name);
// The bit of a keyword index; 0 for 64 or any index out of range.
constexpr ShaderKeywordSet ShaderKeywordBit(int32_t index)
{
  return index >= 0 && index < kMaxShaderKeywords ? ShaderKeywordSet(1) << index : 0;
}

// The globally enabled keywords, which scripts change.
ShaderKeywordSet GetEnabledShaderKeywords();
void SetEnabledShaderKeywords(ShaderKeywordSet keywords);
void EnableShaderKeyword(std::string_view name);
void DisableShaderKeyword(std::string_view name);
