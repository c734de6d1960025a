#pragma once
// The files of the baked navigation fixtures (written at build time by the
// fixture tool, read by tests and benchmarks): <name>.mset (our mesh set),
// <name>.peer (the peer's tiles of the same geometry in the same container)
// and maze.pairs (seeded query pairs with the peer's answers). Nothing here
// needs the peer library.

#include <cstdint>
#include <string>
#include <vector>

// One seeded query pair and the peer's answer on the same tiles.
struct NavRecastPair
{
  float start[3], end[3];
  uint32_t startRef, endRef;
  uint8_t reached;   // the peer's path ends in the goal polygon
};

bool NavRecastWriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Empty when the file cannot be read.
std::vector<uint8_t> NavRecastReadFile(const std::string& path);
std::vector<uint8_t> NavRecastEncodePairs(const std::vector<NavRecastPair>& pairs);
// Empty for bytes that do not hold whole records.
std::vector<NavRecastPair> NavRecastDecodePairs(const std::vector<uint8_t>& bytes);
