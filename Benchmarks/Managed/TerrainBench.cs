// Script calls for the terrain heights benchmark: a map's heights read and
// written through the asset, against the runtime's block copy of the same
// float[,] in and out.
using System;
using BrimoEngine;

namespace BrimoBench
{
  public static class TerrainLoops
  {
    public static TerrainData NewData(int resolution)
    {
      TerrainData data = new TerrainData();
      data.heightmapResolution = resolution;
      data.size = new Vector3(512, 100, 512);
      return data;
    }

    public static float[,] NewHeights(int side)
    {
      float[,] heights = new float[side, side];
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          heights[y, x] = (x * 7 + y * 13) % 101 / 100f;
      return heights;
    }

    public static int GetHeights(TerrainData data, int side)
    {
      return data.GetHeights(0, 0, side, side).Length;
    }

    public static void SetHeights(TerrainData data, float[,] heights)
    {
      data.SetHeights(0, 0, heights);
    }

    public static void SetHeightsDelayLOD(TerrainData data, float[,] heights)
    {
      data.SetHeightsDelayLOD(0, 0, heights);
    }

    // The peer of GetHeights: a new array of the map's shape filled by one copy.
    public static int CopyOut(float[,] source)
    {
      float[,] copy = new float[source.GetLength(0), source.GetLength(1)];
      Buffer.BlockCopy(source, 0, copy, 0, source.Length * sizeof(float));
      return copy.Length;
    }

    // The peer of SetHeights: one copy into an array already there.
    public static void CopyIn(float[,] source, float[,] target)
    {
      Buffer.BlockCopy(source, 0, target, 0, source.Length * sizeof(float));
    }
  }
}
