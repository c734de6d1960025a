// The terrain as scripts hold it: the asset's public calls over its
// internal ones, the three renderers' constructors, the prototypes, and the
// Terrain component, which draws its asset for every camera that culls
// (the cameras call CullAllTerrains and, for a shadow-casting light,
// CullAllTerrainsShadowCaster).
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace BrimoEngine
{
  public enum WindZoneMode
  {
    Directional = 0,
    Spherical = 1
  }

  public enum DetailRenderMode
  {
    GrassBillboard = 0,
    VertexLit = 1,
    Grass = 2
  }

  public sealed partial class TerrainData
  {
    // Heights are indexed [y, x], normalised 0..1 over the terrain's height.
    public void SetHeights(int xBase, int yBase, float[,] heights)
    {
      Internal_SetHeights(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
    }

    // Leaves the patches' level of detail to ComputeDelayedLod.
    public void SetHeightsDelayLOD(int xBase, int yBase, float[,] heights)
    {
      Internal_SetHeightsDelayLOD(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
    }

    public void SetDetailLayer(int xBase, int yBase, int layer, int[,] details)
    {
      Internal_SetDetailLayer(xBase, yBase, details.GetLength(1), details.GetLength(0), layer, details);
    }

    // Weights indexed [y, x, layer].
    public void SetAlphamaps(int x, int y, float[,,] map)
    {
      Internal_SetAlphamaps(x, y, map.GetLength(1), map.GetLength(0), map);
    }
  }

  public sealed partial class TerrainRenderer
  {
    public TerrainRenderer(int instanceID, TerrainData terrainData, Vector3 position, int lightmapIndex)
    {
      INTERNAL_CALL_TerrainRenderer(this, instanceID, terrainData, ref position, lightmapIndex);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_CALL_TerrainRenderer(TerrainRenderer self, int instanceID, TerrainData terrainData,
                                                             ref Vector3 position, int lightmapIndex);

    public void RenderStep1(Camera camera, int maxLodLevel, float tau, float splatDistance)
    {
      Internal_RenderStep1(camera, maxLodLevel, tau, splatDistance, 0);
    }
  }

  public sealed partial class DetailRenderer
  {
    public DetailRenderer(TerrainData terrainData, Vector3 position, int lightmapIndex)
    {
      INTERNAL_CALL_DetailRenderer(this, terrainData, ref position, lightmapIndex);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_CALL_DetailRenderer(DetailRenderer self, TerrainData terrainData, ref Vector3 position,
                                                            int lightmapIndex);
  }

  public sealed partial class TreeRenderer
  {
    public TreeRenderer(TerrainData terrainData, Vector3 position, int lightmapIndex)
    {
      INTERNAL_CALL_TreeRenderer(this, terrainData, ref position, lightmapIndex);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_CALL_TreeRenderer(TreeRenderer self, TerrainData terrainData, ref Vector3 position,
                                                          int lightmapIndex);
  }

  public sealed partial class TreePrototype
  {
    public GameObject prefab { get { return m_Prefab; } set { m_Prefab = value; } }
    public float bendFactor { get { return m_BendFactor; } set { m_BendFactor = value; } }
  }

  public sealed partial class SplatPrototype
  {
    public Texture2D texture { get { return m_Texture; } set { m_Texture = value; } }
    public Vector2 tileSize { get { return m_TileSize; } set { m_TileSize = value; } }
    public Vector2 tileOffset { get { return m_TileOffset; } set { m_TileOffset = value; } }
  }

  public sealed partial class DetailPrototype
  {
    public GameObject prototype { get { return m_Prototype; } set { m_Prototype = value; } }
    public Texture2D prototypeTexture { get { return m_PrototypeTexture; } set { m_PrototypeTexture = value; } }
    public float minWidth { get { return m_MinWidth; } set { m_MinWidth = value; } }
    public float maxWidth { get { return m_MaxWidth; } set { m_MaxWidth = value; } }
    public float minHeight { get { return m_MinHeight; } set { m_MinHeight = value; } }
    public float maxHeight { get { return m_MaxHeight; } set { m_MaxHeight = value; } }
    public float noiseSpread { get { return m_NoiseSpread; } set { m_NoiseSpread = value; } }
    public float bendFactor { get { return m_BendFactor; } set { m_BendFactor = value; } }
    public Color healthyColor { get { return m_HealthyColor; } set { m_HealthyColor = value; } }
    public Color dryColor { get { return m_DryColor; } set { m_DryColor = value; } }
    public DetailRenderMode renderMode { get { return (DetailRenderMode)m_RenderMode; } set { m_RenderMode = (int)value; } }
    public bool usePrototypeMesh { get { return m_UsePrototypeMesh != 0; } set { m_UsePrototypeMesh = value ? 1 : 0; } }
  }

  // Draws its terrain data for every camera: per camera one terrain, detail
  // and tree renderer, made on the camera's first cull and dropped when the
  // camera, the asset or this component goes. Every camera runs the terrain
  // steps over all terrains one step at a time, so that step 2 repairs
  // against the neighbours' step 1 of the same frame.
  public sealed partial class Terrain : MonoBehaviour
  {
    [SerializeField] TerrainData m_TerrainData;
    [SerializeField] float m_TreeDistance = 5000;
    [SerializeField] float m_TreeBillboardDistance = 50;
    [SerializeField] float m_TreeCrossFadeLength = 5;
    [SerializeField] int m_TreeMaximumFullLODCount = 50;
    [SerializeField] float m_DetailObjectDistance = 80;
    [SerializeField] float m_DetailObjectDensity = 1;
    [SerializeField] float m_HeightmapPixelError = 5;
    [SerializeField] float m_SplatMapDistance = 1000;
    [SerializeField] int m_HeightmapMaximumLOD;
    [SerializeField] bool m_CastShadows = true;
    [SerializeField] int m_LightmapIndex = -1;
    [SerializeField] bool m_DrawTreesAndFoliage = true;

    sealed class CameraRenderers
    {
      public Camera camera;
      public Vector3 position;
      public TerrainRenderer terrain;
      public DetailRenderer details;
      public TreeRenderer trees;

      public void Dispose()
      {
        terrain.Dispose();
        details.Dispose();
        trees.Cleanup();
      }
    }

    static readonly List<Terrain> s_ActiveTerrains = new List<Terrain>();
    static readonly List<Terrain> s_CulledTerrains = new List<Terrain>();
    static readonly List<CameraRenderers> s_CulledRenderers = new List<CameraRenderers>();
    readonly List<CameraRenderers> m_Renderers = new List<CameraRenderers>();
    Terrain m_LeftNeighbor, m_TopNeighbor, m_RightNeighbor, m_BottomNeighbor;

    public static Terrain activeTerrain { get { return s_ActiveTerrains.Count > 0 ? s_ActiveTerrains[0] : null; } }
    public static Terrain[] activeTerrains { get { return s_ActiveTerrains.ToArray(); } }

    public TerrainData terrainData
    {
      get { return m_TerrainData; }
      set
      {
        bool listening = isActiveAndListening;
        if (listening && m_TerrainData != null)
          m_TerrainData.RemoveUser(gameObject);
        m_TerrainData = value;
        Flush();
        if (listening && m_TerrainData != null)
          m_TerrainData.AddUser(gameObject);
      }
    }

    public float treeDistance { get { return m_TreeDistance; } set { m_TreeDistance = value; } }
    public float treeBillboardDistance { get { return m_TreeBillboardDistance; } set { m_TreeBillboardDistance = value; } }
    public float treeCrossFadeLength { get { return m_TreeCrossFadeLength; } set { m_TreeCrossFadeLength = value; } }
    public int treeMaximumFullLODCount { get { return m_TreeMaximumFullLODCount; } set { m_TreeMaximumFullLODCount = value; } }
    public float detailObjectDistance { get { return m_DetailObjectDistance; } set { m_DetailObjectDistance = value; } }
    public float detailObjectDensity { get { return m_DetailObjectDensity; } set { m_DetailObjectDensity = value; } }
    public float heightmapPixelError { get { return m_HeightmapPixelError; } set { m_HeightmapPixelError = value; } }
    public int heightmapMaximumLOD { get { return m_HeightmapMaximumLOD; } set { m_HeightmapMaximumLOD = value; } }
    public float basemapDistance { get { return m_SplatMapDistance; } set { m_SplatMapDistance = value; } }
    public bool castShadows { get { return m_CastShadows; } set { m_CastShadows = value; } }
    public bool drawTreesAndFoliage { get { return m_DrawTreesAndFoliage; } set { m_DrawTreesAndFoliage = value; } }
    public int lightmapIndex
    {
      get { return m_LightmapIndex; }
      set
      {
        m_LightmapIndex = value;
        foreach (CameraRenderers renderers in m_Renderers)
        {
          renderers.terrain.lightmapIndex = value;
          renderers.details.lightmapIndex = value;
          renderers.trees.lightmapIndex = value;
        }
      }
    }

    bool isActiveAndListening { get { return s_ActiveTerrains.Contains(this); } }

    // World height of the terrain under the point (x and z).
    public float SampleHeight(Vector3 worldPosition)
    {
      if (m_TerrainData == null)
        return 0;
      Vector3 origin = transform.position;
      Vector3 size = m_TerrainData.size;
      float u = size.x != 0 ? (worldPosition.x - origin.x) / size.x : 0;
      float v = size.z != 0 ? (worldPosition.z - origin.z) / size.z : 0;
      return m_TerrainData.GetInterpolatedHeight(u, v) + origin.y;
    }

    public void SetNeighbors(Terrain left, Terrain top, Terrain right, Terrain bottom)
    {
      m_LeftNeighbor = left;
      m_TopNeighbor = top;
      m_RightNeighbor = right;
      m_BottomNeighbor = bottom;
    }

    // Drops every camera's renderers; the next cull makes them anew.
    public void Flush()
    {
      foreach (CameraRenderers renderers in m_Renderers)
        renderers.Dispose();
      m_Renderers.Clear();
    }

    void OnEnable()
    {
      s_ActiveTerrains.Add(this);
      if (m_TerrainData != null)
        m_TerrainData.AddUser(gameObject);
    }

    void OnDisable()
    {
      s_ActiveTerrains.Remove(this);
      if (m_TerrainData != null)
        m_TerrainData.RemoveUser(gameObject);
      Flush();
    }

    // The asset's change flags (see the terrain data's users).
    void OnTerrainChanged(int flags)
    {
      if ((flags & (8 | 256)) != 0)
      {
        Flush();
        return;
      }
      foreach (CameraRenderers renderers in m_Renderers)
      {
        if ((flags & 1) != 0)
        {
          renderers.terrain.ReloadPrecomputedError();
          renderers.terrain.ReloadBounds();
        }
        else if ((flags & 4) != 0)
        {
          renderers.terrain.ReloadBounds();
        }
        if ((flags & (1 | 2)) != 0)
          renderers.trees.ReloadTrees();
        if ((flags & 16) != 0)
          renderers.details.ReloadDirtyDetails();
      }
      if ((flags & 16) != 0 && m_TerrainData != null)
        m_TerrainData.ResetDirtyDetails();
    }

    CameraRenderers GetRenderers(Camera camera)
    {
      Vector3 position = transform.position;
      for (int i = m_Renderers.Count - 1; i >= 0; --i)
      {
        CameraRenderers listed = m_Renderers[i];
        // A gone camera's renderers, and those made where the terrain no
        // longer stands, go.
        if (listed.camera == null || (listed.camera == camera && !SamePosition(listed.position, position)))
        {
          listed.Dispose();
          m_Renderers.RemoveAt(i);
        }
        else if (listed.camera == camera)
        {
          return listed;
        }
      }
      CameraRenderers made = new CameraRenderers();
      made.camera = camera;
      made.position = position;
      made.terrain = new TerrainRenderer(GetInstanceID(), m_TerrainData, position, m_LightmapIndex);
      made.details = new DetailRenderer(m_TerrainData, position, m_LightmapIndex);
      made.trees = new TreeRenderer(m_TerrainData, position, m_LightmapIndex);
      m_Renderers.Add(made);
      return made;
    }

    static bool SamePosition(Vector3 a, Vector3 b)
    {
      return a.x == b.x && a.y == b.y && a.z == b.z;
    }

    static TerrainRenderer RendererFor(Terrain terrain, Camera camera)
    {
      if (terrain == null || !s_ActiveTerrains.Contains(terrain))
        return null;
      foreach (CameraRenderers renderers in terrain.m_Renderers)
        if (renderers.camera == camera)
          return renderers.terrain;
      return null;
    }

    bool DrawsFor(int cullingMask)
    {
      return m_TerrainData != null && (cullingMask & (1 << gameObject.layer)) != 0;
    }

    static void CullAllTerrains(int cullingMask)
    {
      if (s_ActiveTerrains.Count == 0)
        return;
      Camera camera = Camera.current;
      if (camera == null)
        return;
      // Kept between culls (main thread only): a cull makes no garbage.
      List<Terrain> terrains = s_CulledTerrains;
      List<CameraRenderers> drawn = s_CulledRenderers;
      terrains.Clear();
      drawn.Clear();
      foreach (Terrain terrain in s_ActiveTerrains)
      {
        if (!terrain.DrawsFor(cullingMask))
          continue;
        terrains.Add(terrain);
        drawn.Add(terrain.GetRenderers(camera));
      }
      for (int i = 0; i < drawn.Count; ++i)
      {
        Terrain terrain = terrains[i];
        drawn[i].terrain.SetNeighbors(RendererFor(terrain.m_LeftNeighbor, camera), RendererFor(terrain.m_TopNeighbor, camera),
                                      RendererFor(terrain.m_RightNeighbor, camera), RendererFor(terrain.m_BottomNeighbor, camera));
        drawn[i].terrain.RenderStep1(camera, terrain.m_HeightmapMaximumLOD, terrain.m_HeightmapPixelError, terrain.m_SplatMapDistance);
      }
      foreach (CameraRenderers renderers in drawn)
        renderers.terrain.RenderStep2();
      for (int i = 0; i < drawn.Count; ++i)
        drawn[i].terrain.RenderStep3(camera, terrains[i].gameObject.layer, terrains[i].m_CastShadows);
      for (int i = 0; i < drawn.Count; ++i)
      {
        Terrain terrain = terrains[i];
        if (!terrain.m_DrawTreesAndFoliage)
          continue;
        int layer = terrain.gameObject.layer;
        drawn[i].details.Render(camera, terrain.m_DetailObjectDistance, layer, terrain.m_DetailObjectDensity);
        drawn[i].trees.Render(camera, Light.GetLights(LightType.Directional, layer), terrain.m_TreeBillboardDistance,
                              terrain.m_TreeDistance, terrain.m_TreeCrossFadeLength, terrain.m_TreeMaximumFullLODCount, layer);
      }
      terrains.Clear();
      drawn.Clear();
    }

    static void CullAllTerrainsShadowCaster(Light light)
    {
      Camera camera = Camera.current;
      if (camera == null || light == null)
        return;
      foreach (Terrain terrain in s_ActiveTerrains)
      {
        if (!terrain.m_DrawTreesAndFoliage || !terrain.m_CastShadows || !terrain.DrawsFor(camera.cullingMask))
          continue;
        terrain.GetRenderers(camera).trees.RenderShadowCasters(light, camera, terrain.m_TreeBillboardDistance,
                                                               terrain.m_TreeMaximumFullLODCount, terrain.gameObject.layer);
      }
    }
  }
}
