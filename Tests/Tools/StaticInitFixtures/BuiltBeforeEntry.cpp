// Globals that a constructor builds before entry: the check must name this file.
#include <map>
#include <string>

int ReadSeed();

namespace
{
int gSeed = ReadSeed();
std::map<int, std::string> gNames;
}

int SeedAndNameCount()
{
  return gSeed + int(gNames.size());
}
