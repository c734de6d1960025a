/*
 * Moves values between a BitStream and the caller's variables, in the direction fixed at
 * construction. When a new-state buffer is given, the typed Serialize overloads take the old value
 * from the previous state, transfer what differs and append the result to the new state, so the
 * buffer of one pass can serve as the previous state of the next. Neither state holds tags or
 * offsets: both are walked by position alone, so the calls must come in the same order with the
 * same types on each pass and on both sides.
 */
#include "Runtime/Network/NetworkStatePacker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"

namespace
{
  // A view id in the state buffer: prefix, id and type as three int32.
  struct StoredViewID
  {
    uint32_t words[3];
  };
  // TakePrevious and Append copy the struct as raw bytes, so padding would shift whatever is
  // stored after a view id.
  static_assert(sizeof(StoredViewID) == 12);

  StoredViewID Store(const NetworkViewID& id) { return StoredViewID{{id.levelPrefix, id.id, id.type}}; }
  NetworkViewID Load(const StoredViewID& stored)
  {
    return NetworkViewID{stored.words[0], stored.words[1], stored.words[2]};
  }

  // The text the string compressor carries: up to the first NUL, at most
  // its limit. The state buffer keeps the same, so both sides compare alike.
  std::string Sendable(const std::string& value)
  {
    // strlen on c_str() stops at an embedded NUL where size() would not: a five-character "ab",
    // NUL, "cd" is cut to "ab".
    return value.substr(0, std::min(std::strlen(value.c_str()), StringCompressor::kMaxCharacters));
  }

  void WriteViewID(BitStream& stream, const NetworkViewID& id)
  {
    // Views refuse ids the wire cannot carry; a script may still hand one
    // over, and it goes out unassigned rather than leaving the stream short.
    if (!id.Write(stream))
      NetworkViewID::GetUnassignedViewID().Write(stream);
  }
}

// A null previous state forces the size to 0 whatever was passed, so the bounds checks fail before
// the pointer is used.
NetworkStatePacker::NetworkStatePacker(BitStream& stream, std::vector<uint8_t>* newState,
                                       const uint8_t* previousState, int32_t previousSize, bool reading)
  : m_Stream(stream), m_PreviousState(previousState), m_PreviousSize(previousState != nullptr && previousSize > 0 ? previousSize : 0),
    m_NewState(newState), m_Reading(reading)
{
}

NetworkStatePacker::NetworkStatePacker(BitStream& stream, bool reading) : m_Stream(stream), m_Reading(reading) {}

template<class T>
T NetworkStatePacker::TakePrevious()
{
  T value{};
  // The sum is done in 64 bits so that a position near the int32 limit cannot wrap and pass the
  // check.
  if (m_PreviousPosition >= 0 && int64_t(m_PreviousPosition) + int64_t(sizeof(T)) <= m_PreviousSize)
    std::memcpy(&value, m_PreviousState + m_PreviousPosition, sizeof(T));
  // The position moves on even when nothing was copied. With 8 bytes of state, an int32 at
  // position 6 gives zero and leaves the position at 10, so later values also read as zero instead
  // of picking up the leftover bytes.
  m_PreviousPosition += int32_t(sizeof(T));
  return value;
}

template<class T>
void NetworkStatePacker::Append(const T& value)
{
  const size_t at = m_NewState->size();
  m_NewState->resize(at + sizeof(T));
  // Values are packed without alignment (an int32 after a char starts at offset 1), hence memcpy
  // rather than a typed store.
  std::memcpy(m_NewState->data() + at, &value, sizeof(T));
  m_NewPosition += int32_t(sizeof(T));
}

std::string NetworkStatePacker::TakePreviousString()
{
  const int32_t length = TakePrevious<int32_t>();
  std::string value;
  // A length that is negative or runs past the end of the state yields an empty string, and the
  // position then stays just behind the length field.
  if (length > 0 && m_PreviousPosition >= 0 && int64_t(m_PreviousPosition) + length <= m_PreviousSize)
  {
    value.assign(reinterpret_cast<const char*>(m_PreviousState + m_PreviousPosition), size_t(length));
    m_PreviousPosition += length;
  }
  return value;
}

void NetworkStatePacker::AppendString(const std::string& value)
{
  Append(static_cast<int32_t>(value.size()));
  m_NewState->insert(m_NewState->end(), value.begin(), value.end());
  m_NewPosition += int32_t(value.size());
}

template<class T>
void NetworkStatePacker::SerializeValue(T& value)
{
  if (m_Reading)
    Read(m_Stream.Read(value));
  else
  {
    m_Stream.Write(value);
    m_Changed |= 1;
  }
}

// Handles both directions for types with a change bit. Whichever path is taken, exactly one T is
// consumed from the previous state and one appended to the new one, which keeps the two in step.
template<class T, class Equal>
void NetworkStatePacker::SerializeDelta(T& value, Equal equal)
{
  const T old = TakePrevious<T>();
  if (m_Reading)
  {
    bool changed = false;
    if (m_Stream.Read(changed))
    {
      if (!changed)
        value = old;
      else
        Read(m_Stream.Read(value));
    }
    else
      Read(false);
    // Runs after a failed read too, storing whatever the caller's variable holds, so the offsets
    // of the following values do not shift.
    Append(value);
    return;
  }
  if (equal(value, old))
  {
    m_Stream.Write(false);
    // The old value is stored, not the current one, so small drifts add up against what was last
    // sent. With maxDelta 0.1 and 1.0 sent, 1.06 is skipped and 1.0 kept; a later 1.12 differs by
    // 0.12 and goes out.
    Append(old);
    return;
  }
  m_Stream.Write(true);
  m_Stream.Write(value);
  Append(value);
  m_Changed |= 1;
}

void NetworkStatePacker::Serialize(bool& value)
{
  if (!HasDelta())
    return SerializeValue(value);
  // A bool costs its one bit either way: a change bit would only add one.
  const bool old = TakePrevious<uint8_t>() != 0;
  if (m_Reading)
    Read(m_Stream.Read(value));
  else
  {
    m_Stream.Write(value);
    if (value != old)
      m_Changed |= 1;
  }
  Append(static_cast<uint8_t>(value ? 1 : 0));
}

void NetworkStatePacker::Serialize(char& value)
{
  if (!HasDelta())
    return SerializeValue(value);
  SerializeDelta(value, [](char a, char b) { return a == b; });
}

void NetworkStatePacker::Serialize(int16_t& value)
{
  if (!HasDelta())
    return SerializeValue(value);
  SerializeDelta(value, [](int16_t a, int16_t b) { return a == b; });
}

void NetworkStatePacker::Serialize(int32_t& value)
{
  if (!HasDelta())
    return SerializeValue(value);
  SerializeDelta(value, [](int32_t a, int32_t b) { return a == b; });
}

void NetworkStatePacker::Serialize(float& value, float maxDelta)
{
  if (!HasDelta())
    return SerializeValue(value);
  // Strictly less: a drift that reaches maxDelta is sent. NaN never compares
  // less, so it is always sent.
  SerializeDelta(value, [maxDelta](float a, float b) { return std::fabs(a - b) < maxDelta; });
}

void NetworkStatePacker::Serialize(Vector3f& value, float maxDelta)
{
  // Each component is compared and sent on its own: with delta an unchanged vector costs three
  // change bits, and a move along x alone sends only x in full.
  Serialize(value.x, maxDelta);
  Serialize(value.y, maxDelta);
  Serialize(value.z, maxDelta);
}

void NetworkStatePacker::Serialize(Quaternionf& value, float maxDelta)
{
  Serialize(value.x, maxDelta);
  Serialize(value.y, maxDelta);
  Serialize(value.z, maxDelta);
  Serialize(value.w, maxDelta);
}

void NetworkStatePacker::Serialize(NetworkViewID& value)
{
  if (!HasDelta())
  {
    if (m_Reading)
    {
      // Read into a temporary, so an id that fails halfway does not overwrite the caller's.
      NetworkViewID read;
      const bool ok = read.Read(m_Stream);
      if (ok)
        value = read;
      Read(ok);
    }
    else
    {
      WriteViewID(m_Stream, value);
      m_Changed |= 1;
    }
    return;
  }
  const NetworkViewID old = Load(TakePrevious<StoredViewID>());
  if (m_Reading)
  {
    bool changed = false;
    if (!m_Stream.Read(changed))
      Read(false);
    else if (!changed)
      value = old;
    else
    {
      NetworkViewID read;
      const bool ok = read.Read(m_Stream);
      if (ok)
        value = read;
      Read(ok);
    }
  }
  else if (value == old)
    m_Stream.Write(false);
  else
  {
    m_Stream.Write(true);
    WriteViewID(m_Stream, value);
    m_Changed |= 1;
  }
  Append(Store(value));
}

void NetworkStatePacker::Serialize(std::string& value)
{
  if (!HasDelta())
  {
    if (m_Reading)
    {
      std::string decoded;
      // There is no old text to fall back on here, so a failed decode gives an empty string.
      value = StringCompressor::DecodeString(decoded, m_Stream) ? decoded : std::string();
    }
    else
    {
      StringCompressor::EncodeString(value.c_str(), m_Stream);
      m_Changed |= 1;
    }
    return;
  }
  const std::string old = TakePreviousString();
  if (m_Reading)
  {
    bool changed = false;
    std::string decoded;
    // A lost change bit, an unchanged string and a failed decode all end with the old text, which
    // is then stored again below.
    if (m_Stream.Read(changed) && changed && StringCompressor::DecodeString(decoded, m_Stream))
      value = decoded;
    else
      value = old;
  }
  else
  {
    // Comparing the cut text matters: a string longer than the limit would otherwise differ from
    // its stored form on each pass and be sent again every time.
    const std::string sent = Sendable(value);
    m_Stream.Write(sent != old);
    if (sent != old)
    {
      StringCompressor::EncodeString(sent.c_str(), m_Stream);
      m_Changed |= 1;
    }
    AppendString(sent);
    return;
  }
  AppendString(value);
}

void NetworkStatePacker::Serialize(uint8_t* bytes, size_t length)
{
  if (m_Reading)
    Read(m_Stream.Read(bytes, length));
  else
  {
    m_Stream.Write(bytes, length);
    m_Changed |= 1;
  }
}
