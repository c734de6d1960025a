// The terrain API as scripts use it: a TerrainData made with new and driven
// through every call, the refusals of blocks, arrays and prototypes, the
// three renderers and the wind zone, tree and terrain collider components.
// Each probe answers text: what the calls reported, or the exception's type
// and message.
using System;
using System.Reflection;
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class TerrainFixtures
  {
    // The engine keeps some calls internal; scripts of the engine reach them.
    static object Internal(object target, string name, params object[] args)
    {
      foreach (MethodInfo method in target.GetType().GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance))
      {
        if (method.Name != name || method.GetParameters().Length != args.Length)
          continue;
        try
        {
          return method.Invoke(target, args);
        }
        catch (TargetInvocationException e)
        {
          throw e.InnerException;
        }
      }
      throw new MissingMethodException(name);
    }

    static object InternalProperty(object target, string name)
    {
      return target.GetType().GetProperty(name, BindingFlags.NonPublic | BindingFlags.Instance).GetValue(target, null);
    }

    static string Raised(Action action)
    {
      try
      {
        action();
        return "none";
      }
      catch (Exception e)
      {
        return e.GetType().Name + ": " + e.Message;
      }
    }

    public static TerrainData NewData()
    {
      return new TerrainData();
    }

    // Every member of the asset once, in the order the engine binds them;
    // an exception answers its text and where it came from.
    public static string EveryMember(TerrainData data, GameObject user, Texture2D texture, GameObject prefab)
    {
      try
      {
        return EveryMemberUnguarded(data, user, texture, prefab);
      }
      catch (Exception e)
      {
        return e.ToString();
      }
    }

    static string EveryMemberUnguarded(TerrainData data, GameObject user, Texture2D texture, GameObject prefab)
    {
      string text = "new=" + data.heightmapWidth + "," + data.heightmapResolution + "," + data.heightmapHeight;
      text += ";users=" + Internal(data, "HasUser", user);
      Internal(data, "AddUser", user);
      text += "," + Internal(data, "HasUser", user);
      Internal(data, "RemoveUser", user);
      text += "," + Internal(data, "HasUser", user);
      data.heightmapResolution = 65;
      text += ";resolution=" + data.heightmapWidth + "," + data.heightmapResolution + "," + data.heightmapHeight;
      data.size = new Vector3(64, 10, 32);
      text += ";size=" + V(data.size) + ";scale=" + V(data.heightmapScale);
      float[,] heights = new float[65, 65];
      for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
          heights[y, x] = 0.25f;
      heights[0, 1] = 0.5f;
      data.SetHeights(0, 0, heights);
      text += ";height=" + F(data.GetHeight(1, 0)) + "," + F(data.GetHeight(2, 0)) + "," + F(data.GetInterpolatedHeight(0.5f, 0.5f));
      text += ";normal=" + V(data.GetInterpolatedNormal(0.5f, 0.5f)) + ";steepness=" + F(data.GetSteepness(0.5f, 0.5f));
      text += ";adjusted=" + Internal(data, "GetAdjustedSize", 100);
      float[,] read = data.GetHeights(1, 0, 2, 1);
      text += ";read=" + read.GetLength(0) + "x" + read.GetLength(1) + ":" + F(read[0, 0]) + "," + F(read[0, 1]);
      data.SetHeightsDelayLOD(0, 0, new float[,] { { 1 } });
      text += ";delayed=" + ((int[])Internal(data, "ComputeDelayedLod")).Length + "," + F(data.GetHeight(0, 0));

      data.wavingGrassStrength = 0.25f;
      data.wavingGrassAmount = 0.5f;
      data.wavingGrassSpeed = 0.75f;
      data.wavingGrassTint = new Color(0.1f, 0.2f, 0.3f, 0.4f);
      text += ";waving=" + F(data.wavingGrassStrength) + "," + F(data.wavingGrassAmount) + "," + F(data.wavingGrassSpeed) + "," +
              F(data.wavingGrassTint.b);
      data.SetDetailResolution(64, 16);
      text += ";detail=" + data.detailWidth + "," + data.detailHeight + "," + data.detailResolution + "," +
              InternalProperty(data, "detailResolutionPerPatch");
      DetailPrototype grass = new DetailPrototype();
      grass.prototypeTexture = texture;
      grass.minWidth = 3;
      grass.renderMode = DetailRenderMode.GrassBillboard;
      data.detailPrototypes = new DetailPrototype[] { grass };
      data.RefreshPrototypes();
      DetailPrototype[] details = data.detailPrototypes;
      text += ";detailPrototypes=" + details.Length + "," + (details[0].prototypeTexture == texture) + "," + F(details[0].minWidth) + "," +
              details[0].renderMode;
      Internal(data, "RemoveDetailPrototype", 0);
      data.SetDetailLayer(2, 3, 0, new int[,] { { 4, 5 } });
      int[,] layer = data.GetDetailLayer(2, 3, 2, 1, 0);
      text += ";layer=" + layer[0, 0] + "," + layer[0, 1] + ";supported=" + data.GetSupportedLayers(0, 0, 64, 64).Length;
      Internal(data, "ResetDirtyDetails");

      SplatPrototype ground = new SplatPrototype();
      ground.texture = texture;
      ground.tileSize = new Vector2(4, 8);
      ground.tileOffset = new Vector2(1, 2);
      data.alphamapResolution = 32;
      data.baseMapResolution = 64;
      data.splatPrototypes = new SplatPrototype[] { ground, new SplatPrototype() };
      SplatPrototype[] splats = data.splatPrototypes;
      text += ";splats=" + data.alphamapLayers + "," + (splats[0].texture == texture) + "," + F(splats[0].tileSize.y) + "," +
              F(splats[0].tileOffset.x) + "," + (splats[1].texture == null);
      text += ";alphamap=" + data.alphamapResolution + "," + data.alphamapWidth + "," + data.alphamapHeight + "," + data.baseMapResolution;
      float[,,] weights = new float[1, 2, 2];
      weights[0, 0, 1] = 1;
      weights[0, 1, 0] = 1;
      data.SetAlphamaps(5, 6, weights);
      float[,,] blend = data.GetAlphamaps(5, 6, 2, 1);
      text += ";weights=" + blend.GetLength(0) + "x" + blend.GetLength(1) + "x" + blend.GetLength(2) + ":" + F(blend[0, 0, 0]) + "," +
              F(blend[0, 0, 1]) + "," + F(blend[0, 1, 0]);
      Internal(data, "SetBasemapDirty", true);
      Internal(data, "RecalculateBasemapIfDirty");
      text += ";alphaTextures=" + InternalProperty(data, "alphamapTextureCount") + "," + (Internal(data, "GetAlphamapTexture", 0) != null) +
              "," + (Internal(data, "GetAlphamapTexture", 1) == null) + "," + (Internal(data, "GetAlphamapTexture", -1) == null);

      TreePrototype tree = new TreePrototype();
      tree.prefab = prefab;
      tree.bendFactor = 0.5f;
      data.treePrototypes = new TreePrototype[] { tree };
      TreePrototype[] trees = data.treePrototypes;
      text += ";treePrototypes=" + trees.Length + "," + (trees[0].prefab == prefab) + "," + F(trees[0].bendFactor);
      text += ";hasTrees=" + Internal(data, "HasTreeInstances");
      TreeInstance one = new TreeInstance();
      one.position = new Vector3(0.5f, 0, 0.5f);
      one.widthScale = 1;
      one.heightScale = 1;
      object[] byRef = new object[] { one };
      foreach (MethodInfo method in typeof(TerrainData).GetMethods(BindingFlags.NonPublic | BindingFlags.Instance))
        if (method.Name == "AddTree")
          method.Invoke(data, byRef);
      TreeInstance two = one;
      two.position = new Vector3(0.9f, 0, 0.9f);
      TreeInstance[] all = data.treeInstances;
      data.treeInstances = new TreeInstance[] { all[0], two };
      data.RecalculateTreePositions();
      text += "," + Internal(data, "HasTreeInstances") + "," + data.treeInstances.Length + ";seated=" + F(data.treeInstances[0].position.y);
      text += ";removed=" + Internal(data, "RemoveTrees", new Vector2(0.5f, 0.5f), 0.1f, -1) + "," + data.treeInstances.Length;
      Internal(data, "RemoveTreePrototype", 0);
      text += "," + data.treePrototypes.Length;
      return text;
    }

    public static string GetHeights(TerrainData data, int xBase, int yBase, int width, int height)
    {
      try
      {
        float[,] heights = data.GetHeights(xBase, yBase, width, height);
        return heights.GetLength(0) + "x" + heights.GetLength(1);
      }
      catch (Exception e)
      {
        return e.GetType().Name + ": " + e.Message;
      }
    }

    public static string SetHeight(TerrainData data, float value)
    {
      return Raised(() => data.SetHeights(3, 4, new float[,] { { value } }));
    }

    // Blocks and arrays a script gets wrong, one refusal a row; none may
    // change the asset.
    public static string Refusals(TerrainData data)
    {
      data.SetDetailResolution(32, 16);
      data.splatPrototypes = new SplatPrototype[] { new SplatPrototype(), new SplatPrototype() };
      data.alphamapResolution = 16;
      string[] rows = new string[] {
        Raised(() => data.SetHeights(32, 0, new float[1, 2])),
        Raised(() => data.SetHeights(0, -1, new float[1, 1])),
        Raised(() => data.SetHeightsDelayLOD(0, 32, new float[2, 1])),
        Raised(() => Internal(data, "Internal_SetHeights", 0, 0, 2, 2, new float[2, 3])),
        Raised(() => Internal(data, "Internal_SetHeights", 0, 0, 2, 2, null)),
        Raised(() => Internal(data, "Internal_SetHeights", 0, 0, -1, 2, new float[2, 0])),
        Raised(() => Internal(data, "Internal_SetHeights", int.MaxValue, 0, 2, 1, new float[1, 2])),
        Raised(() => data.SetAlphamaps(15, 15, new float[2, 2, 2])),
        Raised(() => data.SetAlphamaps(0, 0, new float[2, 2, 3])),
        Raised(() => data.GetAlphamaps(-1, 0, 1, 1)),
        Raised(() => data.SetDetailLayer(31, 0, 0, new int[1, 2])),
        Raised(() => Internal(data, "Internal_SetDetailLayer", 0, 0, 2, 1, 0, new int[2, 1])),
        Raised(() => data.GetDetailLayer(0, 30, 1, 3, 0)),
        Raised(() => data.GetSupportedLayers(0, 0, 33, 1)),
      };
      return string.Join("\n", rows);
    }

    // Prototype and instance setters given nulls: every row raises before
    // anything changes.
    public static string NullPrototypes(TerrainData data, GameObject prefab)
    {
      TreePrototype tree = new TreePrototype();
      tree.prefab = prefab;
      string[] rows = new string[] {
        Raised(() => data.treePrototypes = new TreePrototype[] { tree, null }),
        Raised(() => data.treePrototypes = null),
        Raised(() => data.splatPrototypes = new SplatPrototype[] { null }),
        Raised(() => data.detailPrototypes = new DetailPrototype[] { new DetailPrototype(), null }),
        Raised(() => data.treeInstances = null),
      };
      return string.Join("\n", rows);
    }

    public static void SetTreePrototype(TerrainData data, GameObject prefab)
    {
      TreePrototype tree = new TreePrototype();
      tree.prefab = prefab;
      data.treePrototypes = new TreePrototype[] { tree };
    }

    public static void SetDetailPrototype(TerrainData data, GameObject prototype, Texture2D texture)
    {
      DetailPrototype detail = new DetailPrototype();
      detail.prototype = prototype;
      detail.prototypeTexture = texture;
      detail.healthyColor = new Color(0.1f, 0.2f, 0.3f, 0.4f);
      detail.dryColor = new Color(0.5f, 0.6f, 0.7f, 0.8f);
      detail.minWidth = 11;
      detail.maxWidth = 12;
      detail.minHeight = 13;
      detail.maxHeight = 14;
      detail.noiseSpread = 15;
      detail.bendFactor = 16;
      detail.renderMode = DetailRenderMode.VertexLit;
      detail.usePrototypeMesh = true;
      data.detailPrototypes = new DetailPrototype[] { detail };
    }

    public static void SetTreeInstance(TerrainData data)
    {
      TreeInstance tree = new TreeInstance();
      tree.position = new Vector3(0.25f, 0.5f, 0.75f);
      tree.widthScale = 2;
      tree.heightScale = 3;
      tree.color = new Color32(1, 2, 3, 4);
      tree.lightmapColor = new Color32(5, 6, 7, 8);
      tree.prototypeIndex = 0;
      data.treeInstances = new TreeInstance[] { tree };
    }

    // Every asset call on a wrapper whose asset is gone (or null): one
    // answer a call.
    public static string GoneAsset(TerrainData data)
    {
      string[] rows = new string[] {
        Raised(() => { int w = data.heightmapWidth; }),
        Raised(() => data.GetHeights(0, 0, 1, 1)),
        Raised(() => data.SetHeights(0, 0, new float[1, 1])),
        Raised(() => data.GetAlphamaps(0, 0, 1, 1)),
        Raised(() => data.GetDetailLayer(0, 0, 1, 1, 0)),
        Raised(() => data.treePrototypes = new TreePrototype[0]),
        Raised(() => data.treePrototypes = null),
        Raised(() => new TerrainRenderer(0, data, new Vector3(0, 0, 0), -1)),
        Raised(() => new DetailRenderer(data, new Vector3(0, 0, 0), -1)),
        Raised(() => new TreeRenderer(data, new Vector3(0, 0, 0), -1)),
      };
      return string.Join("\n", rows);
    }

    // Calls on renderers after Dispose or Cleanup.
    public static string DisposedRenderers(TerrainData data)
    {
      TerrainRenderer terrain = new TerrainRenderer(0, data, new Vector3(0, 0, 0), -1);
      DetailRenderer details = new DetailRenderer(data, new Vector3(0, 0, 0), -1);
      TreeRenderer trees = new TreeRenderer(data, new Vector3(0, 0, 0), -1);
      terrain.Dispose();
      details.Dispose();
      trees.Cleanup();
      string[] rows = new string[] {
        Raised(() => terrain.ReloadAll()),
        Raised(() => terrain.Dispose()),
        Raised(() => details.Render(null, 10, 0, 1)),
        Raised(() => { int i = details.lightmapIndex; }),
        Raised(() => trees.ReloadTrees()),
        Raised(() => trees.Cleanup()),
      };
      return string.Join("\n", rows);
    }

    // The renderers' own state: lightmap indices, the terrain renderer's
    // asset, and renders without a camera.
    public static string Renderers(TerrainData data, TerrainData other)
    {
      TerrainRenderer terrain = new TerrainRenderer(0, data, new Vector3(0, 0, 0), 3);
      DetailRenderer details = new DetailRenderer(data, new Vector3(0, 0, 0), -1);
      TreeRenderer trees = new TreeRenderer(data, new Vector3(0, 0, 0), 5);
      details.lightmapIndex = 300;
      string text = terrain.lightmapIndex + "," + details.lightmapIndex + "," + trees.lightmapIndex;
      terrain.lightmapIndex = 7;
      trees.lightmapIndex = 8;
      terrain.SetLightmapSize(1024);
      text += ";" + terrain.lightmapIndex + "," + trees.lightmapIndex;
      text += ";" + (terrain.terrainData == data);
      terrain.terrainData = other;
      text += "," + (terrain.terrainData == other);
      terrain.terrainData = null;
      text += "," + (terrain.terrainData == null);
      terrain.terrainData = data;
      terrain.RenderStep1(null, 0, 5, 1000);
      terrain.RenderStep2();
      terrain.RenderStep3(null, 0, true);
      details.Render(null, 80, 0, 1);
      trees.Render(null, new Light[0], 50, 100, 5, 50, 0);
      trees.RenderShadowCasters(null, null, 50, 50, 0);
      terrain.SetNeighbors(null, null, null, null);
      terrain.ReloadPrecomputedError();
      terrain.ReloadBounds();
      terrain.ReloadAll();
      details.ReloadAllDetails();
      details.ReloadDirtyDetails();
      trees.ReloadTrees();
      trees.InjectTree(0);
      trees.InjectTree(99);
      trees.RemoveTrees(new Vector3(0, 0, 0), 1, -1);
      trees.InvalidateImposters();
      terrain.Dispose();
      details.Dispose();
      trees.Cleanup();
      return text;
    }

    public static TerrainRenderer NewTerrainRenderer(TerrainData data)
    {
      return new TerrainRenderer(0, data, new Vector3(0, 0, 0), -1);
    }

    public static void SetRendererData(TerrainRenderer renderer, TerrainData data)
    {
      renderer.terrainData = data;
    }

    public static void ReloadAll(TerrainRenderer renderer)
    {
      renderer.ReloadAll();
    }

    public static void Dispose(TerrainRenderer renderer)
    {
      renderer.Dispose();
    }

    public static Light[] Lights(Light light, int count)
    {
      Light[] lights = new Light[count];
      for (int i = 0; i < count; ++i)
        lights[i] = light;
      return lights;
    }

    public static string Components(WindZone zone, Tree tree, TerrainCollider collider, TerrainData data)
    {
      zone.mode = WindZoneMode.Spherical;
      zone.radius = -3;
      zone.windMain = 2;
      zone.windTurbulence = 3;
      zone.windPulseMagnitude = 4;
      zone.windPulseFrequency = 5;
      string text = zone.mode + "," + F(zone.radius) + "," + F(zone.windMain) + "," + F(zone.windTurbulence) + "," +
                    F(zone.windPulseMagnitude) + "," + F(zone.windPulseFrequency);
      tree.data = (ScriptableObject)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(ScriptableObject));
      text += ";" + (tree.data == null);
      collider.terrainData = data;
      text += ";" + (collider.terrainData == data);
      collider.terrainData = null;
      text += "," + (collider.terrainData == null);
      return text;
    }

    // Ground 20 x 20 and 3 units high (0.3 of 10) made by the script and
    // handed to the collider; answers the asset's instance id.
    public static string MakeGround(TerrainCollider collider)
    {
      try
      {
        return MakeGroundUnguarded(collider);
      }
      catch (Exception e)
      {
        return e.ToString();
      }
    }

    static string MakeGroundUnguarded(TerrainCollider collider)
    {
      TerrainData data = new TerrainData();
      data.size = new Vector3(20, 10, 20);
      float[,] heights = new float[33, 33];
      for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
          heights[y, x] = 0.3f;
      data.SetHeights(0, 0, heights);
      collider.terrainData = data;
      return data.GetInstanceID().ToString();
    }

    public static string GoneComponents(WindZone zone, Tree tree, TerrainCollider collider)
    {
      string[] rows = new string[] {
        Raised(() => { float r = zone.radius; }),
        Raised(() => zone.windMain = 1),
        Raised(() => { object d = tree.data; }),
        Raised(() => tree.data = null),
        Raised(() => { TerrainData d = collider.terrainData; }),
        Raised(() => collider.terrainData = null),
      };
      return string.Join("\n", rows);
    }
  }
}
