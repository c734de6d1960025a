#pragma once
// PPtr<T>: a reference to an engine object held as its instance id and
// resolved on every use (found in the table, else read from its file). Ids
// survive the object being unloaded and read again, which pointers would not.
//
// A typed dereference checks the object's class through the registry: a
// reference read from a file may name an object of another class, and that
// yields null rather than a wrongly typed pointer.

#include <cstdint>
#include <type_traits>
#include "Runtime/BaseClasses/BaseObject.h"

// The object with this id, found or loaded; null for 0 or when none.
inline Object* FindOrLoadObject(int32_t instanceID)
{
  if (instanceID == 0)
    return nullptr;
  if (Object* object = FindObjectById(instanceID))
    return object;
  return LoadObjectById(instanceID);
}

// Found or loaded object as T (a pointer type), or null when there is none or
// it is not of that class.
template<class T>
inline T dynamic_instanceID_cast(int32_t instanceID)
{
  static_assert(std::is_pointer_v<T>, "dynamic_instanceID_cast<X*>");
  typedef std::remove_cv_t<std::remove_pointer_t<T>> Target;
  Object* object = FindOrLoadObject(instanceID);
  if (object == nullptr || (Target::kClassID != Object::kClassID && !object->IsDerivedFrom(Target::kClassID)))
    return nullptr;
  return static_cast<T>(object);
}

template<class T>
class PPtr
{
public:
  PPtr() : m_InstanceID(0) {}
  PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}
  static PPtr FromInstanceID(int32_t instanceID)
  {
    PPtr p;
    p.m_InstanceID = instanceID;
    return p;
  }
  template<class U>
  PPtr(const PPtr<U>& other) : m_InstanceID(other.GetInstanceID())
  {
    static_assert(std::is_base_of_v<T, U>, "only a reference to a derived class converts implicitly");
  }

  int32_t GetInstanceID() const { return m_InstanceID; }
  void SetInstanceID(int32_t instanceID) { m_InstanceID = instanceID; }
  bool IsNull() const { return m_InstanceID == 0; }

  // Null for id 0, else found or loaded, then checked against T.
  T* Dereference() const
  {
    if (m_InstanceID == 0)
      return nullptr;
    return Checked(FindOrLoad());
  }
  // The same without the test for 0 (the caller knows the id is set).
  T* DereferenceNoNullCheck() const { return Checked(FindOrLoad()); }

  operator T*() const { return Dereference(); }
  T* operator->() const { return Dereference(); }
  T& operator*() const { return *Dereference(); }

  friend bool operator==(const PPtr& a, const PPtr& b) { return a.m_InstanceID == b.m_InstanceID; }
  friend bool operator!=(const PPtr& a, const PPtr& b) { return a.m_InstanceID != b.m_InstanceID; }
  friend bool operator<(const PPtr& a, const PPtr& b) { return a.m_InstanceID < b.m_InstanceID; }

private:
  Object* FindOrLoad() const
  {
    if (Object* object = FindObjectById(m_InstanceID))
      return object;
    return LoadObjectById(m_InstanceID);
  }
  static T* Checked(Object* object)
  {
    if (object == nullptr || (T::kClassID != Object::kClassID && !object->IsDerivedFrom(T::kClassID)))
      return nullptr;
    return static_cast<T*>(object);
  }

  int32_t m_InstanceID;
};
