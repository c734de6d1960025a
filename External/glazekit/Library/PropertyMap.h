#pragma once
// PropertyMap: the map of a property sheet from property id to value. Values
// never move once added (texture environments and their records point at
// vectors of the same sheet), and sheets never remove single values, so the
// values live in a deque in order of addition. Lookups go through an
// open-addressing hash of the ids (Fibonacci hashing, linear probing, at most
// half full): most ids are a dense counter, which that hash spreads evenly,
// so a lookup is one multiply and usually one compare. A sorted array of ids
// serves iteration in id order.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>
#include "Runtime/Utilities/dynamic_array.h"

namespace GlazeKit
{
template<class T>
class PropertyMap
{
public:
  PropertyMap() = default;
  PropertyMap(const PropertyMap& other)
  {
    other.ForEach([this](int32_t id, const T& value) { GetOrAdd(id, value); });
  }
  PropertyMap& operator=(const PropertyMap&) = delete;

  size_t size() const { return m_Ids.size(); }
  bool empty() const { return m_Ids.empty(); }

  T* Find(int32_t id) const
  {
    if (id == kEmptySlot)
      return m_UnsetIdValue;
    if (m_SlotIds.empty())
      return nullptr;
    const size_t mask = m_SlotIds.size() - 1;
    for (size_t slot = Hash(id); ; slot = (slot + 1) & mask)
    {
      const int32_t key = m_SlotIds[slot];
      if (key == id)
        return m_SlotValues[slot];
      if (key == kEmptySlot)
        return nullptr;
    }
  }

  // The value of id, made from args when id is new; inserted tells which.
  template<class... Args>
  T& GetOrAdd(int32_t id, Args&&... args) { return GetOrAddReporting(id, nullptr, std::forward<Args>(args)...); }
  template<class... Args>
  T& GetOrAddReporting(int32_t id, bool* inserted, Args&&... args)
  {
    T* existing = Find(id);
    if (inserted != nullptr)
      *inserted = existing == nullptr;
    if (existing != nullptr)
      return *existing;
    T* value = &m_Storage.emplace_back(std::forward<Args>(args)...);
    size_t at = size_t(std::lower_bound(m_Ids.begin(), m_Ids.end(), id) - m_Ids.begin());
    m_Ids.insert(m_Ids.begin() + at, id);
    m_Values.insert(m_Values.begin() + at, value);
    // -1 marks empty slots; a value stored under it is kept aside.
    if (id == kEmptySlot)
      m_UnsetIdValue = value;
    else if (m_Ids.size() * 2 > m_SlotIds.size())
      Rehash(m_SlotIds.empty() ? 16 : m_SlotIds.size() * 2);
    else
      Place(id, value);
    return *value;
  }

  // f(id, value) for every entry in ascending id order.
  template<class F>
  void ForEach(F&& f) const
  {
    for (size_t i = 0; i < m_Ids.size(); ++i)
      f(m_Ids[i], *m_Values[i]);
  }

private:
  static constexpr int32_t kEmptySlot = -1;

  size_t Hash(int32_t id) const { return size_t((uint32_t(id) * 2654435769u) >> m_Shift); }

  void Place(int32_t id, T* value)
  {
    const size_t mask = m_SlotIds.size() - 1;
    size_t slot = Hash(id);
    while (m_SlotIds[slot] != kEmptySlot)
      slot = (slot + 1) & mask;
    m_SlotIds[slot] = id;
    m_SlotValues[slot] = value;
  }

  void Rehash(size_t capacity)
  {
    m_Shift = 32;
    for (size_t c = capacity; c > 1; c >>= 1)
      --m_Shift;
    m_SlotIds.clear();
    m_SlotIds.resize_initialized(capacity, kEmptySlot);
    m_SlotValues.clear();
    m_SlotValues.resize_initialized(capacity, nullptr);
    for (size_t i = 0; i < m_Ids.size(); ++i)
      if (m_Ids[i] != kEmptySlot)
        Place(m_Ids[i], m_Values[i]);
  }

  std::deque<T> m_Storage;
  dynamic_array<int32_t> m_Ids = dynamic_array<int32_t>(kMemRenderer);
  dynamic_array<T*> m_Values = dynamic_array<T*>(kMemRenderer);
  dynamic_array<int32_t> m_SlotIds = dynamic_array<int32_t>(kMemRenderer);
  dynamic_array<T*> m_SlotValues = dynamic_array<T*>(kMemRenderer);
  uint32_t m_Shift = 32;
  T* m_UnsetIdValue = nullptr;
};
}
