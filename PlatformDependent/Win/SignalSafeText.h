#pragma once
// Text built inside a crash handler: appends into a buffer the caller owns
// (allocated before any crash), cuts what does not fit, never allocates and
// never takes a lock, and writes out with write(2). The date and time text of
// crash folders and reports is formatted here too, from a UTC offset taken
// before the crash (converting to local time is not safe inside a handler).

#include <cstddef>
#include <cstdint>
#include <string_view>

class SignalSafeText
{
public:
  SignalSafeText(char* buffer, size_t capacity);

  void Clear();
  SignalSafeText& Append(std::string_view text);
  SignalSafeText& AppendRepeated(char c, size_t count);
  // Lowercase, at least `digits` digits (zero-padded).
  SignalSafeText& AppendHex(uint64_t value, int32_t digits);
  // At least `width` characters, padded with spaces (left-aligned: after the
  // number), or with zeros when zeroPad is set.
  SignalSafeText& AppendDecimal(int64_t value, int32_t width = 0, bool leftAlign = false, bool zeroPad = false);

  const char* Data() const { return m_Buffer; }
  size_t Size() const { return m_Size; }
  std::string_view View() const { return std::string_view(m_Buffer, m_Size); }
  // The text with its terminating zero (always kept within the buffer).
  const char* CString() const { return m_Buffer; }
  // Writes everything, retrying short writes; false on an error.
  bool WriteTo(int32_t fd) const;

private:
  char* m_Buffer;
  size_t m_Capacity;
  size_t m_Size = 0;
};

// Writes all of the text, retrying short writes; false on an error.
bool WriteSignalSafe(int32_t fd, std::string_view text);

// Seconds since 1970 and the local offset from UTC in seconds at that time.
struct CrashTime
{
  int64_t seconds;
  int32_t utcOffset;
};

// The current time, with the offset read when this is first called outside a
// handler (the crash reporter's construction does so).
CrashTime GetCurrentCrashTime();

// "%d-%02d-%02d_%02d%02d%02d" of the local time, the seconds rounded down to
// even as the packed 16-bit file times of FAT store them.
void AppendCrashDateTime(SignalSafeText& text, const CrashTime& time);
