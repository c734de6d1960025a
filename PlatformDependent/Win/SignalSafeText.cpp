/*
 * Builds text in a fixed buffer with no heap use, writes it to a descriptor and formats the crash
 * date. The hex, decimal and repeat formatters all end in the string Append, the one place that
 * adds characters, so cutting and termination are handled there alone. GetCurrentCrashTime has to
 * run once in ordinary code first, because that first call does the local time conversion and
 * later ones reuse its offset.
 */
#include "PlatformDependent/Win/SignalSafeText.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <unistd.h>

SignalSafeText::SignalSafeText(char* buffer, size_t capacity) : m_Buffer(buffer), m_Capacity(capacity)
{
  Clear();
}

void SignalSafeText::Clear()
{
  m_Size = 0;
  if (m_Capacity != 0)
    m_Buffer[0] = '\0';
}

SignalSafeText& SignalSafeText::Append(std::string_view text)
{
  if (m_Capacity == 0)
    return *this;
  for (char c : text)
  {
    // One byte stays reserved for the terminating zero: a capacity of 8 holds at most 7
    // characters.
    if (m_Size + 1 >= m_Capacity)
      break;
    m_Buffer[m_Size++] = c;
  }
  m_Buffer[m_Size] = '\0';
  return *this;
}

SignalSafeText& SignalSafeText::AppendRepeated(char c, size_t count)
{
  for (size_t i = 0; i < count; ++i)
    Append(std::string_view(&c, 1));
  return *this;
}

SignalSafeText& SignalSafeText::AppendHex(uint64_t value, int32_t digits)
{
  static const char kDigits[] = "0123456789abcdef";
  // A 64-bit value has at most 16 hex digits, collected lowest first and then emitted backwards.
  char reversed[16];
  int32_t count = 0;
  do
  {
    reversed[count++] = kDigits[value & 15];
    value >>= 4;
  } while (value != 0);
  for (int32_t i = count; i < digits; ++i)
    Append("0");
  while (count > 0)
    Append(std::string_view(&reversed[--count], 1));
  return *this;
}

SignalSafeText& SignalSafeText::AppendDecimal(int64_t value, int32_t width, bool leftAlign, bool zeroPad)
{
  char digits[24];
  int32_t count = 0;
  const bool negative = value < 0;
  // Through unsigned so that the most negative value has a magnitude.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do
  {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int32_t length = count + (negative ? 1 : 0);
  // For -42 in width 5 the padding is 2, giving "  -42", "-0042" with zeroPad or "-42  "
  // left-aligned. Left alignment wins over zeroPad, since zeros after the number would change it.
  const size_t padding = width > length ? static_cast<size_t>(width - length) : 0;
  if (!leftAlign && !zeroPad)
    AppendRepeated(' ', padding);
  if (negative)
    Append("-");
  if (!leftAlign && zeroPad)
    AppendRepeated('0', padding);
  while (count > 0)
    Append(std::string_view(&digits[--count], 1));
  if (leftAlign)
    AppendRepeated(' ', padding);
  return *this;
}

bool SignalSafeText::WriteTo(int32_t fd) const
{
  return WriteSignalSafe(fd, View());
}

bool WriteSignalSafe(int32_t fd, std::string_view text)
{
  size_t written = 0;
  while (written < text.size())
  {
    ssize_t result = write(fd, text.data() + written, text.size() - written);
    if (result < 0 && errno == EINTR)
      continue;
    // A result of zero counts as failure too, otherwise the loop could spin without progress.
    if (result <= 0)
      return false;
    written += static_cast<size_t>(result);
  }
  return true;
}

namespace
{
std::atomic<int32_t> gUtcOffset{0};
std::atomic<bool> gUtcOffsetKnown{false};

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t& year, int32_t& month, int32_t& day)
{
  days += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down: -1 gives era
  // -1, not 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March, which puts the leap day last. Day 0 reaches here as dayOfYear 306, so
  // monthIndex is 10, and the result is 1 January 1970.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int32_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int32_t>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}
}

CrashTime GetCurrentCrashTime()
{
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!gUtcOffsetKnown.load())
  {
    time_t seconds = now.tv_sec;
    tm local{};
    if (localtime_r(&seconds, &local) != nullptr)
      gUtcOffset.store(static_cast<int32_t>(local.tm_gmtoff));
    // Set even when the conversion failed, so a later call inside a handler never reaches
    // localtime_r; the offset then stays 0.
    gUtcOffsetKnown.store(true);
  }
  return CrashTime{static_cast<int64_t>(now.tv_sec), gUtcOffset.load()};
}

void AppendCrashDateTime(SignalSafeText& text, const CrashTime& time)
{
  const int64_t local = time.seconds + time.utcOffset;
  int64_t days = local / 86400;
  int64_t secondOfDay = local % 86400;
  // One second before 1970 gives remainder -1, which becomes second 86399 of day -1.
  if (secondOfDay < 0)
  {
    secondOfDay += 86400;
    --days;
  }
  int64_t year;
  int32_t month, day;
  CivilFromDays(days, year, month, day);
  text.AppendDecimal(year).Append("-").AppendDecimal(month, 2, false, true).Append("-").AppendDecimal(day, 2, false, true);
  text.Append("_").AppendDecimal(secondOfDay / 3600, 2, false, true).AppendDecimal(secondOfDay / 60 % 60, 2, false, true);
  text.AppendDecimal(secondOfDay % 60 / 2 * 2, 2, false, true);
}
