/*
 * Chooses which sub-shader renders each path and works out a shader's queue, tags and links to
 * other shaders. ResolveFallback appends copies of another shader's sub-shaders, then
 * ResolveDependencies notes the named shaders and removes the sub-shaders that cannot run.
 * ComputeActiveSubShaders must follow, because it stores positions in the list that those steps
 * change. Shaders without a LOD of their own share one global limit, and lookups by name go
 * through one installed finder.
 */
#include "External/glazekit/Library/IntShader.h"
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/ShaderParser.h"
#include "External/glazekit/Library/ShaderTags.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace GlazeKit
{
namespace
{
  int32_t gGlobalMaximumLOD = INT_MAX;
  ParsedShaderFinder gFinder = nullptr;

  struct QueueName
  {
    const char* name;
    int32_t queue;
  };
  // Names are matched without regard to case. None is a prefix of another, so the order of the
  // entries does not affect the result.
  constexpr QueueName kQueueNames[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000}};

  // A signed decimal after optional blanks; false when no digit follows.
  // The value saturates: it only offsets a queue.
  bool ReadOffset(const char* text, int32_t& outValue)
  {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f')
      ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
      negative = *text++ == '-';
    // Tested after the sign, so a lone "+" fails and outValue is left as it was.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
      return false;
    int64_t value = 0;
    // Clamping at each digit keeps the next multiplication by ten well inside 64 bits, however
    // long the number is. Text after the last digit is ignored.
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
      value = std::min<int64_t>(value * 10 + (*text - '0'), INT_MAX);
    outValue = int32_t(negative ? -value : value);
    return true;
  }

  int32_t SaturatingAdd(int32_t a, int32_t b)
  {
    const int64_t sum = int64_t(a) + int64_t(b);
    return int32_t(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
  }
}

void SetParsedShaderFinder(ParsedShaderFinder finder)
{
  gFinder = finder;
}

IntShader* FindParsedShader(const std::string& name, int32_t* outInstanceId)
{
  // Cleared first so that callers read 0 even when no finder is installed.
  if (outInstanceId != nullptr)
    *outInstanceId = 0;
  if (gFinder == nullptr)
    return nullptr;
  // Finding may parse another shader, which renames the current one.
  const std::string current = GetCurrentShaderName();
  IntShader* found = gFinder(name, outInstanceId);
  SetCurrentShaderName(current);
  return found;
}

int32_t GetGlobalMaximumShaderLOD()
{
  return gGlobalMaximumLOD;
}

void SetGlobalMaximumShaderLOD(int32_t lod)
{
  gGlobalMaximumLOD = lod;
}

bool ParseRenderQueue(const char* text, int32_t& outQueue)
{
  if (text == nullptr)
    return false;
  for (const QueueName& entry : kQueueNames)
  {
    const size_t length = std::strlen(entry.name);
    // Compares only the length of the entry, leaving the offset in rest: "Geometry+10" gives 2010
    // and "Transparent-1" gives 2999. "GeometryLast" matches the name but has no number after it,
    // so the loop goes on and ends in false with outQueue untouched.
    if (strncasecmp(text, entry.name, length) != 0)
      continue;
    const char* rest = text + length;
    if (*rest == '\0')
    {
      outQueue = entry.queue;
      return true;
    }
    int32_t offset = 0;
    if (ReadOffset(rest, offset))
    {
      outQueue = SaturatingAdd(entry.queue, offset);
      return true;
    }
  }
  return false;
}

IntShader::IntShader()
{
  // The array has no initialiser in the class, and -1 is what marks a path without a sub-shader.
  for (int32_t& index : m_Active)
    index = -1;
}

IntShader::~IntShader()
{
  if (m_DefaultSheet != nullptr)
    m_DefaultSheet->Release();
  for (SubShader* subShader : m_SubShaders)
    delete subShader;
}

void IntShader::AddSubShader(SubShader* subShader)
{
  if (subShader != nullptr)
    m_SubShaders.push_back(subShader);
}

int32_t IntShader::GetActiveSubShaderIndex(int32_t path) const
{
  return path >= 0 && path < kRenderPathIndexCount ? m_Active[path] : -1;
}

void IntShader::SetLOD(int32_t lod)
{
  // An unchanged value skips the recomputation, so after a change to the sub-shader list
  // ComputeActiveSubShaders has to be called directly.
  if (lod == m_LOD)
    return;
  m_LOD = lod;
  ComputeActiveSubShaders();
}

void IntShader::ComputeActiveSubShaders()
{
  // Refreshes the path bits that the selection below reads through GetRenderPaths.
  for (SubShader* subShader : m_SubShaders)
    subShader->ComputeRenderPaths();
  const int32_t limit = m_LOD != -1 ? m_LOD : gGlobalMaximumLOD;
  for (int32_t path = 0; path < kRenderPathIndexCount; ++path)
  {
    int32_t& active = m_Active[path];
    active = -1;
    // The first match wins, so list order is preference. With a limit of 200 and LODs of 600, 200
    // and 100 that all support the path, index 1 is chosen.
    for (size_t i = 0; i < m_SubShaders.size(); ++i)
    {
      const SubShader& subShader = *m_SubShaders[i];
      if (subShader.GetLOD() <= limit && (subShader.GetRenderPaths() & (1 << path)) != 0)
      {
        active = int32_t(i);
        break;
      }
    }
    // A path keeps only a sub-shader no later in the list than the one a
    // lower path renders with; the lightmapped path stands apart.
    if (path == kRenderPathIndexVertexLitLightmapped || active == -1)
      continue;
    // If the vertex-lit path uses sub-shader 0 and the forward path first matches sub-shader 2,
    // the forward path is set back to -1.
    for (int32_t lower = 0; lower < path; ++lower)
      if (m_Active[lower] != -1 && m_Active[lower] < active)
      {
        active = -1;
        break;
      }
  }

  // Reset before the tags are read, so a shader with no sub-shaders, or one whose tags are gone,
  // does not keep old values. Both values come from the first sub-shader in the list, whichever
  // ones are active.
  m_Queue = kDefaultRenderQueue;
  m_IgnoreProjector = false;
  if (m_SubShaders.empty())
    return;
  static const int32_t queueTag = GetTagID("QUEUE");
  static const int32_t ignoreProjectorTag = GetTagID("IGNOREPROJECTOR");
  const SubShader& first = *m_SubShaders[0];
  const int32_t queueValue = first.GetTag(queueTag);
  if (queueValue != -1)
  {
    const char* text = GetTagName(queueValue);
    if (!ParseRenderQueue(text, m_Queue))
    {
      m_Queue = kDefaultRenderQueue;
      ErrorString(FormatString("Undefined Queue: '%s'", text).c_str());
    }
  }
  const int32_t ignoreValue = first.GetTag(ignoreProjectorTag);
  m_IgnoreProjector = ignoreValue != -1 && strcasecmp(GetTagName(ignoreValue), "true") == 0;
}

void IntShader::SetDefaultProperties(PropertySheet* sheet)
{
  if (m_DefaultSheet != nullptr)
    m_DefaultSheet->Release();
  m_DefaultSheet = sheet;
}

PropertySheet* IntShader::MakeProperties() const
{
  return m_DefaultSheet != nullptr ? new PropertySheet(*m_DefaultSheet) : new PropertySheet();
}

int32_t IntShader::GetTag(int32_t key, bool firstOnly) const
{
  if (m_SubShaders.empty())
    return -1;
  if (firstOnly)
    return m_SubShaders[0]->GetTag(key);
  for (const SubShader* subShader : m_SubShaders)
  {
    const int32_t value = subShader->GetTag(key);
    if (value != -1)
      return value;
  }
  return -1;
}

const std::string* IntShader::GetDependency(const std::string& name) const
{
  // AddDependency appends without looking for duplicates, so the earliest entry of a name is the
  // one returned.
  for (const std::pair<std::string, std::string>& dependency : m_Dependencies)
    if (dependency.first == name)
      return &dependency.second;
  return nullptr;
}

void IntShader::ResolveFallback()
{
  if (m_FallbackName.empty())
    return;
  int32_t instanceId = 0;
  const IntShader* fallback = FindParsedShader(m_FallbackName, &instanceId);
  // A shader that names itself stops here; otherwise the loop below would append to the very
  // vector it is walking and invalidate its iterators.
  if (fallback == this)
    return;
  if (fallback == nullptr)
  {
    LogPrintf("Shader '%s': fallback shader '%s' not found\n", GetCurrentShaderName().c_str(), m_FallbackName.c_str());
    return;
  }
  // Each shader deletes its own sub-shaders, so sharing the pointers would free them twice. The
  // copies go after the shader's own entries, which therefore win in the first-match search.
  for (const SubShader* subShader : fallback->m_SubShaders)
    m_SubShaders.push_back(new SubShader(*subShader));
  m_ResolvedShaders.push_back(instanceId);
}

void IntShader::ResolveDependencies()
{
  for (const std::pair<std::string, std::string>& dependency : m_Dependencies)
  {
    int32_t instanceId = 0;
    if (FindParsedShader(dependency.second, &instanceId) != nullptr)
      m_ResolvedShaders.push_back(instanceId);
    else
      LogPrintf("Shader '%s': dependency '%s' shader '%s' not found\n", GetCurrentShaderName().c_str(),
                dependency.first.c_str(), dependency.second.c_str());
  }
  // Fallback copies are checked here too, provided ResolveFallback has already run.
  RemoveUnsupportedSubShaders();
}

void IntShader::RemoveUnsupportedSubShaders()
{
  // The condition compares before it decrements, so three entries are visited as 2, 1, 0 and the
  // unsigned index never wraps inside the body. Going backwards, an erase moves only entries that
  // have already been checked.
  for (size_t i = m_SubShaders.size(); i-- > 0;)
  {
    if (m_SubShaders[i]->ValidatePasses(m_DefaultSheet))
      continue;
    delete m_SubShaders[i];
    // Later entries move down by one while m_Active keeps its old indices, so the active
    // sub-shaders have to be recomputed before they are used.
    m_SubShaders.erase(m_SubShaders.begin() + std::ptrdiff_t(i));
  }
  for (SubShader* subShader : m_SubShaders)
    subShader->ComputeChannels(m_DefaultSheet);
}
}
