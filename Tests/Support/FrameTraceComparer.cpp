/*
 * Pairs the draws by index, loads the actual draw's fields into a map and strikes out each one the
 * expected draw also names, so what stays in the map exists on the actual side only.
 */
#include "Tests/Support/FrameTraceComparer.h"
#include <map>

std::vector<std::string> CompareFrameTraces(const FrameTrace& expected, const FrameTrace& actual)
{
  std::vector<std::string> differences;
  if (expected.draws.size() != actual.draws.size())
    differences.push_back("draw count: " + std::to_string(expected.draws.size()) +
                          " != " + std::to_string(actual.draws.size()));
  // With 5 draws against 3, draws 0 to 2 are compared; the extra two show only in the count line.
  for (size_t i = 0; i < std::min(expected.draws.size(), actual.draws.size()); ++i)
  {
    // Fields by name: a texture or constant present on one side only shows
    // as missing rather than shifting every later field.
    std::map<std::string, std::string> theirs;
    for (auto& [name, value] : DescribeDrawRecord(actual.draws[i]))
      theirs.emplace(name, value);
    for (auto& [name, value] : DescribeDrawRecord(expected.draws[i]))
    {
      auto found = theirs.find(name);
      if (found == theirs.end())
        differences.push_back("draw " + std::to_string(i) + " " + name + ": " + value + " != (missing)");
      else if (found->second != value)
        differences.push_back("draw " + std::to_string(i) + " " + name + ": " + value + " != " + found->second);
      if (found != theirs.end())
        theirs.erase(found);
    }
    // These leftovers come out sorted by name, after the expected draw's fields in their described
    // order.
    for (auto& [name, value] : theirs)
      differences.push_back("draw " + std::to_string(i) + " " + name + ": (missing) != " + value);
  }
  return differences;
}
