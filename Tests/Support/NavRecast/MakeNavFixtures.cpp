// Build-time tool: bakes the generated navigation geometry with the peer
// library and writes the fixtures into the folder given as its argument.

#include <cstdio>
#include <string>
#include "Tests/Support/NavRecast/NavRecastBake.h"

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const NavRecastGeometry geometries[] = { NavRecastPlane(), NavRecastMaze(29), NavRecastStairs(), NavRecastTerrain(7) };
  for (const NavRecastGeometry& g : geometries)
  {
    NavRecastSet set;
    if (!NavRecastBake(g, 64, &set))
    {
      fprintf(stderr, "baking %s failed\n", g.name.c_str());
      return 1;
    }
    printf("%s: %d tiles, %d polygons\n", g.name.c_str(), set.tileCount, set.polyCount);
    if (!NavRecastWriteFile(dir + "/" + g.name + ".mset", set.ours) ||
        !NavRecastWriteFile(dir + "/" + g.name + ".peer", set.peer))
      return 1;
    if (g.name == "maze" && !NavRecastWriteFile(dir + "/maze.pairs", NavRecastEncodePairs(NavRecastPairs(set, 1029, 1000))))
      return 1;
  }
  return 0;
}
