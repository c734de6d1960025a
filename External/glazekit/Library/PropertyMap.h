#pragma once
// PropertyMap: the map of a property sheet from property id to value. Values
// never move once added (texture environments and their records point at
// vectors of the same sheet), and sheets never remove single values, so the
// values live in a deque in order of addition while a separate sorted array
// of ids serves lookups: a binary search over contiguous 32-bit keys, which
// stays in a few cache lines for the sheet sizes shaders have.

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
    size_t at = LowerBound(id);
    return at < m_Ids.size() && m_Ids[at] == id ? m_Values[at] : nullptr;
  }

  // The value of id, made from args when id is new; inserted tells which.
  template<class... Args>
  T& GetOrAdd(int32_t id, Args&&... args) { return GetOrAddReporting(id, nullptr, std::forward<Args>(args)...); }
  template<class... Args>
  T& GetOrAddReporting(int32_t id, bool* inserted, Args&&... args)
  {
    size_t at = LowerBound(id);
    bool isNew = at == m_Ids.size() || m_Ids[at] != id;
    if (inserted != nullptr)
      *inserted = isNew;
    if (!isNew)
      return *m_Values[at];
    T* value = &m_Storage.emplace_back(std::forward<Args>(args)...);
    m_Ids.insert(m_Ids.begin() + at, id);
    m_Values.insert(m_Values.begin() + at, value);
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
  size_t LowerBound(int32_t id) const
  {
    // Branch-free halving: the comparison picks the half with a conditional move.
    const int32_t* base = m_Ids.data();
    size_t n = m_Ids.size();
    if (n == 0)
      return 0;
    while (n > 1)
    {
      size_t half = n / 2;
      base = base[half] < id ? base + half : base;
      n -= half;
    }
    return size_t(base - m_Ids.data()) + (*base < id ? 1 : 0);
  }

  std::deque<T> m_Storage;
  dynamic_array<int32_t> m_Ids = dynamic_array<int32_t>(kMemRenderer);
  dynamic_array<T*> m_Values = dynamic_array<T*>(kMemRenderer);
};
}
