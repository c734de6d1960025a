/*
 * Moves byte vectors to and from disk and packs query pairs into fixed-size records in host byte
 * order, which decoding reads back field by field at the same offsets.
 */
#include "Tests/Support/NavRecastFiles.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
// 24 bytes of floats, 8 of references and 1 flag make 33, while the struct itself is padded, so
// records are copied per field.
constexpr size_t kPairSize = sizeof(float) * 6 + sizeof(uint32_t) * 2 + 1;
}

bool NavRecastWriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

std::vector<uint8_t> NavRecastReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> NavRecastEncodePairs(const std::vector<NavRecastPair>& pairs)
{
  std::vector<uint8_t> bytes(pairs.size() * kPairSize);
  uint8_t* at = bytes.data();
  for (const NavRecastPair& p : pairs)
  {
    memcpy(at, p.start, 12);
    memcpy(at + 12, p.end, 12);
    memcpy(at + 24, &p.startRef, 4);
    memcpy(at + 28, &p.endRef, 4);
    at[32] = p.reached;
    at += kPairSize;
  }
  return bytes;
}

std::vector<NavRecastPair> NavRecastDecodePairs(const std::vector<uint8_t>& bytes)
{
  std::vector<NavRecastPair> pairs;
  // A length of 40 would leave 7 stray bytes that the fixed offsets below would overrun; empty
  // input passes and gives no pairs.
  if (bytes.size() % kPairSize != 0)
    return pairs;
  for (size_t at = 0; at < bytes.size(); at += kPairSize)
  {
    NavRecastPair p;
    memcpy(p.start, &bytes[at], 12);
    memcpy(p.end, &bytes[at + 12], 12);
    memcpy(&p.startRef, &bytes[at + 24], 4);
    memcpy(&p.endRef, &bytes[at + 28], 4);
    p.reached = bytes[at + 32];
    pairs.push_back(p);
  }
  return pairs;
}
