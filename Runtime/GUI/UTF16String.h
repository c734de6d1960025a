#pragma once
// UTF16String: the text buffer the GUI keeps its texts in. A borrowed string
// views the code units of a managed string without copying them; a copy owns
// its units (under the label UTF16String) and frees them. Code units are
// taken as they are: a lone surrogate is one unit like any other.

#include <cstdint>
#include <string_view>

class UTF16String
{
public:
  UTF16String() = default;
  // Borrows length units at text (null and 0 for an empty text); a negative
  // length is empty.
  UTF16String(const char16_t* text, int32_t length);
  explicit UTF16String(std::u16string_view text);
  // Copies own their units whatever the source did.
  UTF16String(const UTF16String& other);
  UTF16String& operator=(const UTF16String& other);
  ~UTF16String();

  // Replaces the contents with an owned copy of text.
  void CopyString(const char16_t* text, int32_t length);
  void Clear();

  const char16_t* GetText() const { return m_Text; }
  int32_t GetLength() const { return m_Length; }
  bool OwnsText() const { return m_Owns; }
  std::u16string_view View() const { return {m_Text, size_t(m_Length)}; }
  char16_t operator[](int32_t i) const { return m_Text[i]; }

  bool operator==(const UTF16String& other) const;

private:
  const char16_t* m_Text = nullptr;
  int32_t m_Length = 0;
  bool m_Owns = false;
};
