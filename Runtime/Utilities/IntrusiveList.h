#pragma once
// IntrusiveList: a circular doubly linked list whose nodes live inside the
// objects they list, so linking and unlinking never allocate. The root is a
// sentinel: an empty list's root points to itself both ways; a node in no
// list has both links null. Each ListNode carries a pointer to its owner.

#include <cstddef>
#include <iterator>

class ListElement
{
public:
  ListElement() : m_Prev(nullptr), m_Next(nullptr) {}
  // A node destroyed while linked would leave its neighbours dangling.
  ~ListElement() { RemoveFromList(); }
  ListElement(const ListElement&) = delete;
  ListElement& operator=(const ListElement&) = delete;

  bool IsInList() const { return m_Prev != nullptr; }
  // Joins the neighbours and clears both links; nothing when not linked.
  void RemoveFromList();
  // Unlinks from any list, then links before pos. Nothing when pos is this node.
  void InsertInList(ListElement* pos);

  ListElement* GetPrev() const { return m_Prev; }
  ListElement* GetNext() const { return m_Next; }

private:
  friend class IntrusiveListBase;
  ListElement* m_Prev;
  ListElement* m_Next;
};

template<class T>
class ListNode : public ListElement
{
public:
  explicit ListNode(T* data = nullptr) : m_Data(data) {}
  T* GetData() const { return m_Data; }
  void SetData(T* data) { m_Data = data; }
  T& operator*() const { return *m_Data; }
  T* operator->() const { return m_Data; }

private:
  T* m_Data;
};

// The untyped list operations over ListElement.
class IntrusiveListBase
{
public:
  IntrusiveListBase() { m_Root.m_Prev = m_Root.m_Next = &m_Root; }
  ~IntrusiveListBase();
  IntrusiveListBase(const IntrusiveListBase&) = delete;
  IntrusiveListBase& operator=(const IntrusiveListBase&) = delete;

  bool empty() const { return m_Root.m_Next == &m_Root; }
  size_t size() const;
  // Clears the links of every node and empties the list; the nodes stay with their owners.
  void clear();
  // Moves every node of other, in order, to the end of this list.
  void append(IntrusiveListBase& other);
  void swap(IntrusiveListBase& other);

protected:
  ListElement* root() { return &m_Root; }
  const ListElement* root() const { return &m_Root; }
  static ListElement* Insert(ListElement* pos, ListElement* node)
  {
    node->InsertInList(pos);
    return node;
  }

private:
  ListElement m_Root;
};

template<class T>
class IntrusiveList : public IntrusiveListBase
{
public:
  typedef ListNode<T> value_type;

  template<class Node, class Element>
  class iterator_base
  {
  public:
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef Node value_type;
    typedef ptrdiff_t difference_type;
    typedef Node* pointer;
    typedef Node& reference;

    iterator_base() : m_Element(nullptr) {}
    explicit iterator_base(Element* e) : m_Element(e) {}
    Node& operator*() const { return *static_cast<Node*>(m_Element); }
    Node* operator->() const { return static_cast<Node*>(m_Element); }
    iterator_base& operator++() { m_Element = m_Element->GetNext(); return *this; }
    iterator_base operator++(int) { iterator_base old = *this; ++*this; return old; }
    iterator_base& operator--() { m_Element = m_Element->GetPrev(); return *this; }
    iterator_base operator--(int) { iterator_base old = *this; --*this; return old; }
    bool operator==(const iterator_base& other) const { return m_Element == other.m_Element; }
    Element* element() const { return m_Element; }

  private:
    Element* m_Element;
  };
  typedef iterator_base<ListNode<T>, ListElement> iterator;
  typedef iterator_base<const ListNode<T>, const ListElement> const_iterator;

  iterator begin() { return iterator(root()->GetNext()); }
  iterator end() { return iterator(root()); }
  const_iterator begin() const { return const_iterator(root()->GetNext()); }
  const_iterator end() const { return const_iterator(root()); }

  ListNode<T>& front() { return *begin(); }
  ListNode<T>& back() { return *--end(); }

  // Unlinks node from any list it is in, then links it before position.
  iterator insert(iterator position, ListNode<T>& node) { return iterator(Insert(position.element(), &node)); }
  void push_front(ListNode<T>& node) { Insert(root()->GetNext(), &node); }
  void push_back(ListNode<T>& node) { Insert(root(), &node); }
  // Unlinks the node at position; returns the node after it.
  iterator erase(iterator position)
  {
    ListElement* next = position.element()->GetNext();
    position.element()->RemoveFromList();
    return iterator(next);
  }

  void append(IntrusiveList& other) { IntrusiveListBase::append(other); }
  void swap(IntrusiveList& other) { IntrusiveListBase::swap(other); }
};
