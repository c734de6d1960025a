/*
 * Holds text as a pointer, a length and an ownership flag; copying and assigning both go through
 * CopyString, which releases the old units through Clear.
 */
#include "Runtime/GUI/UTF16String.h"

#include <climits>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"

UTF16String::UTF16String(const char16_t* text, int32_t length)
{
  if (text != nullptr && length > 0)
  {
    m_Text = text;
    m_Length = length;
  }
}

// A view longer than INT32_MAX units is cut to that length.
UTF16String::UTF16String(std::u16string_view text)
  : UTF16String(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)))
{
}

UTF16String::UTF16String(const UTF16String& other)
{
  CopyString(other.m_Text, other.m_Length);
}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
  if (this != &other)
    CopyString(other.m_Text, other.m_Length);
  return *this;
}

UTF16String::~UTF16String()
{
  Clear();
}

void UTF16String::CopyString(const char16_t* text, int32_t length)
{
  char16_t* copy = nullptr;
  if (text != nullptr && length > 0)
  {
    copy = static_cast<char16_t*>(BRIMO_MALLOC(kMemUTF16String, size_t(length) * sizeof(char16_t)));
    std::memcpy(copy, text, size_t(length) * sizeof(char16_t));
  }
  // Clearing only after the copy is made lets text point into this string's own buffer.
  Clear();
  m_Text = copy;
  m_Length = copy != nullptr ? length : 0;
  m_Owns = copy != nullptr;
}

void UTF16String::Clear()
{
  // Borrowed units are not freed, only those CopyString allocated.
  if (m_Owns)
    BRIMO_FREE(kMemUTF16String, const_cast<char16_t*>(m_Text));
  m_Text = nullptr;
  m_Length = 0;
  m_Owns = false;
}

bool UTF16String::operator==(const UTF16String& other) const
{
  // Two empty strings match without passing their null pointers to memcmp; ownership plays no
  // part.
  return m_Length == other.m_Length &&
         (m_Length == 0 || std::memcmp(m_Text, other.m_Text, size_t(m_Length) * sizeof(char16_t)) == 0);
}
