/*
 * Hands out one bit per shader keyword name and keeps the set of enabled keywords as a 64-bit
 * mask. A name is looked up in the locked table, its index becomes a bit, and enabling or
 * disabling changes that bit in gEnabledKeywords, which the lock does not cover.
 */
#include "Runtime/Shaders/ShaderKeywords.h"

#include <map>
#include <mutex>
#include <string>

namespace
{
const char* const kBuiltinKeywords[] = {
  "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_OFF", "SHADOWS_DEPTH",
  "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE", "LIGHTMAP_OFF",
  "LIGHTMAP_ON", "DIRLIGHTMAP_OFF", "DIRLIGHTMAP_ON", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON", "HDR_LIGHT_PREPASS_ON"};

struct KeywordTable
{
  std::mutex lock;
  // The transparent comparison lets find take a string_view without building a string first.
  std::map<std::string, int32_t, std::less<>> indices;

  KeywordTable()
  {
    // The index is the size before insertion: SPOT gets 0, and the first name added later gets 19.
    for (const char* name : kBuiltinKeywords)
      indices.emplace(name, static_cast<int32_t>(indices.size()));
  }
};

KeywordTable& GetKeywordTable()
{
  static KeywordTable table;
  return table;
}

ShaderKeywordSet gEnabledKeywords = 0;
}

int32_t ShaderKeywordFromName(std::string_view name)
{
  KeywordTable& table = GetKeywordTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.indices.find(name);
  if (found != table.indices.end())
    return found->second;
  // A full table still finds known names, since the lookup comes first.
  if (table.indices.size() >= size_t(kMaxShaderKeywords))
    return kMaxShaderKeywords;
  int32_t index = static_cast<int32_t>(table.indices.size());
  table.indices.emplace(std::string(name), index);
  return index;
}

ShaderKeywordSet GetEnabledShaderKeywords() { return gEnabledKeywords; }
void SetEnabledShaderKeywords(ShaderKeywordSet keywords) { gEnabledKeywords = keywords; }
void EnableShaderKeyword(std::string_view name) { gEnabledKeywords |= ShaderKeywordBit(ShaderKeywordFromName(name)); }
void DisableShaderKeyword(std::string_view name) { gEnabledKeywords &= ~ShaderKeywordBit(ShaderKeywordFromName(name)); }
