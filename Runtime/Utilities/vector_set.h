/*
 * Keeps elements in key order inside one vector; sets and maps share this core and differ in how a
 * key is read out of an element. Insert, find, erase by key and map indexing start from the same
 * binary search, so they are right only while the order holds. push_unsorted suspends that order,
 * and sort() has to run before the next lookup, insert or erase by key. Inserting or erasing can
 * move elements, so iterators and references should not be kept across either.
 */
#pragma once
// vector_set and vector_map: sorted sets and maps kept in one contiguous,
// labelled vector. Lookups are binary searches; inserts shift the tail. They
// suit the engine's small, read-mostly tables better than node-based trees.

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>
#include "Runtime/Utilities/STLAllocator.h"

namespace vector_container_detail
{
// Shared core: a vector kept sorted by KeyOf(element) under Compare, no duplicate keys.
template<class Value, class Key, class KeyOf, class Compare>
class sorted_vector
{
public:
  typedef std::vector<Value, STLAllocator<Value>> container_type;
  typedef typename container_type::iterator iterator;
  typedef typename container_type::const_iterator const_iterator;
  typedef Value value_type;
  typedef Key key_type;
  typedef size_t size_type;

  sorted_vector() : m_Data(STLAllocator<Value>(kMemSTL)) {}
  explicit sorted_vector(MemLabelId label) : m_Data(STLAllocator<Value>(label)) {}

  // Values may be changed in place through a mutable iterator, but changing a key this way breaks
  // the order the searches rely on.
  iterator begin() { return m_Data.begin(); }
  iterator end() { return m_Data.end(); }
  const_iterator begin() const { return m_Data.begin(); }
  const_iterator end() const { return m_Data.end(); }
  size_t size() const { return m_Data.size(); }
  bool empty() const { return m_Data.empty(); }
  void clear() { m_Data.clear(); }
  void reserve(size_t n) { m_Data.reserve(n); }

  // First element whose key is not less than the given one, or end(). With keys 2, 5, 9: asking
  // for 5 gives 5, 6 gives 9, 10 gives end().
  iterator lower_bound(const Key& key)
  {
    return std::lower_bound(m_Data.begin(), m_Data.end(), key, [this](const Value& v, const Key& k) { return m_Less(KeyOf()(v), k); });
  }
  const_iterator lower_bound(const Key& key) const
  {
    return std::lower_bound(m_Data.begin(), m_Data.end(), key, [this](const Value& v, const Key& k) { return m_Less(KeyOf()(v), k); });
  }
  iterator upper_bound(const Key& key)
  {
    // std::upper_bound passes the key first, so the arguments are swapped against lower_bound.
    // With keys 2, 5, 9, asking for 5 gives 9.
    return std::upper_bound(m_Data.begin(), m_Data.end(), key, [this](const Key& k, const Value& v) { return m_Less(k, KeyOf()(v)); });
  }
  const_iterator upper_bound(const Key& key) const
  {
    return std::upper_bound(m_Data.begin(), m_Data.end(), key, [this](const Key& k, const Value& v) { return m_Less(k, KeyOf()(v)); });
  }
  iterator find(const Key& key)
  {
    iterator i = lower_bound(key);
    // lower_bound has ruled out a smaller key, so if the key is not less than the one found, the
    // two are equal under Compare.
    return i != end() && !m_Less(key, KeyOf()(*i)) ? i : end();
  }
  const_iterator find(const Key& key) const
  {
    const_iterator i = lower_bound(key);
    return i != end() && !m_Less(key, KeyOf()(*i)) ? i : end();
  }
  size_t count(const Key& key) const { return find(key) != end() ? 1 : 0; }
  bool contains(const Key& key) const { return find(key) != end(); }

  // Keeps the existing element when the key is already present.
  std::pair<iterator, bool> insert(const Value& value)
  {
    iterator i = lower_bound(KeyOf()(value));
    if (i != end() && !m_Less(KeyOf()(value), KeyOf()(*i)))
      return std::make_pair(i, false);
    // The position from the duplicate test is also the place that keeps the order, so no second
    // search is needed.
    return std::make_pair(m_Data.insert(i, value), true);
  }
  iterator erase(const_iterator position) { return m_Data.erase(position); }
  size_t erase(const Key& key)
  {
    iterator i = find(key);
    if (i == end())
      return 0;
    m_Data.erase(i);
    return 1;
  }

  // Bulk building: append unsorted, then sort once. A later duplicate key is dropped.
  void push_unsorted(const Value& value) { m_Data.push_back(value); }
  void sort()
  {
    auto less = [this](const Value& a, const Value& b) { return m_Less(KeyOf()(a), KeyOf()(b)); };
    // Stability decides which duplicate survives: the one appended first stays in front, so (3,a),
    // (1,b), (3,c) ends as (1,b), (3,a).
    std::stable_sort(m_Data.begin(), m_Data.end(), less);
    // Works only after sorting: a is then not greater than b, so "not less" means equal keys.
    auto same = [this](const Value& a, const Value& b) { return !m_Less(KeyOf()(a), KeyOf()(b)); };
    m_Data.erase(std::unique(m_Data.begin(), m_Data.end(), same), m_Data.end());
  }

  const container_type& get_vector() const { return m_Data; }

protected:
  container_type m_Data;
  Compare m_Less;
};

struct identity_key
{
  template<class T>
  const T& operator()(const T& v) const { return v; }
};

struct first_key
{
  template<class P>
  const typename P::first_type& operator()(const P& v) const { return v.first; }
};
}

template<class T, class Compare = std::less<T>>
class vector_set : public vector_container_detail::sorted_vector<T, T, vector_container_detail::identity_key, Compare>
{
  typedef vector_container_detail::sorted_vector<T, T, vector_container_detail::identity_key, Compare> base;

public:
  using base::base;
};

template<class Key, class T, class Compare = std::less<Key>>
class vector_map : public vector_container_detail::sorted_vector<std::pair<Key, T>, Key, vector_container_detail::first_key, Compare>
{
  typedef vector_container_detail::sorted_vector<std::pair<Key, T>, Key, vector_container_detail::first_key, Compare> base;

public:
  typedef T mapped_type;
  using base::base;
  using base::insert;

  // Inserts a value-initialised element when the key is missing.
  T& operator[](const Key& key)
  {
    // The slot found is where a missing key belongs; inserting there may reallocate, so i is taken
    // again from the result.
    typename base::iterator i = this->lower_bound(key);
    if (i == this->end() || this->m_Less(key, i->first))
      i = this->m_Data.insert(i, std::pair<Key, T>(key, T()));
    return i->second;
  }
};
