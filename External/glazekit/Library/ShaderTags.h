#pragma once
// Shader tags: the key and value words of `Tags { "Key" = "Value" }` blocks,
// interned as ids so that shaders, sub-shaders and passes compare them as
// integers. The run-time objects read them without the parser's records.

#include <cstdint>
#include <map>
#include <string>

namespace GlazeKit
{
// Tag key id to tag value id.
typedef std::map<int32_t, int32_t> TagMap;

// Tag ids: compared without regard to ASCII case; a new text gets the next id
// and the text keeps its first spelling. Ids are never freed, and a name's
// pointer stays valid for the life of the process. Safe from any thread.
int32_t GetTagID(const std::string& text);
const char* GetTagName(int32_t id);

// The value id of key in tags, -1 when absent.
inline int32_t FindTag(const TagMap& tags, int32_t key)
{
  const TagMap::const_iterator it = tags.find(key);
  return it != tags.end() ? it->second : -1;
}
}
