#pragma once
// Vertex shaders that emulate the fixed-function vertex pipeline on Direct3D 9
// hardware with vertex shader 2.0 (and on devices that run vertex shaders in
// software). Each distinct FixedFunctionStateKey gets one vs_2_0 shader,
// linked from a fixed catalogue of text fragments: the linker declares the
// vertex inputs the fragments read, gives every named intermediate value
// (camera-space position, normal, view direction, ...) a temporary register
// for the span of fragments that use it, and substitutes the placeholders.
//
// Placeholders in fragment texts: "$IPOS" "$INOR" "$IUV0" "$IUV1" "$ICOL"
// (vertex inputs), "$O_" + name (a named value), "$I_" + digit (the named
// value given as the entry's source), "$TMP" + digit (scratch registers),
// "$PARAM" (the entry's key, a texture unit) and "$TMPARAM" + digit (a
// column of that unit's texture matrix).
//
// The register file bounds what can be linked: 12 temporaries and 32 list
// entries. The catalogue with 8 texture units stays within them; a list
// beyond them fails to link (logged) rather than writing past the tables,
// and its key caches no shader, so draws fall back to the fixed pipeline.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionStateD3D9.h"

struct ShaderFragmentD3D9
{
  uint32_t inputs;        // bit 0 position, 1 normal, 2 uv0, 3 uv1, 4 colour
  uint32_t constants;     // constant groups read (see the catalogue)
  uint32_t dependencies;  // bit 0 camera position, 1 camera normal, 2 view direction, 3 reflection, 4 normal
  uint32_t flags;         // bit 0 reads the unit's texture matrix
  int32_t temporaries;
  const char* inputNames;   // space-separated; "$" + digit stands for the entry's source
  const char* outputNames;  // space-separated
  const char* text;
};

// The catalogue.
extern const ShaderFragmentD3D9 FragPosition;
extern const ShaderFragmentD3D9 FragNormal;
extern const ShaderFragmentD3D9 FragCameraPosition;
extern const ShaderFragmentD3D9 FragCameraNormal;
extern const ShaderFragmentD3D9 FragViewDirection;
extern const ShaderFragmentD3D9 FragReflection;
extern const ShaderFragmentD3D9 FragNormalize;
extern const ShaderFragmentD3D9 FragVertexColor;
extern const ShaderFragmentD3D9 FragWhite;
extern const ShaderFragmentD3D9 FragLightInit;
extern const ShaderFragmentD3D9 FragLightDirectional;
extern const ShaderFragmentD3D9 FragLightPoint;
extern const ShaderFragmentD3D9 FragLightSpot;
extern const ShaderFragmentD3D9 FragLightInitSpecular;
extern const ShaderFragmentD3D9 FragLightDirectionalSpecular;
extern const ShaderFragmentD3D9 FragLightPointSpecular;
extern const ShaderFragmentD3D9 FragLightSpotSpecular;
extern const ShaderFragmentD3D9 FragLightEnd;
extern const ShaderFragmentD3D9 FragLightEndEmission;
extern const ShaderFragmentD3D9 FragLightEndAmbientDiffuse;
extern const ShaderFragmentD3D9 FragLightEndSpecular;
extern const ShaderFragmentD3D9 FragUV0;
extern const ShaderFragmentD3D9 FragUV1;
extern const ShaderFragmentD3D9 FragSphereMap;
extern const ShaderFragmentD3D9 FragObjectPosition;
extern const ShaderFragmentD3D9 FragTexCoordCopy;
extern const ShaderFragmentD3D9 FragTexCoordTransform2;
extern const ShaderFragmentD3D9 FragTexCoordTransform3;

class ShaderFragmentList
{
public:
  static constexpr int32_t kMaxEntries = 32;
  struct Entry
  {
    const ShaderFragmentD3D9* fragment;
    const char* source;  // a named value, or null
    int32_t key;         // -1: none
  };

  // Appends the fragment after its dependencies (in dependency-bit order);
  // an equal entry already present adds nothing. Past kMaxEntries the list
  // keeps what it has and remembers that it overflowed.
  void Add(const ShaderFragmentD3D9& fragment, const char* source = nullptr, int32_t key = -1);
  int32_t GetCount() const { return m_Count; }
  const Entry& operator[](int32_t index) const { return m_Entries[index]; }
  bool Overflowed() const { return m_Overflowed; }

private:
  Entry m_Entries[kMaxEntries] = {};
  int32_t m_Count = 0;
  bool m_Overflowed = false;
};

// The next name of a space-separated list: skips one separator, then reads
// the longest run of '$', digits and upper-case letters; empty at the end.
std::string ParseShaderName(const char*& at);

// The fragments the key selects, in link order.
void BuildFixedFunctionFragments(FixedFunctionStateKey key, ShaderFragmentList& list);

// Links the list into vs_2_0 text and the OR of the fragments' constant
// masks. False (with a log line) when the list overflowed, more than 12
// values or scratch registers are live at once, or a fragment reads a named
// value nothing wrote.
bool LinkShaderFragments(const ShaderFragmentList& list, std::string& text, uint32_t& constantMask);

struct FixedFunctionShaderEntryD3D9
{
  IDirect3DVertexShader9* shader = nullptr;  // null: linking or assembly failed
  uint32_t constantMask = 0;
  std::string text;
};

// Shaders by key. One per process (FixedFunctionShadersD3D9), used only from
// the thread that owns the device.
class FixedFunctionShaderCacheD3D9
{
public:
  FixedFunctionShaderCacheD3D9() = default;
  FixedFunctionShaderCacheD3D9(const FixedFunctionShaderCacheD3D9&) = delete;
  FixedFunctionShaderCacheD3D9& operator=(const FixedFunctionShaderCacheD3D9&) = delete;
  ~FixedFunctionShaderCacheD3D9() { Clear(); }

  // The entry of the key, linking, assembling and creating its shader on
  // device the first time (a failure is kept as a null shader). Without a
  // device only the text is made. The hit path is inline: it runs on every
  // fixed-function draw.
  const FixedFunctionShaderEntryD3D9& Get(FixedFunctionStateKey key, IDirect3DDevice9* device)
  {
    // Draws repeat the same state, so the last key found is tried first.
    if (key.bits == m_LastKey && m_LastEntry != nullptr)
      return *m_LastEntry;
    const FixedFunctionShaderEntryD3D9* found = Find(key);
    if (found == nullptr)
      found = &Insert(key, device);
    m_LastKey = key.bits;
    m_LastEntry = found;
    return *found;
  }
  const FixedFunctionShaderEntryD3D9* Find(FixedFunctionStateKey key) const
  {
    if (m_SlotKeys.empty())
      return nullptr;
    const FixedFunctionShaderEntryD3D9* entry = m_SlotEntries[FindSlot(key.bits)];
    // The one key equal to the empty marker lives outside the table.
    if (entry == nullptr && key.bits == kEmptyKey)
      return m_EmptyKeyEntry;
    return entry;
  }
  // Releases every shader and forgets every key (the device goes away).
  void Clear();
  size_t GetCount() const { return m_Entries.size(); }

private:
  // Looked up on every fixed-function draw: an open-addressing table of keys
  // (linear probing, at most a quarter full so nearly every hit is the first
  // slot) with the entry pointers in a parallel array, so probing reads only
  // keys. The entries live in a deque, where they never move, so the
  // references Get hands out stay valid until Clear.
  static constexpr uint64_t kEmptyKey = ~uint64_t(0);

  // The slot holding the key, or the empty slot where it would go (for the
  // empty marker itself: the first empty slot). The table is a power of two
  // in size and never full, so the probe always ends.
  size_t FindSlot(uint64_t key) const
  {
    const size_t mask = m_SlotKeys.size() - 1;
    // Fibonacci hashing: the top bits of the product depend on every key
    // bit; the xor-shift first folds the high fields (lighting, light types)
    // into the low half so they reach more of the product.
    size_t index = size_t(((key ^ (key >> 27)) * 0x9e3779b97f4a7c15ull) >> m_HashShift);
    while (m_SlotKeys[index] != key && m_SlotKeys[index] != kEmptyKey)
      index = (index + 1) & mask;
    return index;
  }
  const FixedFunctionShaderEntryD3D9& Insert(FixedFunctionStateKey key, IDirect3DDevice9* device);
  void Grow();

  std::deque<FixedFunctionShaderEntryD3D9> m_Entries;
  std::vector<uint64_t> m_SlotKeys;  // kEmptyKey: empty
  std::vector<FixedFunctionShaderEntryD3D9*> m_SlotEntries;
  uint32_t m_HashShift = 64;
  FixedFunctionShaderEntryD3D9* m_EmptyKeyEntry = nullptr;
  uint64_t m_LastKey = 0;
  const FixedFunctionShaderEntryD3D9* m_LastEntry = nullptr;  // null: no last key
};

FixedFunctionShaderCacheD3D9& FixedFunctionShadersD3D9();
