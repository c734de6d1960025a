#pragma once
// The files of the baked navigation fixtures (written at build time by the
// fixture tool, read by tests and benchmarks): <name>.mset (our mesh set),
// <name>.peer (the peer's tiles of the same geometry in the same container)
// and maze.pairs (seeded query pairs with the peer's answers). Nothing here
// needs the peer library.

#include <cstdint>
#include <cstdlib>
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

// The baked fixtures' folder in tests built with them (the fixture tool needs
// the peer library, librecast-dev), "" otherwise. Tests that read the
// fixtures start with BRIMO_REQUIRE_NAV_FIXTURES(): without them the test is
// reported as skipped, and under CI (where setup.sh installs the library) as
// failed, rather than compiled out unseen.
#ifdef BRIMO_NAV_FIXTURE_DIR
#define BRIMO_NAV_FIXTURES BRIMO_NAV_FIXTURE_DIR
#else
#define BRIMO_NAV_FIXTURES ""
#endif
#define BRIMO_REQUIRE_NAV_FIXTURES()                                                          \
  do                                                                                          \
  {                                                                                           \
    if (sizeof(BRIMO_NAV_FIXTURES) == 1)                                                      \
    {                                                                                         \
      if (std::getenv("CI") != nullptr)                                                       \
        FAIL() << "the baked navigation fixtures are missing (install librecast-dev)";        \
      GTEST_SKIP() << "the baked navigation fixtures are not built (librecast-dev missing)";  \
    }                                                                                         \
  } while (false)

