// Test scripts of the mesh and renderer bindings: each answers as text for
// the native test to compare, exceptions as "<type>:<message>".
using System;
using System.Text;
using BrimoEngine;

namespace BrimoTests
{
  public static class MeshFixtures
  {
    static string F(float value) { return FixtureText.F(value); }
    static string V(Vector3 v) { return FixtureText.V(v); }

    static string Raised(Action action)
    {
      try { action(); return "none"; }
      catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
    }

    static Matrix4x4 Identity()
    {
      Matrix4x4 m = new Matrix4x4();
      m.m00 = 1; m.m11 = 1; m.m22 = 1; m.m33 = 1;
      return m;
    }

    static Vector3[] Filled(Vector3 value, int count)
    {
      Vector3[] values = new Vector3[count];
      for (int i = 0; i < count; ++i)
        values[i] = value;
      return values;
    }

    // A unit quad in the xy plane facing -z: two triangles over four corners.
    public static Mesh Quad()
    {
      Mesh mesh = new Mesh();
      mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 1, 0), new Vector3(1, 1, 0) };
      mesh.triangles = new int[] { 0, 2, 1, 2, 3, 1 };
      return mesh;
    }

    // A game object showing the quad with the material.
    public static GameObject QuadObject(string name, Material material, Vector3 position)
    {
      GameObject go = new GameObject(name);
      go.transform.position = position;
      go.AddComponent<MeshRenderer>().sharedMaterial = material;
      go.AddComponent<MeshFilter>().sharedMesh = Quad();
      return go;
    }

    public static Renderer RendererOf(GameObject go) { return go.GetComponent<MeshRenderer>(); }

    // Every Mesh member, in the order a script builds and reads a mesh.
    public static string MeshMembers()
    {
      StringBuilder s = new StringBuilder();
      Mesh mesh = Quad();
      s.Append("count " + mesh.vertexCount + " normals " + mesh.normals.Length + " colors " + mesh.colors.Length +
               " colors32 " + mesh.colors32.Length + " weights " + mesh.boneWeights.Length + " poses " + mesh.bindposes.Length);
      mesh.normals = Filled(new Vector3(0, 0, -1), 4);
      mesh.tangents = new Vector4[] { new Vector4(1, 0, 0, -1), new Vector4(1, 0, 0, -1), new Vector4(1, 0, 0, -1), new Vector4(1, 0, 0, -1) };
      mesh.uv = new Vector2[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(0, 1), new Vector2(1, 1) };
      mesh.uv2 = new Vector2[] { new Vector2(0.5f, 0), new Vector2(0.5f, 0), new Vector2(0.5f, 0), new Vector2(0.5f, 0.25f) };
      mesh.colors = new Color[] { new Color(0, 0, 1, 1), new Color(0, 0, 1, 1), new Color(0, 0, 1, 1), new Color(0, 0, 1, 1) };
      Color32 blue = mesh.colors32[2];
      s.Append("|" + V(mesh.vertices[3]) + " " + V(mesh.normals[1]) + " w " + F(mesh.tangents[2].w) + " uv " +
               F(mesh.uv[3].x) + " uv2 " + F(mesh.uv2[3].y) + " c32 " + blue.r + " " + blue.g + " " + blue.b + " " + blue.a);
      mesh.colors32 = new Color32[] { new Color32(255, 128, 0, 255), new Color32(255, 128, 0, 255), new Color32(255, 128, 0, 255), new Color32(255, 128, 0, 255) };
      Color orange = mesh.colors[1];
      s.Append(" c " + (orange.r == 1f && orange.g == 128f / 255f && orange.b == 0f && orange.a == 1f));
      BoneWeight[] weights = new BoneWeight[4];
      for (int i = 0; i < 4; ++i) { weights[i].weight0 = 1; weights[i].boneIndex0 = i % 2; }
      mesh.boneWeights = weights;
      mesh.bindposes = new Matrix4x4[] { Identity(), Identity() };
      s.Append("|weights " + mesh.boneWeights.Length + " bone " + mesh.boneWeights[3].boneIndex0 + " poses " + mesh.bindposes.Length);

      mesh.RecalculateBounds();
      Bounds bounds = mesh.bounds;
      s.Append("|bounds " + V(bounds.center) + V(bounds.extents));
      mesh.bounds = new Bounds(new Vector3(0, 0, 0), new Vector3(4, 4, 4));
      s.Append(" set " + V(mesh.bounds.extents));
      mesh.RecalculateNormals();
      s.Append(" normal z " + F(Math.Abs(mesh.normals[0].z)));
      mesh.Optimize();
      s.Append(" optimized " + mesh.triangles.Length);

      mesh.subMeshCount = 2;
      s.Append("|sub " + mesh.subMeshCount + " " + mesh.SetTriangles(new int[] { 0, 1, 2 }, 1) + " " + mesh.GetTriangles(1).Length +
               " " + mesh.GetTriangles(0).Length + " all " + mesh.triangles.Length);
      s.Append(" strip " + mesh.SetTriangleStrip(new int[] { 0, 1, 2, 3 }, 1) + " " + mesh.GetTriangleStrip(1).Length + " " +
               mesh.GetTriangleStrip(0).Length);
      s.Append(" direct " + mesh.SetTrianglesDontRebuildCollisionTriangles(new int[] { 3, 2, 1 }, false, 1) + " " +
               mesh.GetTriangles(1)[0]);

      Mesh combined = new Mesh();
      CombineInstance first = new CombineInstance();
      first.mesh = mesh;
      first.subMeshIndex = 0;
      first.transform = Identity();
      CombineInstance moved = first;
      Matrix4x4 right = Identity();
      right.m03 = 5;
      moved.transform = right;
      CombineInstance empty = new CombineInstance();
      empty.transform = Identity();
      combined.CombineMeshes(new CombineInstance[] { first, empty, moved });
      s.Append("|combined " + combined.vertexCount + " " + combined.triangles.Length + " " + combined.subMeshCount + " " +
               V(combined.vertices[7]));
      combined.CombineMeshes(new CombineInstance[] { first, moved }, false);
      s.Append(" split " + combined.subMeshCount);
      combined.CombineMeshes(new CombineInstance[] { moved }, true, false);
      s.Append(" unmoved " + V(combined.vertices[3]));

      mesh.Clear(false);
      s.Append("|cleared " + mesh.vertexCount + " " + mesh.triangles.Length + " " + mesh.normals.Length);
      mesh.Clear();
      return s.ToString();
    }

    // The filter's shared mesh, its own copy, and the skinned renderer's mesh and bones.
    public static string FilterAndSkinMembers(GameObject go, Mesh mesh)
    {
      StringBuilder s = new StringBuilder();
      MeshFilter filter = go.AddComponent<MeshFilter>();
      s.Append("shared " + (filter.sharedMesh == null));
      filter.sharedMesh = mesh;
      s.Append(" " + (filter.sharedMesh == mesh));
      Mesh own = filter.mesh;
      s.Append(" own " + (own != mesh) + " " + (filter.sharedMesh == own) + " " + (filter.mesh == own) + " " + own.vertexCount);
      filter.mesh = mesh;
      s.Append(" back " + (filter.sharedMesh == mesh));

      GameObject skinned = new GameObject("Skinned");
      SkinnedMeshRenderer skin = skinned.AddComponent<SkinnedMeshRenderer>();
      skin.sharedMesh = mesh;
      skin.bones = new Transform[] { go.transform, null, skinned.transform };
      Transform[] bones = skin.bones;
      skin.quality = SkinQuality.Bone2;
      skin.updateWhenOffscreen = true;
      skin.localBounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 2, 2));
      s.Append("|skin " + (skin.sharedMesh == mesh) + " bones " + bones.Length + " " + (bones[0] == go.transform) + " " +
               (bones[1] == null) + " " + (bones[2] == skinned.transform) + " " + skin.quality + " " + skin.updateWhenOffscreen +
               " " + V(skin.localBounds.center) + V(skin.localBounds.extents));
      skin.sharedMesh = null;
      s.Append(" none " + (skin.sharedMesh == null));
      return s.ToString();
    }

    // Every public Renderer member, on a mesh renderer with a quad.
    public static string RendererMembers(MeshRenderer renderer, Material a, Material b)
    {
      StringBuilder s = new StringBuilder();
      s.Append("material " + (renderer.sharedMaterial == null) + " " + renderer.sharedMaterials.Length);
      renderer.enabled = false;
      s.Append(" enabled " + renderer.enabled);
      renderer.enabled = true;
      renderer.castShadows = false;
      renderer.receiveShadows = false;
      s.Append(" " + renderer.enabled + " shadows " + renderer.castShadows + " " + renderer.receiveShadows);
      renderer.sharedMaterials = new Material[] { a, b, a };
      renderer.material = b;
      Material[] shared = renderer.sharedMaterials;
      s.Append("|slots " + shared.Length + " " + (shared[0] == b) + " " + (shared[1] == b) + " " + (shared[2] == a));
      renderer.sharedMaterial = a;
      Material own = renderer.material;
      s.Append(" own " + (own != a) + " " + own.name + " " + (renderer.material == own) + " " + (renderer.sharedMaterial == own));
      Material[] owns = renderer.materials;
      s.Append(" owns " + owns.Length + " " + (owns[0] == own) + " " + owns[2].name);
      renderer.materials = new Material[] { b };
      s.Append(" set " + renderer.sharedMaterials.Length + " " + (renderer.sharedMaterial == b));
      renderer.sharedMaterials = new Material[0];
      s.Append(" emptied " + renderer.sharedMaterials.Length + " " + (renderer.sharedMaterial == null));
      renderer.sharedMaterial = a;

      s.Append("|batch " + renderer.isPartOfStaticBatch + " lightmap " + renderer.lightmapIndex);
      renderer.lightmapIndex = 3;
      s.Append(" " + renderer.lightmapIndex);
      renderer.lightmapIndex = -1;
      s.Append(" " + renderer.lightmapIndex);
      renderer.lightmapTilingOffset = new Vector4(2, 3, 0.5f, 0.25f);
      Vector4 tiling = renderer.lightmapTilingOffset;
      s.Append(" tiling " + F(tiling.x) + " " + F(tiling.y) + " " + F(tiling.z) + " " + F(tiling.w));
      s.Append(" visible " + renderer.isVisible + " probes " + renderer.useLightProbes + " " + (renderer.lightProbeAnchor == null));
      renderer.useLightProbes = true;
      renderer.lightProbeAnchor = renderer.transform;
      s.Append(" " + renderer.useLightProbes + " " + (renderer.lightProbeAnchor == renderer.transform));

      renderer.transform.position = new Vector3(1, 2, 3);
      Matrix4x4 toWorld = renderer.localToWorldMatrix;
      Matrix4x4 toLocal = renderer.worldToLocalMatrix;
      Bounds bounds = renderer.bounds;
      s.Append("|matrices " + F(toWorld.m03) + " " + F(toWorld.m13) + " " + F(toLocal.m23) + " bounds " + V(bounds.center) +
               V(bounds.extents));
      MaterialPropertyBlock block = new MaterialPropertyBlock();
      block.AddFloat(Shader.PropertyToID("_Gloss"), 0.5f);
      renderer.SetPropertyBlock(block);
      renderer.SetPropertyBlock(null);
      return s.ToString();
    }

    public static string MaterialArrayNull(Renderer renderer) { return Raised(() => renderer.sharedMaterials = null); }
    public static string CombineInto(Mesh target, Mesh source)
    {
      CombineInstance instance = new CombineInstance();
      instance.mesh = source;
      instance.transform = Identity();
      return Raised(() => target.CombineMeshes(new CombineInstance[] { instance }));
    }
    public static string Enabled(Renderer renderer) { return Raised(() => renderer.enabled = renderer.enabled); }
    public static string Render(Renderer renderer, int subset) { return Raised(() => renderer.Render(subset)); }
    public static string SetPassAndRender(Material material, Renderer renderer)
    {
      return material.SetPass(0) + " " + Raised(() => renderer.Render(0));
    }
    public static string SetVertices(Mesh mesh, int count) { return Raised(() => mesh.vertices = new Vector3[count]); }
    public static string SetTriangles(Mesh mesh, int count, int submesh)
    {
      int[] indices = new int[count];
      return mesh.SetTriangles(indices, submesh).ToString();
    }
    public static string SetAllTriangles(Mesh mesh, int count)
    {
      mesh.triangles = new int[count];
      return mesh.subMeshCount.ToString();
    }
    // The small components: projector, skybox, lens flare, trail and line.
    public static string ComponentMembers(GameObject go, Material material)
    {
      StringBuilder s = new StringBuilder();
      Projector projector = go.AddComponent<Projector>();
      projector.nearClipPlane = 0.5f;
      projector.farClipPlane = 40;
      projector.fieldOfView = 45;
      projector.aspectRatio = 2;
      projector.orthographic = true;
      projector.orthographicSize = 3;
      projector.ignoreLayers = 5;
      projector.material = material;
      s.Append("projector " + F(projector.nearClipPlane) + " " + F(projector.farClipPlane) + " " + F(projector.fieldOfView) + " " +
               F(projector.aspectRatio) + " " + projector.orthographic + " " + F(projector.orthographicSize) + " " +
               projector.ignoreLayers + " " + (projector.material == material));

      Skybox skybox = go.AddComponent<Skybox>();
      s.Append("|skybox " + (skybox.material == null));
      skybox.material = material;
      s.Append(" " + (skybox.material == material));

      LensFlare flare = go.AddComponent<LensFlare>();
      flare.flare = null;
      flare.brightness = 0.75f;
      flare.color = new Color(1, 0.5f, 0, 1);
      s.Append("|flare " + (flare.flare == null) + " " + F(flare.brightness) + " " + F(flare.color.g));

      GameObject trailObject = new GameObject("Trail");
      TrailRenderer trail = trailObject.AddComponent<TrailRenderer>();
      trail.time = 2;
      trail.startWidth = 0.5f;
      trail.endWidth = 0.25f;
      s.Append("|trail " + F(trail.time) + " " + F(trail.startWidth) + " " + F(trail.endWidth) + " " + trail.autodestruct);
      trail.autodestruct = true;
      s.Append(" " + trail.autodestruct);

      GameObject lineObject = new GameObject("Line");
      LineRenderer line = lineObject.AddComponent<LineRenderer>();
      line.SetWidth(0.5f, 2);
      line.SetColors(new Color(1.2f, -0.1f, 0.5f, 1), new Color(0, 0.25f, 1, 0.5f));
      line.SetVertexCount(3);
      line.SetPosition(1, new Vector3(1, 2, 3));
      line.SetPosition(3, new Vector3(9, 9, 9));
      line.useWorldSpace = false;
      s.Append("|line " + line.useWorldSpace);
      return s.ToString();
    }

    public static string Autodestruct(TrailRenderer trail) { return trail.autodestruct.ToString(); }
    public static string SetAutodestruct(TrailRenderer trail, bool value)
    {
      trail.autodestruct = value;
      return trail.autodestruct.ToString();
    }

    // Static batching of the two objects, world space.
    public static string Batch(GameObject a, GameObject b)
    {
      StaticBatchingUtility.Combine(new GameObject[] { a, b }, null);
      Mesh batched = a.GetComponent<MeshFilter>().sharedMesh;
      MeshRenderer renderer = a.GetComponent<MeshRenderer>();
      return (batched == b.GetComponent<MeshFilter>().sharedMesh) + " " + batched.vertexCount + " " + batched.subMeshCount +
             " " + renderer.isPartOfStaticBatch + " " + V(batched.vertices[4]);
    }
  }
}
