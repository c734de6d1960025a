/*
 * Measures, reads and fills managed arrays by going to fixed offsets in the array object instead
 * of asking the runtime. The first use probes two arrays the runtime made, and the answer kept in
 * gArrayLayout gates the length, address and shape functions. Element reads and writes get their
 * slot from GetScriptArrayElementAddress, whose range check rests on GetScriptArrayLength, so
 * under a refused layout an array looks empty to them. Plain creation is the runtime's own work
 * and needs no confirmed layout, only a non-null element class.
 */
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstring>

namespace
{
  // With 8-byte pointers the two-pointer header ends at 16, where the bounds pointer lies; the
  // length follows at 24 and the elements start at 32.
  constexpr size_t kBoundsOffset = 2 * sizeof(void*);
  constexpr size_t kArrayLengthOffset = kBoundsOffset + sizeof(void*);
  constexpr size_t kElementsOffset = kArrayLengthOffset + sizeof(uintptr_t);

  enum : int8_t { kArrayLayoutUnknown, kArrayLayoutConfirmed, kArrayLayoutRefused };
  std::atomic<int8_t> gArrayLayout{kArrayLayoutUnknown};

  template<class T>
  T ReadAt(const void* base, size_t offset)
  {
    T value;
    // Copying the bytes keeps the read clear of the alignment and aliasing rules for T.
    memcpy(&value, static_cast<const char*>(base) + offset, sizeof(T));
    return value;
  }

  uintptr_t RawLength(MonoArray* array) { return ReadAt<uintptr_t>(array, kArrayLengthOffset); }

  // The runtime's bounds of one rank of a multi-rank array (32-bit words).
  struct ArrayBounds
  {
    uint32_t length;
    int32_t lowerBound;
  };

  // A vector of three and a 2x3 matrix made by the runtime must read back as
  // such: no bounds and 3, bounds (2 and 3 from 0) and 6.
  bool ProbeLayout()
  {
    MonoDomain* domain = mono_domain_get();
    MonoClass* int32Class = mono_get_int32_class();
    if (domain == nullptr || int32Class == nullptr)
      return false;
    MonoArray* vector = mono_array_new(domain, int32Class, 3);
    uintptr_t lengths[2] = {2, 3};
    MonoArray* matrix = mono_array_new_full(domain, mono_array_class_get(int32Class, 2), lengths, nullptr);
    // The null tests come first because the reads after them dereference both arrays. The stored
    // length covers all ranks together, so the matrix must give 2 * 3 = 6.
    if (vector == nullptr || matrix == nullptr || ReadAt<void*>(vector, kBoundsOffset) != nullptr || RawLength(vector) != 3 ||
        RawLength(matrix) != 6)
      return false;
    const void* bounds = ReadAt<const void*>(matrix, kBoundsOffset);
    if (bounds == nullptr)
      return false;
    const ArrayBounds rows = ReadAt<ArrayBounds>(bounds, 0);
    const ArrayBounds columns = ReadAt<ArrayBounds>(bounds, sizeof(ArrayBounds));
    return rows.length == 2 && rows.lowerBound == 0 && columns.length == 3 && columns.lowerBound == 0;
  }
}

bool ScriptArrayLayoutConfirmed()
{
  // Threads that arrive together may each run the probe and store a result. A refusal is as final
  // as a confirmation, so the first call has to come while the calling thread has a current
  // domain.
  const int8_t known = gArrayLayout.load(std::memory_order_acquire);
  if (known != kArrayLayoutUnknown)
    return known == kArrayLayoutConfirmed;
  const bool confirmed = ProbeLayout();
  if (!confirmed)
    ErrorString("The managed runtime's arrays do not have the layout the player reads; no array is read or filled.");
  gArrayLayout.store(confirmed ? kArrayLayoutConfirmed : kArrayLayoutRefused, std::memory_order_release);
  return confirmed;
}

uintptr_t GetScriptArrayLength(MonoArray* array)
{
  if (array == nullptr || !ScriptArrayLayoutConfirmed())
    return 0;
  return RawLength(array);
}

uintptr_t GetScriptArrayLengthOrZero(MonoArray* array)
{
  return GetScriptArrayLength(array);
}

void* GetScriptArrayElementAddress(MonoArray* array, size_t elementSize, uintptr_t index)
{
  // An empty array has no valid index, so even index 0 gives null. In a 2x3 array of 4-byte
  // elements, row 1, column 2 is index 1 * 3 + 2 = 5, at byte 32 + 20 = 52 with 8-byte pointers.
  if (index >= GetScriptArrayLength(array))
    return nullptr;
  return reinterpret_cast<char*>(array) + kElementsOffset + index * elementSize;
}

bool GetScriptArrayShape(MonoArray* array, MonoClass* elementClass, uint32_t rank, uintptr_t* lengths)
{
  if (array == nullptr || elementClass == nullptr || rank == 0 || !ScriptArrayLayoutConfirmed() ||
      mono_object_get_class(reinterpret_cast<MonoObject*>(array)) != mono_array_class_get(elementClass, rank))
    return false;
  const void* bounds = ReadAt<const void*>(array, kBoundsOffset);
  if (bounds == nullptr)
  {
    // A vector: one rank from zero.
    lengths[0] = RawLength(array);
    return rank == 1;
  }
  for (uint32_t i = 0; i < rank; ++i)
  {
    const ArrayBounds rankBounds = ReadAt<ArrayBounds>(bounds, i * sizeof(ArrayBounds));
    // Lengths of earlier ranks are already written here, so the caller may use them only after a
    // true result.
    if (rankBounds.lowerBound != 0)
      return false;
    lengths[i] = rankBounds.length;
  }
  return true;
}

bool SetScriptArrayElement(MonoArray* array, uintptr_t index, MonoObject* value)
{
  void* slot = GetScriptArrayElementAddress(array, sizeof(MonoObject*), index);
  if (slot == nullptr)
    return false;
  mono_gc_wbarrier_set_arrayref(array, slot, value);
  return true;
}

MonoObject* GetScriptArrayElement(MonoArray* array, uintptr_t index)
{
  // Null stands both for a stored null and for an index out of range; a caller that must tell them
  // apart checks the length first.
  void* slot = GetScriptArrayElementAddress(array, sizeof(MonoObject*), index);
  return slot != nullptr ? ReadAt<MonoObject*>(slot, 0) : nullptr;
}

MonoArray* CreateScriptArray(MonoClass* elementClass, uintptr_t length)
{
  if (elementClass == nullptr)
    return nullptr;
  return mono_array_new(mono_domain_get(), elementClass, length);
}

MonoArray* CreateScriptArray2D(uintptr_t length0, uintptr_t length1, MonoClass* elementClass)
{
  if (elementClass == nullptr)
    return nullptr;
  uintptr_t lengths[2] = {length0, length1};
  return mono_array_new_full(mono_domain_get(), mono_array_class_get(elementClass, 2), lengths, nullptr);
}

MonoArray* CreateScriptArray3D(uintptr_t length0, uintptr_t length1, uintptr_t length2, MonoClass* elementClass)
{
  if (elementClass == nullptr)
    return nullptr;
  uintptr_t lengths[3] = {length0, length1, length2};
  return mono_array_new_full(mono_domain_get(), mono_array_class_get(elementClass, 3), lengths, nullptr);
}

MonoArray* StringVectorToScriptArray(const std::vector<LabeledString>& strings)
{
  // Without this test the runtime would still make the array, but each store would be refused and
  // the caller would get nothing but null elements.
  if (!ScriptArrayLayoutConfirmed())
    return nullptr;
  MonoArray* array = CreateScriptArray(mono_get_string_class(), strings.size());
  for (size_t i = 0; array != nullptr && i < strings.size(); ++i)
    SetScriptArrayElement(array, i, reinterpret_cast<MonoObject*>(NewMonoStringOrEmpty(strings[i].c_str())));
  return array;
}
