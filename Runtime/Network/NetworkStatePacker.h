#pragma once
// NetworkStatePacker: the one reader and writer of view state, RPC
// parameters and the scripts' bit-stream calls. One Serialize call works both
// ways: writing puts the caller's value into the stream, reading takes it
// from the stream into the caller's variable.
//
// With delta (a new-state buffer given) every value is compared with the
// previous state and preceded by one change bit, and the values of this pass
// are appended to the new-state buffer for the next comparison. The state
// buffer holds the values one after another in native byte order: bool and
// char 1 byte, short 2, int and float 4, vectors 3 floats, quaternions 4
// (x, y, z, w), view ids 12 (prefix, id, type), strings an int32 length and
// the bytes. Reading the previous state past its end gives zero.
//
// Reading takes what a peer sent: every stream read is checked and a failed
// read leaves the caller's variable as it was and clears IsOk, so a caller
// that reads into temporaries can refuse the whole state. Strings decode
// through the string compressor, which bounds them at 4096 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BitStream;
struct NetworkViewID;
struct Quaternionf;
struct Vector3f;

class NetworkStatePacker
{
public:
  // With delta: the previous state (may be null with size 0) and the buffer
  // this pass appends to.
  NetworkStatePacker(BitStream& stream, std::vector<uint8_t>* newState, const uint8_t* previousState,
                     int32_t previousSize, bool reading);
  // Without delta.
  NetworkStatePacker(BitStream& stream, bool reading);

  bool IsReading() const { return m_Reading; }
  bool IsWriting() const { return !m_Reading; }
  bool HasDelta() const { return m_NewState != nullptr; }
  // Set when a write put a changed value (with delta) or any value into the stream.
  bool HasChanged() const { return (m_Changed & 1) != 0; }
  // All reads so far succeeded (string decodes are not counted).
  bool IsOk() const { return m_Ok; }
  BitStream& GetStream() { return m_Stream; }

  void Serialize(bool& value);
  void Serialize(char& value);
  void Serialize(int16_t& value);
  void Serialize(int32_t& value);
  // A float counts as unchanged while |value - previous| < maxDelta; a
  // maxDelta of 0 or less makes every value count as changed.
  void Serialize(float& value, float maxDelta);
  void Serialize(Vector3f& value, float maxDelta);
  void Serialize(Quaternionf& value, float maxDelta);
  void Serialize(NetworkViewID& value);
  void Serialize(std::string& value);
  // Raw bytes, the length known to both sides. They are never compared with
  // the previous state: with delta they are sent in full and not stored.
  void Serialize(uint8_t* bytes, size_t length);

private:
  template<class T> T TakePrevious();
  template<class T> void Append(const T& value);
  template<class T> void SerializeValue(T& value);
  template<class T, class Equal> void SerializeDelta(T& value, Equal equal);
  std::string TakePreviousString();
  void AppendString(const std::string& value);
  void Read(bool result) { m_Ok = m_Ok && result; }

  BitStream& m_Stream;
  int32_t m_PreviousPosition = 0;
  const uint8_t* m_PreviousState = nullptr;
  int32_t m_PreviousSize = 0;
  std::vector<uint8_t>* m_NewState = nullptr;
  int32_t m_NewPosition = 0;
  uint8_t m_Changed = 0;
  bool m_Reading;
  bool m_Ok = true;
};
