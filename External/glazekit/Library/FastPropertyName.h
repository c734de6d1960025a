#pragma once
// FastPropertyName: the 32-bit id of a shader property name, so that sheets,
// passes, programs and the device compare integers instead of text.
//
// Ids: -1 unset; 0 to 0x3FFFFFFF a name interned at run time (a counter in
// order of first use); the top two bits 01, 10 and 11 mark the device's
// built-in vectors, matrix properties and textures, with the built-in's index
// in the low 30 bits. Run-time ids depend on the order of first use and are
// never stored in files.
//
// The process-wide name table is made by the first Init and freed by Cleanup
// at shut-down. Interning and GetName take the table's lock: materials intern
// names on the loading thread while the main thread runs.

#include <cstddef>
#include <cstdint>

struct FastPropertyName
{
  static constexpr int32_t kUnset = -1;
  static constexpr uint32_t kBuiltinVectorMask = 0x40000000u;
  static constexpr uint32_t kBuiltinMatrixMask = 0x80000000u;
  static constexpr uint32_t kBuiltinTexEnvMask = 0xC0000000u;
  static constexpr uint32_t kBuiltinKindMask = 0xC0000000u;
  static constexpr uint32_t kIndexMask = 0x3FFFFFFFu;

  int32_t index = kUnset;

  constexpr FastPropertyName() = default;
  constexpr explicit FastPropertyName(int32_t id) : index(id) {}
  // Interns name at construction (static tables of well-known names).
  explicit FastPropertyName(const char* name) { Init(name); }

  // Sets the id of a zero-terminated name, interning it when new. A null
  // name leaves the id unset.
  void Init(const char* name);
  // The text of the id; "<noninit>" for -1 and for an id never issued. The
  // pointer stays valid until Cleanup.
  const char* GetName() const;

  constexpr bool IsValid() const { return index != kUnset; }
  constexpr bool IsBuiltin() const { return uint32_t(index) > kIndexMask; }
  constexpr bool IsBuiltinVector() const { return (uint32_t(index) & kBuiltinKindMask) == kBuiltinVectorMask; }
  constexpr bool IsBuiltinMatrix() const { return (uint32_t(index) & kBuiltinKindMask) == kBuiltinMatrixMask; }
  constexpr bool IsBuiltinTexEnv() const { return (uint32_t(index) & kBuiltinKindMask) == kBuiltinTexEnvMask; }
  constexpr int32_t BuiltinIndex() const { return int32_t(uint32_t(index) & kIndexMask); }

  constexpr bool operator==(const FastPropertyName& other) const { return index == other.index; }
  constexpr bool operator<(const FastPropertyName& other) const { return index < other.index; }

  // Frees the table and the device's built-in name lookups. Run once at shut-down.
  static void Cleanup();
  // Run-time names interned so far (the next counter id).
  static int32_t GetInternedNameCount();
};

// A well-known name and the global that holds its id. Each subsystem lists
// its globals in a table and interns them at start-up, in table order.
struct FastPropertyNameGlobal
{
  FastPropertyName* global;
  const char* name;
};

template<size_t N>
void InitFastPropertyNameGlobals(const FastPropertyNameGlobal (&table)[N])
{
  for (const FastPropertyNameGlobal& entry : table)
  {
    entry.global->index = FastPropertyName::kUnset;
    entry.global->Init(entry.name);
  }
}
