#pragma once
// LazyObjectRef: one pointer-sized word holding either the object's pointer
// or, while unresolved, its instance id with bit 0 set. Loading code stores
// the id; the first use resolves it and keeps the pointer, so later uses cost
// one bit test. Ids are always even, which leaves bit 0 free for the mark.
//
// The word 1 is "no object". A resolution that finds nothing leaves 0 and is
// not retried.

#include <cstdint>
#include "Runtime/BaseClasses/BaseObject.h"

class LazyObjectRef
{
public:
  LazyObjectRef() : m_Word(0) {}
  explicit LazyObjectRef(Object* object) : m_Word(reinterpret_cast<uintptr_t>(object)) {}

  static LazyObjectRef FromInstanceID(int32_t instanceID)
  {
    LazyObjectRef ref;
    ref.SetInstanceID(instanceID);
    return ref;
  }

  void SetObject(Object* object) { m_Word = reinterpret_cast<uintptr_t>(object); }
  // Id 0 stores the word 1, "no object".
  void SetInstanceID(int32_t instanceID)
  {
    m_Word = static_cast<uintptr_t>(static_cast<intptr_t>(instanceID)) | 1u;
  }

  bool IsResolved() const { return (m_Word & 1u) == 0; }
  uintptr_t GetWord() const { return m_Word; }

  // The id still waiting to be resolved; 0 once resolved.
  int32_t GetUnresolvedInstanceID() const
  {
    return IsResolved() ? 0 : static_cast<int32_t>(static_cast<intptr_t>(m_Word & ~uintptr_t(1)));
  }

  Object* Resolve()
  {
    if (IsResolved())
      return reinterpret_cast<Object*>(m_Word);
    Object* object = nullptr;
    const int32_t id = GetUnresolvedInstanceID();
    if (id != 0)
    {
      object = FindObjectById(id);
      if (object == nullptr)
        object = LoadObjectById(id);
    }
    m_Word = reinterpret_cast<uintptr_t>(object);
    return object;
  }

private:
  uintptr_t m_Word;
};
static_assert(sizeof(LazyObjectRef) == sizeof(void*), "a lazy reference is one pointer-sized word");
