// Decompressing a stored compressed mesh of 60,000 vertices with every
// channel (position, normal, colour, two texture sets, tangent), a skin of up
// to four bones a vertex and 357,006 indices, beside meshoptimizer decoding
// the same mesh as a user of it would store it: a vertex stream of float
// positions, colours, 16-bit texture coordinates, bone indices and 8-bit
// weights; 8-bit octahedral normals and tangents in streams of their own
// (meshopt_decodeVertexBuffer, then meshopt_decodeFilterOct in place); and
// the index buffer (meshopt_decodeIndexBuffer). Both end with a whole mesh in
// memory: ours as the float channels the renderer reads, meshoptimizer's as
// the quantised vertex it was given.
//
// Then 60,000 rotation keys: PackedBitVectorQuat::UnpackQuats (32 bits a
// quaternion, floats out) beside meshopt_decodeFilterQuat on 16-bit
// components with 12-bit precision (in place, so each run copies the encoded
// keys first), with the snorm16 results turned into floats as ours are.
//
// The compressed sizes of both forms are reported as counters.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"

namespace
{
constexpr uint32_t kColumns = 300;
constexpr uint32_t kRows = 200;
// 300 * 200 = 60000, which keeps every vertex index within 16 bits.
constexpr uint32_t kVertices = kColumns * kRows;
// Sets one low bit per channel; a count of 6, for example, gives binary 111111.
constexpr uint32_t kAllChannels = (1u << kShaderChannelCount) - 1;

// The same mesh in both forms.
struct SourceMesh
{
  // The per-vertex arrays run in parallel: entry r * kColumns + c of each describes the same
  // vertex.
  std::vector<Vector3f> positions, normals;
  std::vector<Vector4f> tangents;
  std::vector<Vector2f> uv0, uv1;
  std::vector<ColorRGBA32> colors;
  std::vector<BoneInfluence> skin;
  std::vector<uint16_t> indices;

  SourceMesh()
  {
    // A fixed seed gives the same skin on each run of one build, so the compressed sizes can be
    // compared between runs.
    std::mt19937 random(60000);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (uint32_t r = 0; r < kRows; ++r)
    {
      for (uint32_t c = 0; c < kColumns; ++c)
      {
        // A rippled sheet, so neighbours are alike as in real meshes.
        const float x = float(c) * 0.1f, z = float(r) * 0.1f, y = std::sin(x) * std::cos(z);
        positions.push_back(Vector3f(x, y, z));
        // For y = sin(x) * cos(z) the normal is (-dy/dx, 1, -dy/dz) before scaling. The tangent
        // below is (1, dy/dx, 0), so their dot product is zero.
        normals.push_back(Normalize(Vector3f(-std::cos(x) * std::cos(z), 1.0f, std::sin(x) * std::sin(z))));
        const Vector3f t = Normalize(Vector3f(1.0f, std::cos(x) * std::cos(z), 0.0f));
        // The sign in w alternates by row, -1 on even rows and 1 on odd ones, so both signs have
        // to be stored.
        tangents.push_back(Vector4f(t.x, t.y, t.z, (r & 1) != 0 ? 1.0f : -1.0f));
        uv0.push_back(Vector2f(float(c) / kColumns, float(r) / kRows));
        // Squeezes the second set into u below 0.5 and v from 0.5 up to 1. Both sets stay within 0
        // to 1, the range the 16-bit unorm encoding of the peer can hold.
        uv1.push_back(Vector2f(float(c) / kColumns * 0.5f, float(r) / kRows * 0.5f + 0.5f));
        // The casts wrap modulo 256: column 299 gives red 43.
        colors.push_back(ColorRGBA32(uint8_t(c), uint8_t(r), uint8_t(c + r), 255));
        BoneInfluence influence;
        const int bones = 1 + int(random() % 4);
        float sum = 0.0f;
        for (int j = 0; j < bones; ++j)
        {
          // Each weight is at least 0.1, so sum cannot be zero when the weights are divided by it.
          influence.weight[j] = 0.1f + std::fabs(unit(random));
          // Ten neighbouring columns share their bones. The highest index reached is 299 / 10 + 3
          // = 32, which also fits the peer's 8-bit bone index.
          influence.boneIndex[j] = int32_t((c / 10 + j) % 64);
          sum += influence.weight[j];
        }
        for (float& w : influence.weight)
          w /= sum;
        skin.push_back(influence);
      }
    }
    for (uint32_t r = 0; r + 1 < kRows; ++r)
    {
      for (uint32_t c = 0; c + 1 < kColumns; ++c)
      {
        // The first quad gives a = 0, b = 1, d = 300, e = 301. The loops stop one row and one
        // column early, so the largest index is 59999 and 199 * 299 quads give 357006 indices.
        const uint16_t a = uint16_t(r * kColumns + c), b = uint16_t(a + 1), d = uint16_t(a + kColumns), e = uint16_t(d + 1);
        indices.insert(indices.end(), {a, d, b, b, d, e});
      }
    }
  }
};

const SourceMesh& Source()
{
  static const SourceMesh kSource;
  return kSource;
}

// Writes one channel of the interleaved vertex data, stepping by that channel's stride. Nothing is
// checked: the mesh must already have the channel, with room for values.size() vertices and for
// sizeof(T) bytes in each.
template<class T>
void Fill(Mesh& mesh, int32_t channel, const std::vector<T>& values)
{
  uint8_t* p = mesh.GetVertexData().GetChannelPointer(channel);
  const uint32_t stride = mesh.GetVertexData().GetChannel(channel).stride;
  for (size_t i = 0; i < values.size(); ++i)
    memcpy(p + i * stride, &values[i], sizeof(T));
}

// Builds the mesh once through its normal interface, compresses it into record and keeps the
// sizes; the source mesh itself is dropped at the end of the constructor.
struct OurForm
{
  CompressedMesh record;
  size_t compressedBytes = 0;
  size_t outputBytes = 0;

  OurForm()
  {
    InitVertexStreamLayouts();
    const SourceMesh& s = Source();
    Mesh mesh(kMemDefault, kCreateObjectDefault);
    // Must come before the Fill calls, which write through pointers into the storage made here.
    mesh.ResizeVertices(kVertices, kAllChannels);
    Fill(mesh, kShaderChannelVertex, s.positions);
    Fill(mesh, kShaderChannelNormal, s.normals);
    Fill(mesh, kShaderChannelColor, s.colors);
    Fill(mesh, kShaderChannelTexCoord0, s.uv0);
    Fill(mesh, kShaderChannelTexCoord1, s.uv1);
    Fill(mesh, kShaderChannelTangent, s.tangents);
    mesh.SetIndices(s.indices.data(), uint32_t(s.indices.size()), 0, 0);
    mesh.SetSkinUnchecked(s.skin.data(), s.skin.size());
    record.Compress(mesh, 1);
    const dynamic_array<uint8_t>* arrays[] = {&record.m_Vertices.m_Data, &record.m_UV.m_Data, &record.m_Normals.m_Data,
                                              &record.m_NormalSigns.m_Data, &record.m_Tangents.m_Data,
                                              &record.m_TangentSigns.m_Data, &record.m_Weights.m_Data,
                                              &record.m_BoneIndices.m_Data, &record.m_Triangles.m_Data, &record.m_Colors.m_Data};
    // Counts only the packed bytes in each m_Data, not the other fields of the record.
    for (const dynamic_array<uint8_t>* a : arrays)
      compressedBytes += a->size();
    outputBytes = mesh.GetVertexData().GetDataSize() + mesh.GetIndexBuffer().size() + s.skin.size() * sizeof(BoneInfluence);
  }
};

// meshoptimizer's stored form: three vertex streams and the index buffer.
struct PeerVertex
{
  Vector3f position;
  ColorRGBA32 color;
  uint16_t uv0[2], uv1[2];
  uint8_t bones[4], weights[4];
};
// 12 + 4 + 8 + 8 = 32, so there is no padding. Padding bytes would be encoded too and would
// inflate the peer's size.
static_assert(sizeof(PeerVertex) == 32);

struct PeerForm
{
  std::vector<uint8_t> vertices, normals, tangents, indices;
  size_t compressedBytes = 0;
  size_t outputBytes = 0;

  // Reserves the worst-case size, encodes, then shrinks to the byte count the encoder returns. The
  // codec needs a stride that is a multiple of 4, which 32 and 4 both are.
  static std::vector<uint8_t> EncodeVertices(const void* data, size_t stride)
  {
    std::vector<uint8_t> out(meshopt_encodeVertexBufferBound(kVertices, stride));
    out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), data, kVertices, stride));
    return out;
  }

  PeerForm()
  {
    const SourceMesh& s = Source();
    std::vector<PeerVertex> plain(kVertices);
    for (uint32_t v = 0; v < kVertices; ++v)
    {
      PeerVertex& p = plain[v];
      p.position = s.positions[v];
      p.color = s.colors[v];
      for (int c = 0; c < 2; ++c)
      {
        // Maps 0 to 1 onto 0 to 65535 with rounding, so 0.5 becomes 32768. The 8-bit weights work
        // alike: 0.25 becomes 64.
        p.uv0[c] = uint16_t(meshopt_quantizeUnorm(s.uv0[v][c], 16));
        p.uv1[c] = uint16_t(meshopt_quantizeUnorm(s.uv1[v][c], 16));
      }
      for (int j = 0; j < 4; ++j)
      {
        p.bones[j] = uint8_t(s.skin[v].boneIndex[j]);
        p.weights[j] = uint8_t(meshopt_quantizeUnorm(s.skin[v].weight[j], 8));
      }
    }
    // The octahedral filter reads four floats a vector, so the normals get a zero fourth
    // component, while the tangents carry their sign there.
    std::vector<float> normals4(size_t(kVertices) * 4), tangents4(size_t(kVertices) * 4);
    for (uint32_t v = 0; v < kVertices; ++v)
    {
      for (int c = 0; c < 3; ++c)
        normals4[size_t(v) * 4 + c] = s.normals[v][c];
      normals4[size_t(v) * 4 + 3] = 0.0f;
      for (int c = 0; c < 4; ++c)
        tangents4[size_t(v) * 4 + c] = s.tangents[v][c];
    }
    std::vector<uint8_t> octNormals(size_t(kVertices) * 4), octTangents(size_t(kVertices) * 4);
    // The filter encoding comes first and its bytes then go through the vertex codec; decoding has
    // to undo the two in the opposite order.
    meshopt_encodeFilterOct(octNormals.data(), kVertices, 4, 8, normals4.data());
    meshopt_encodeFilterOct(octTangents.data(), kVertices, 4, 8, tangents4.data());
    vertices = EncodeVertices(plain.data(), sizeof(PeerVertex));
    normals = EncodeVertices(octNormals.data(), 4);
    tangents = EncodeVertices(octTangents.data(), 4);
    // Widened because the encoder is given 32-bit indices here; the decoder is later asked for
    // 16-bit ones.
    std::vector<unsigned int> wide(s.indices.begin(), s.indices.end());
    indices.resize(meshopt_encodeIndexBufferBound(wide.size(), kVertices));
    indices.resize(meshopt_encodeIndexBuffer(indices.data(), indices.size(), wide.data(), wide.size()));
    compressedBytes = vertices.size() + normals.size() + tangents.size() + indices.size();
    // The 8 is 4 bytes of normal plus 4 of tangent, so the total is 60000 * 40 + 714012 = 3114012
    // bytes.
    outputBytes = size_t(kVertices) * (sizeof(PeerVertex) + 8) + s.indices.size() * 2;
  }
};

void BM_CompressedMeshDecompress(benchmark::State& state)
{
  // Static, so compression runs once even if the library calls this function several times to
  // settle the iteration count. It also sets up the stream layouts before the mesh below is
  // constructed.
  static const OurForm form;
  Mesh mesh(kMemDefault, kCreateObjectDefault);
  for (auto _ : state)
  {
    const char* reason = form.record.Decompress(mesh);
    benchmark::DoNotOptimize(reason);
    benchmark::DoNotOptimize(mesh.GetVertexData().GetDataPtr());
    benchmark::ClobberMemory();
  }
  // Rates are based on each side's own output size. As the two layouts differ, compare the times
  // rather than the bytes per second.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(form.outputBytes));
  state.counters["compressed_bytes"] = double(form.compressedBytes);
  state.counters["output_bytes"] = double(form.outputBytes);
}

void BM_MeshoptDecodeMesh(benchmark::State& state)
{
  static const PeerForm form;
  std::vector<PeerVertex> vertices(kVertices);
  std::vector<uint8_t> normals(size_t(kVertices) * 4), tangents(size_t(kVertices) * 4);
  std::vector<uint16_t> indices(Source().indices.size());
  for (auto _ : state)
  {
    // Each decoder returns 0 on success, so the combined value is non-zero if one of them fails.
    int failed = meshopt_decodeVertexBuffer(vertices.data(), kVertices, sizeof(PeerVertex), form.vertices.data(), form.vertices.size());
    failed |= meshopt_decodeVertexBuffer(normals.data(), kVertices, 4, form.normals.data(), form.normals.size());
    failed |= meshopt_decodeVertexBuffer(tangents.data(), kVertices, 4, form.tangents.data(), form.tangents.size());
    // Works in place on the bytes just decoded, so it must follow the vertex decoding. Stride 4
    // selects the 8-bit form.
    meshopt_decodeFilterOct(normals.data(), kVertices, 4);
    meshopt_decodeFilterOct(tangents.data(), kVertices, 4);
    failed |= meshopt_decodeIndexBuffer(indices.data(), indices.size(), 2, form.indices.data(), form.indices.size());
    benchmark::DoNotOptimize(failed);
    benchmark::DoNotOptimize(vertices.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(form.outputBytes));
  state.counters["compressed_bytes"] = double(form.compressedBytes);
  state.counters["output_bytes"] = double(form.outputBytes);
}

std::vector<Quaternionf> RotationKeys()
{
  // The same seed for each call means both quaternion benchmarks encode the same keys.
  std::mt19937 random(125);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<Quaternionf> keys(kVertices);
  for (Quaternionf& q : keys)
  {
    q = Quaternionf(unit(random), unit(random), unit(random), unit(random));
    // Scales each key to unit length, as the peer's quaternion filter expects.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    for (int c = 0; c < 4; ++c)
      q[c] /= length;
  }
  return keys;
}

void BM_PackedQuatUnpack(benchmark::State& state)
{
  // The lambda packs the keys once, on the first call, which leaves only unpacking in the timed
  // loop.
  static PackedBitVectorQuat packed = [] {
    const std::vector<Quaternionf> keys = RotationKeys();
    PackedBitVectorQuat p;
    p.PackQuats(keys.data(), uint32_t(keys.size()));
    return p;
  }();
  std::vector<Quaternionf> out(kVertices);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(packed.UnpackQuats(out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * sizeof(Quaternionf)));
  state.counters["compressed_bytes"] = double(packed.m_Data.size());
}

void BM_MeshoptDecodeFilterQuat(benchmark::State& state)
{
  static const std::vector<int16_t> encoded = [] {
    const std::vector<Quaternionf> keys = RotationKeys();
    std::vector<int16_t> e(size_t(kVertices) * 4);
    // Stride 8 means four 16-bit components a key. Passing &keys[0].x relies on the quaternions
    // lying in memory as consecutive x, y, z, w floats.
    meshopt_encodeFilterQuat(e.data(), kVertices, 8, 12, &keys[0].x);
    return e;
  }();
  std::vector<int16_t> work(encoded.size());
  std::vector<Quaternionf> out(kVertices);
  for (auto _ : state)
  {
    memcpy(work.data(), encoded.data(), encoded.size() * sizeof(int16_t));
    meshopt_decodeFilterQuat(work.data(), kVertices, 8);
    for (uint32_t k = 0; k < kVertices; ++k)
    {
      // Turns snorm16 into floats: 32767 becomes 1.0 and -32767 becomes -1.0.
      for (int c = 0; c < 4; ++c)
        out[k][c] = float(work[size_t(k) * 4 + c]) * (1.0f / 32767.0f);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * sizeof(Quaternionf)));
  // 60000 * 8 = 480000 bytes: the filter's output is counted as it is, with no vertex codec
  // applied on top.
  state.counters["compressed_bytes"] = double(encoded.size() * sizeof(int16_t));
}
}

// Each kit benchmark is registered just before its peer, so by default their results appear next
// to each other.
BENCHMARK(BM_CompressedMeshDecompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshoptDecodeMesh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackedQuatUnpack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshoptDecodeFilterQuat)->Unit(benchmark::kMicrosecond);
