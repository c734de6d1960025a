// Constant-initialised globals whose destructors are registered at start-up
// (and one built on first use): the check must let this file pass.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
constinit std::unique_ptr<int> gOwned;
constinit std::vector<int> gValues;
constinit std::mutex gLock;

std::map<int, int>& Counts()
{
  static std::map<int, int> counts;
  return counts;
}
}

int ConstantFixtureUse(int key)
{
  std::lock_guard<std::mutex> hold(gLock);
  gValues.push_back(key);
  if (!gOwned)
    gOwned = std::make_unique<int>(key);
  return ++Counts()[key] + *gOwned;
}
