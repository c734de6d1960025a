// The script side of meshes, mesh filters, renderers and static batching
// beyond their internal calls: the mesh constructor and the short forms of
// its calls, the records CombineMeshes and static batching hand over, and
// the batching of a hierarchy's mesh renderers into shared meshes.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  // How many bones move each vertex of a skinned mesh (Auto: the quality settings').
  public enum SkinQuality
  {
    Auto = 0,
    Bone1 = 1,
    Bone2 = 2,
    Bone4 = 4
  }

  public sealed partial class Mesh
  {
    public Mesh() { Internal_Create(this); }

    public void Clear() { Clear(true); }
    public void CombineMeshes(CombineInstance[] combine) { CombineMeshes(combine, true, true); }
    public void CombineMeshes(CombineInstance[] combine, bool mergeSubMeshes) { CombineMeshes(combine, mergeSubMeshes, true); }
  }

  // One source of Mesh.CombineMeshes: a mesh, which of its submeshes, and where it goes.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct CombineInstance
  {
    private Mesh m_Mesh;
    private int m_SubMeshIndex;
    private Matrix4x4 m_Transform;
    public Mesh mesh { get { return m_Mesh; } set { m_Mesh = value; } }
    public int subMeshIndex { get { return m_SubMeshIndex; } set { m_SubMeshIndex = value; } }
    public Matrix4x4 transform { get { return m_Transform; } set { m_Transform = value; } }
  }

  public partial struct BoneWeight
  {
    public float weight0 { get { return m_Weight0; } set { m_Weight0 = value; } }
    public float weight1 { get { return m_Weight1; } set { m_Weight1 = value; } }
    public float weight2 { get { return m_Weight2; } set { m_Weight2 = value; } }
    public float weight3 { get { return m_Weight3; } set { m_Weight3 = value; } }
    public int boneIndex0 { get { return m_BoneIndex0; } set { m_BoneIndex0 = value; } }
    public int boneIndex1 { get { return m_BoneIndex1; } set { m_BoneIndex1 = value; } }
    public int boneIndex2 { get { return m_BoneIndex2; } set { m_BoneIndex2 = value; } }
    public int boneIndex3 { get { return m_BoneIndex3; } set { m_BoneIndex3 = value; } }
  }

  // The entries static batching hands to the engine.
  internal static class MeshSubsetCombineUtility
  {
    [StructLayout(LayoutKind.Sequential)]
    public struct MeshInstance
    {
      public Mesh mesh;
      public Renderer renderer;
      public Matrix4x4 transform;
      public Vector4 lightmapTilingOffset;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct SubMeshInstance
    {
      public Mesh mesh;
      public int vertexOffset;
      public GameObject gameObject;
      public int subMeshIndex;
      public bool flip;
    }
  }

  // Merges the meshes of static mesh renderers into shared meshes, so the
  // renderers that share a material draw in one call.
  public sealed partial class StaticBatchingUtility
  {
    // 16-bit indices reach this many vertices.
    const int kMaxBatchVertices = 65535;

    // Every mesh renderer under the root (inactive ones left out).
    public static void Combine(GameObject staticBatchRoot)
    {
      MeshFilter[] filters = staticBatchRoot.GetComponentsInChildren<MeshFilter>(false);
      GameObject[] objects = new GameObject[filters.Length];
      for (int i = 0; i < filters.Length; ++i)
        objects[i] = filters[i].gameObject;
      Combine(objects, staticBatchRoot);
    }

    // The objects' mesh renderers, in the root's space (world space without a root).
    public static void Combine(GameObject[] gos, GameObject staticBatchRoot)
    {
      Transform root = staticBatchRoot != null ? staticBatchRoot.transform : null;
      string name = "Combined Mesh (root: " + (staticBatchRoot != null ? staticBatchRoot.name : "scene") + ")";
      Batch batch = new Batch();
      foreach (GameObject go in gos)
      {
        MeshFilter filter = go != null ? go.GetComponent<MeshFilter>() : null;
        MeshRenderer renderer = go != null ? go.GetComponent<MeshRenderer>() : null;
        Mesh mesh = filter != null ? filter.sharedMesh : null;
        if (mesh == null || renderer == null || !renderer.enabled || renderer.isPartOfStaticBatch)
          continue;
        int vertexCount = mesh.vertexCount;
        if (vertexCount == 0 || vertexCount > kMaxBatchVertices)
          continue;
        if (batch.vertexCount + vertexCount > kMaxBatchVertices)
        {
          batch.Finish(name, root);
          batch = new Batch();
        }
        Matrix4x4 transform = renderer.transform.localToWorldMatrix;
        if (root != null)
          transform = root.worldToLocalMatrix * transform;
        batch.Add(filter, renderer, mesh, transform);
      }
      batch.Finish(name, root);
    }

    sealed class Batch
    {
      public int vertexCount;
      readonly List<MeshSubsetCombineUtility.MeshInstance> m_Meshes = new List<MeshSubsetCombineUtility.MeshInstance>();
      readonly List<MeshSubsetCombineUtility.SubMeshInstance> m_SubMeshes = new List<MeshSubsetCombineUtility.SubMeshInstance>();
      readonly List<MeshFilter> m_Filters = new List<MeshFilter>();
      readonly List<int> m_FirstSubMesh = new List<int>();

      public void Add(MeshFilter filter, MeshRenderer renderer, Mesh mesh, Matrix4x4 transform)
      {
        MeshSubsetCombineUtility.MeshInstance instance;
        instance.mesh = mesh;
        instance.renderer = renderer;
        instance.transform = transform;
        instance.lightmapTilingOffset = renderer.lightmapTilingOffset;
        m_Meshes.Add(instance);
        m_Filters.Add(filter);
        m_FirstSubMesh.Add(m_SubMeshes.Count);
        // A mirroring transform turns the triangles inside out: their order is reversed.
        bool flip = Determinant3x3(transform) < 0;
        int materials = Math.Max(renderer.sharedMaterials.Length, 1);
        int subMeshes = mesh.subMeshCount;
        for (int m = 0; m < materials; ++m)
        {
          MeshSubsetCombineUtility.SubMeshInstance subMesh;
          subMesh.mesh = mesh;
          subMesh.vertexOffset = vertexCount;
          subMesh.gameObject = renderer.gameObject;
          subMesh.subMeshIndex = Math.Min(m, subMeshes - 1);
          subMesh.flip = flip;
          m_SubMeshes.Add(subMesh);
        }
        vertexCount += mesh.vertexCount;
      }

      static float Determinant3x3(Matrix4x4 m)
      {
        return m.m00 * (m.m11 * m.m22 - m.m12 * m.m21) - m.m01 * (m.m10 * m.m22 - m.m12 * m.m20) +
               m.m02 * (m.m10 * m.m21 - m.m11 * m.m20);
      }

      public void Finish(string name, Transform root)
      {
        if (m_Meshes.Count == 0)
          return;
        Mesh combined = InternalCombineVertices(m_Meshes.ToArray(), name);
        InternalCombineIndices(m_SubMeshes.ToArray(), false, combined);
        for (int i = 0; i < m_Filters.Count; ++i)
        {
          Renderer renderer = m_Meshes[i].renderer;
          int first = m_FirstSubMesh[i];
          int last = i + 1 < m_FirstSubMesh.Count ? m_FirstSubMesh[i + 1] : m_SubMeshes.Count;
          for (int m = first; m < last; ++m)
            renderer.SetSubsetIndex(m - first, m);
          renderer.staticBatchRootTransform = root;
          m_Filters[i].sharedMesh = combined;
        }
      }
    }
  }
}
