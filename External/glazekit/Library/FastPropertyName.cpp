/*
 * Turns shader property names into 32-bit ids and back through one mutex-guarded table that is
 * built on first use. Interning looks the text up, and on a miss asks the device's built-in names
 * before handing out the next run-time id. The reverse lookup sends ids with kind bits to the
 * device and the others to the table, so only the latter takes the lock. Cleanup drops the table,
 * after which ids held from before no longer match the ones given out.
 */
#include "External/glazekit/Library/FastPropertyName.h"
#include <map>
#include <string>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
const char kNonInitName[] = "<noninit>";

struct NameTable
{
  // Ordered by plain byte comparison, so names are case-sensitive.
  std::map<std::string, int32_t, std::less<>> ids;
  // Run-time ids are dense from 0, so the reverse lookup is an index.
  std::vector<const char*> namesById;
};

NameTable* gTable = nullptr;
Mutex gTableLock;

class TableLock
{
public:
  TableLock() { gTableLock.Lock(); }
  ~TableLock() { gTableLock.Unlock(); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// The caller must hold gTableLock, because the null test and the creation are not guarded here.
NameTable& Table()
{
  if (gTable == nullptr)
  {
    InitBuiltinParamNameLookups();
    gTable = BRIMO_NEW(NameTable, kMemRenderer)();
  }
  return *gTable;
}

int32_t BuiltinOrNewId(NameTable& table, const char* name)
{
  int32_t builtin = 0;
  if (FindBuiltinVectorParam(name, &builtin))
    return int32_t(FastPropertyName::kBuiltinVectorMask | uint32_t(builtin));
  if (FindBuiltinMatrixPropertyParam(name, &builtin))
    return int32_t(FastPropertyName::kBuiltinMatrixMask | uint32_t(builtin));
  if (FindBuiltinTexEnvParam(name, &builtin))
    return int32_t(FastPropertyName::kBuiltinTexEnvMask | uint32_t(builtin));
  // The next free slot: with three run-time names stored the new id is 3. It holds only if Init
  // pushes the name under the same lock.
  return int32_t(table.namesById.size());
}

const char* OrNonInit(const char* name)
{
  return name != nullptr ? name : kNonInitName;
}
}

void FastPropertyName::Init(const char* name)
{
  if (name == nullptr)
  {
    index = kUnset;
    return;
  }
  TableLock hold;
  NameTable& table = Table();
  auto found = table.ids.find(std::string_view(name));
  if (found != table.ids.end())
  {
    index = found->second;
    return;
  }
  int32_t id = BuiltinOrNewId(table, name);
  auto inserted = table.ids.emplace(name, id).first;
  // Built-in ids lie above kIndexMask (vector 5 is 0x40000005) and stay out of the reverse list,
  // or the dense numbering would break. The stored pointer remains good because map nodes do not
  // move when others are inserted.
  if (uint32_t(id) <= kIndexMask)
    table.namesById.push_back(inserted->first.c_str());
  index = id;
}

const char* FastPropertyName::GetName() const
{
  // Must come before the kind tests: -1 has both top bits set and would pass for a built-in
  // texture.
  if (index == kUnset)
    return kNonInitName;
  int32_t builtin = BuiltinIndex();
  if (IsBuiltinMatrix())
    return OrNonInit(GetBuiltinMatrixPropertyName(builtin));
  if (IsBuiltinTexEnv())
    return OrNonInit(GetBuiltinTextureName(builtin));
  if (IsBuiltinVector())
    return OrNonInit(GetBuiltinVectorParamName(builtin));
  TableLock hold;
  if (gTable == nullptr || size_t(index) >= gTable->namesById.size())
    return kNonInitName;
  return gTable->namesById[size_t(index)];
}

int32_t FastPropertyName::GetInternedNameCount()
{
  TableLock hold;
  return gTable != nullptr ? int32_t(gTable->namesById.size()) : 0;
}

void FastPropertyName::Cleanup()
{
  TableLock hold;
  BRIMO_DELETE(gTable, kMemRenderer);
  gTable = nullptr;
  CleanupBuiltinParamNameLookups();
}
