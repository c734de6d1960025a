/*
 * Implements linking, unlinking and whole-list moves for the circular list. Because the root is a
 * node like the others, no operation needs a special case for the first or last position.
 */
#include "Runtime/Utilities/IntrusiveList.h"
#include <initializer_list>
#include <utility>

void ListElement::RemoveFromList()
{
  if (!IsInList())
    return;
  m_Prev->m_Next = m_Next;
  m_Next->m_Prev = m_Prev;
  m_Prev = nullptr;
  m_Next = nullptr;
}

void ListElement::InsertInList(ListElement* pos)
{
  // Unlinking first would leave pos->m_Prev null, and the lines below dereference it. For the same
  // reason pos must be a linked node or a root.
  if (pos == this)
    return;
  RemoveFromList();
  m_Next = pos;
  m_Prev = pos->m_Prev;
  pos->m_Prev->m_Next = this;
  pos->m_Prev = this;
}

IntrusiveListBase::~IntrusiveListBase()
{
  clear();
  m_Root.m_Prev = nullptr;
  m_Root.m_Next = nullptr;
}

size_t IntrusiveListBase::size() const
{
  size_t count = 0;
  for (const ListElement* e = m_Root.m_Next; e != &m_Root; e = e->m_Next)
    ++count;
  return count;
}

void IntrusiveListBase::clear()
{
  ListElement* e = m_Root.m_Next;
  while (e != &m_Root)
  {
    // Read before the links are cleared, or the walk would lose its way.
    ListElement* next = e->m_Next;
    e->m_Prev = nullptr;
    e->m_Next = nullptr;
    e = next;
  }
  m_Root.m_Prev = m_Root.m_Next = &m_Root;
}

void IntrusiveListBase::append(IntrusiveListBase& other)
{
  if (&other == this || other.empty())
    return;
  // Only the two ends are relinked, so the cost does not grow with the length of other.
  ListElement* first = other.m_Root.m_Next;
  ListElement* last = other.m_Root.m_Prev;
  first->m_Prev = m_Root.m_Prev;
  m_Root.m_Prev->m_Next = first;
  last->m_Next = &m_Root;
  m_Root.m_Prev = last;
  other.m_Root.m_Prev = other.m_Root.m_Next = &other.m_Root;
}

void IntrusiveListBase::swap(IntrusiveListBase& other)
{
  if (&other == this)
    return;
  std::swap(m_Root.m_Prev, other.m_Root.m_Prev);
  std::swap(m_Root.m_Next, other.m_Root.m_Next);
  // Re-aim each end at its new root; an empty list's root points to itself.
  for (IntrusiveListBase* list : {this, &other})
  {
    ListElement* r = &list->m_Root;
    ListElement* oldRoot = list == this ? &other.m_Root : &m_Root;
    // A link to the old root means the list taken over was empty.
    if (r->m_Next == oldRoot)
      r->m_Prev = r->m_Next = r;
    else
    {
      r->m_Next->m_Prev = r;
      r->m_Prev->m_Next = r;
    }
  }
}
