// The terrain surface's per-camera work and its base map.
//
// Steps 1 to 3 of the terrain renderer on a 1025 x 1025 terrain (1000 m
// square, rolling hills, four splat layers) for one camera per frame, as the
// player runs them before the camera culls: the patch split by screen error,
// the neighbour repair and stitching, and the queueing of each drawn patch's
// renderers. Once from a camera that stands still (meshes kept across frames)
// and once from a camera flying a circle over the terrain (patches split and
// merge every frame). No peer: the figure is the cost per camera.
//
// The 1024 x 1024 base map of 8 splat layers (512 x 512 textures tiled every
// 15 m, two 512 x 512 control maps) beside pixman compositing the same
// layers: each layer's texture level the base map samples, tiled by a
// nearest-neighbour transform, weighted by its control channel (an A8 mask
// scaled to the base map) and added into the destination (PIXMAN_OP_ADD).
// Counter: base-map pixels per second.

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/SplatDatabase.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Runtime/Terrain/TerrainWorldClasses.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
// Times two parts of the terrain runtime on generated data, so no asset files are read.
// StartTerrainWorld has to run before an object is created; NewTerrain then builds the heights,
// splat textures and control weights from fixed formulas, so each run sees the same input. The
// step benchmarks place a camera and call RunSteps once per iteration, while the base map pair
// shares the terrain kept by EightSplatTerrain. Terrains and cameras are function-local statics,
// because the library may call a benchmark function several times while it settles on an iteration
// count.
constexpr int32_t kHeightmapResolution = 1025;
const Vector3f kTerrainSize(1000.0f, 200.0f, 1000.0f);
constexpr int32_t kAlphamapResolution = 512;
constexpr int32_t kBasemapResolution = 1024;
constexpr int32_t kSplatTextureSize = 512;
constexpr float kTileSize = 15.0f;

// Builds a minimal shader whose properties carry the control map and four layer textures. The
// queue decides the drawing order: Geometry-100 sorts ahead of Geometry-99, so the first pass lies
// under the add pass.
std::string SplatShader(const char* name, const char* queue)
{
  return std::string("Shader \"") + name +
         "\" { Properties { _Control (\"Control\", 2D) = \"red\" {} _Splat0 (\"L0\", 2D) = \"white\" {} "
         "_Splat1 (\"L1\", 2D) = \"white\" {} _Splat2 (\"L2\", 2D) = \"white\" {} _Splat3 (\"L3\", 2D) = \"white\" {} "
         "_MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Tags { \"SplatCount\" = \"4\" \"Queue\" = \"" +
         queue + "\" } Pass { SetTexture [_Control] { combine texture } } } }";
}

// The mapper finds a shader by the name given here, so it must match the name the splat materials
// ask for. The script text is set before the shader is registered.
void AddShader(ScriptMapper& mapper, const char* name, const std::string& text)
{
  auto* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  shader->Reset();
  shader->SetScript(text);
  mapper.AddShader(shader, name);
}

// The class system as the player starts it, the batch-mode device, a scene
// and the shaders the splat materials look up by name; once per process.
void StartTerrainWorld()
{
  // The static's initialiser runs the whole start-up on the first call, and later calls fall
  // through, so each benchmark can call this without caring which one runs first. The class system
  // comes first because the manager and shader objects below are created through it.
  static const bool started = [] {
    ProvideTerrainWorldClasses();
    StartClassSystemAsThePlayerDoes();
    ApplyGraphicsCapsProfile("default");
    SetGfxDevice(new NullGfxDevice());
    SetManagerInSlot(kSceneSlot, CreateObjectOfClass(Scene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    auto* mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kScriptMapperSlot, mapper);
    AddShader(*mapper, "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
              SplatShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Geometry-100"));
    AddShader(*mapper, "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass",
              SplatShader("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Geometry-99"));
    AddShader(*mapper, "Diffuse",
              "Shader \"Diffuse\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
              "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }");
    SetRenderWindowRect(Rectf(0, 0, 1280, 720));
    return true;
  }();
  (void)started;
}

// Fills a texture with an opaque pattern that the layer number shifts, so layers differ in
// content. Texel x 2, y 3 of layer 1 gets 14 + 31 = 45 in the lowest byte, 15 + 17 = 32 in the
// next and 1 + 40 = 41 in the third.
Texture2D* NewSplatTexture(int32_t layer)
{
  auto* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  texture->Reset();
  texture->InitTexture(kSplatTextureSize, kSplatTextureSize, kTexFormatRGBA32, Texture2D::kMipmapMask, 1);
  uint8_t* bytes = texture->GetRawImageData();
  for (int32_t y = 0; y < kSplatTextureSize; ++y)
    for (int32_t x = 0; x < kSplatTextureSize; ++x)
    {
      const uint32_t value = 0xFF000000u | uint32_t((x * 7 + layer * 31) & 0xFF) | uint32_t((y * 5 + layer * 17) & 0xFF) << 8 |
                             uint32_t(((x ^ y) + layer * 40) & 0xFF) << 16;
      std::memcpy(bytes + (size_t(y) * kSplatTextureSize + x) * 4, &value, 4);
    }
  texture->UpdateImageData();
  return texture;
}

// Smooth weights of `layers` layers summing to 1 at every control texel.
std::vector<float> LayerWeights(int32_t layers)
{
  std::vector<float> weights(size_t(kAlphamapResolution) * kAlphamapResolution * layers);
  for (int32_t y = 0; y < kAlphamapResolution; ++y)
    for (int32_t x = 0; x < kAlphamapResolution; ++x)
    {
      // Weights are interleaved, with all layers of a texel side by side: with 4 layers, layer 2
      // of texel x 1, y 0 is element 6.
      float* w = &weights[(size_t(y) * kAlphamapResolution + x) * layers];
      float sum = 0.0f;
      for (int32_t s = 0; s < layers; ++s)
      {
        // The product of sine and cosine lies between -1 and 1, so the raw weight lies between 0
        // and 2 and is not negative. Each layer has its own frequencies. At x 0 the sine is 0, so
        // every raw weight is 1 and four layers end up with 0.25 each.
        w[s] = 1.0f + std::sin(0.02f * float(x) * float(s + 1)) * std::cos(0.015f * float(y) * float(layers - s));
        sum += w[s];
      }
      for (int32_t s = 0; s < layers; ++s)
        w[s] /= sum;
    }
  return weights;
}

// The object is not freed here, and callers keep the reference in a static for the life of the
// process. Resolution and size are set before the samples, which are laid out for that resolution.
TerrainData& NewTerrain(int32_t layers)
{
  auto* data = static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  data->GetHeightmap().SetResolution(kHeightmapResolution);
  data->GetHeightmap().SetSize(kTerrainSize);
  data->PostLoad(kPostLoadCreated);
  // One float per sample, row by row, 1,050,625 in all. The formula stays between 0.15 and 0.85,
  // so no sample reaches 0 or 1; its last term adds short ripples to the long hills.
  std::vector<float> heights(size_t(kHeightmapResolution) * kHeightmapResolution);
  for (int32_t y = 0; y < kHeightmapResolution; ++y)
    for (int32_t x = 0; x < kHeightmapResolution; ++x)
      heights[size_t(y) * kHeightmapResolution + x] =
        0.5f + 0.3f * std::sin(0.02f * float(x)) * std::cos(0.017f * float(y)) + 0.05f * std::sin(0.2f * float(x + y));
  data->GetHeightmap().SetHeights(0, 0, kHeightmapResolution, kHeightmapResolution, heights.data(), false);
  SplatDatabase& splats = data->GetSplatDatabase();
  splats.SetAlphamapResolution(kAlphamapResolution);
  splats.SetBaseMapResolution(kBasemapResolution);
  std::vector<SplatPrototype> prototypes(static_cast<size_t>(layers));
  for (int32_t s = 0; s < layers; ++s)
  {
    prototypes[size_t(s)].texture = NewSplatTexture(s);
    prototypes[size_t(s)].tileSize = Vector2f(kTileSize, kTileSize);
  }
  // The layers are set before the weights, since the weight array holds one channel per layer.
  splats.SetSplatPrototypes(prototypes);
  const std::vector<float> weights = LayerWeights(layers);
  splats.SetAlphamaps(0, 0, kAlphamapResolution, kAlphamapResolution, weights.data());
  return *data;
}

Camera& NewCamera()
{
  GameObject& gameObject = CreateGameObject("camera", "Transform", nullptr);
  auto* camera = static_cast<Camera*>(AddComponent(gameObject, Camera::kClassID, nullptr, nullptr));
  // Beyond the terrain's diagonal of about 1,414 m, so the far plane does not cut off distant
  // patches.
  camera->SetFar(2000.0f);
  return *camera;
}

// Puts the camera on a circle of radius 350 m around the terrain's centre, so x and z stay between
// 150 and 850 and the camera never leaves the terrain. At angle 0 it stands at (850, 180, 500) and
// looks along +z, about 19 degrees downwards.
void PlaceCamera(Camera& camera, float angle)
{
  Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
  const Vector3f position(500.0f + 350.0f * std::cos(angle), 180.0f, 500.0f + 350.0f * std::sin(angle));
  transform.SetPosition(position);
  // Looking ahead along the circle and down at the ground.
  const Vector3f ahead(-std::sin(angle), -0.35f, std::cos(angle));
  Quaternionf rotation;
  // When no rotation can be made from the direction, the camera keeps the one it had.
  if (LookRotationToQuaternion(Normalize(ahead), Vector3f::yAxis, &rotation))
    transform.SetRotation(rotation);
}

// One frame of terrain work for one camera. The queue is emptied first because step 3 adds
// renderers to it; without that, each iteration would leave the camera with a longer list than the
// last.
void RunSteps(TerrainRenderer& renderer, Camera& camera)
{
  ClearIntermediateRenderers(camera.GetIntermediateRenderers(), 0);
  renderer.RenderStep1(camera, 0, 5.0f, 1000.0f);
  renderer.RenderStep2();
  renderer.RenderStep3(camera, 0, false);
}

void BM_TerrainStepsStillCamera(benchmark::State& state)
{
  StartTerrainWorld();
  static TerrainData& data = NewTerrain(4);
  static Camera& camera = NewCamera();
  TerrainRenderer renderer(PPtr<TerrainData>(&data), Vector3f::zero, -1);
  PlaceCamera(camera, 0.0f);
  // An untimed first frame does the initial split and mesh building, so the loop measures only
  // frames that can reuse them.
  RunSteps(renderer, camera);
  for (auto _ : state)
    RunSteps(renderer, camera);
  // The camera is static and outlives the local renderer, so its queue is emptied before the
  // renderer is destroyed.
  ClearIntermediateRenderers(camera.GetIntermediateRenderers(), 0);
  state.SetItemsProcessed(state.iterations());
  state.counters["patches"] = double(renderer.GetPatches().size());
}
BENCHMARK(BM_TerrainStepsStillCamera)->Unit(benchmark::kMicrosecond);

void BM_TerrainStepsFlyingCamera(benchmark::State& state)
{
  StartTerrainWorld();
  static TerrainData& data = NewTerrain(4);
  static Camera& camera = NewCamera();
  TerrainRenderer renderer(PPtr<TerrainData>(&data), Vector3f::zero, -1);
  // Each call starts again at angle 0 with a new renderer, and its first frame is part of the
  // timing. One step moves the camera about 3.7 m.
  float angle = 0.0f;
  for (auto _ : state)
  {
    // A turn of the circle every 600 frames.
    angle += 2.0f * 3.14159265f / 600.0f;
    PlaceCamera(camera, angle);
    RunSteps(renderer, camera);
  }
  ClearIntermediateRenderers(camera.GetIntermediateRenderers(), 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainStepsFlyingCamera)->Unit(benchmark::kMicrosecond);

// Both base map benchmarks take their layers from this one terrain, so they work on the same
// textures and weights. The world is started before the static is built.
TerrainData& EightSplatTerrain()
{
  StartTerrainWorld();
  static TerrainData& data = NewTerrain(8);
  return data;
}

void BM_Basemap8Splats(benchmark::State& state)
{
  SplatDatabase& splats = EightSplatTerrain().GetSplatDatabase();
  for (auto _ : state)
    splats.RecalculateBasemap(false);
  // Counts each base map pixel once per iteration, however many layers went into it; the rate flag
  // divides the total by the elapsed time.
  state.counters["pixels/s"] =
    benchmark::Counter(double(state.iterations()) * kBasemapResolution * kBasemapResolution, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Basemap8Splats)->Unit(benchmark::kMillisecond);

// The texture level the base map samples for a layer (as the splat database
// chooses it: about one texel per base-map pixel), read out as RGBA32.
std::vector<uint32_t> SampledLevel(Texture2D& texture, int32_t& side)
{
  // With 1000 m of terrain and 15 m tiles there are 66.67 tiles across the map, so a tile covers
  // 15 whole pixels. The ratio is 262144 / 225 = 1165, half its base-2 logarithm is 5.09, and
  // level 5 of a 512 texture is 16 texels wide.
  const float tiles = kTerrainSize.x / kTileSize;
  const int32_t pixelsPerTile = std::max(1, int32_t(float(kBasemapResolution) / tiles));
  const int32_t ratio = texture.GetDataWidth() * texture.GetDataHeight() / (pixelsPerTile * pixelsPerTile);
  // The integer division gives 0 when the texture has fewer texels than the tile has pixels; level
  // 0 is then taken without computing a logarithm of zero. The upper bound keeps the level within
  // the texture's chain.
  const int32_t mip =
    ratio > 0 ? std::min(std::max(0, int32_t(0.5 * std::log(double(ratio)) / std::log(2.0))), texture.CountMipmaps() - 1) : 0;
  side = std::max(1, texture.GetDataWidth() >> mip);
  std::vector<uint32_t> pixels(size_t(side) * side);
  ImageReference to(side, side, side * 4, kTexFormatRGBA32, pixels.data());
  texture.ReadMipAsRGBA32(mip, to);
  return pixels;
}

void BM_PixmanAddComposite8Splats(benchmark::State& state)
{
  SplatDatabase& splats = EightSplatTerrain().GetSplatDatabase();
  const int32_t layers = splats.GetSplatCount();
  std::vector<uint8_t> control(size_t(kAlphamapResolution) * kAlphamapResolution * layers);
  splats.GetAlphamapBytes(control.data());

  // Pixman reads the pixels through the pointers it is given and does not copy them, so both
  // vectors must keep their storage until the images are released.
  struct Layer
  {
    std::vector<uint32_t> texels;
    std::vector<uint8_t> weights;
    pixman_image_t* source = nullptr;
    pixman_image_t* mask = nullptr;
  };
  std::vector<Layer> prepared(static_cast<size_t>(layers));
  // Pixman needs rows whose length in bytes is a multiple of four. A width of 512 stays as it is;
  // 510 would become 512.
  const int32_t maskStride = (kAlphamapResolution + 3) & ~3;
  for (int32_t s = 0; s < layers; ++s)
  {
    Layer& layer = prepared[size_t(s)];
    int32_t side = 0;
    layer.texels = SampledLevel(*splats.GetSplatPrototypes()[size_t(s)].texture, side);
    // RGBA32 bytes in memory are A8B8G8R8 as a little-endian word.
    layer.source = pixman_image_create_bits(PIXMAN_a8b8g8r8, side, side, layer.texels.data(), side * 4);
    pixman_image_set_repeat(layer.source, PIXMAN_REPEAT_NORMAL);
    pixman_image_set_filter(layer.source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_transform_t texelsPerPixel;
    // The transform maps destination pixels to source texels. With a 16-texel level this is 16 *
    // 66.67 / 1024, about 1.04 texels per pixel, and the repeat mode wraps the coordinates that
    // run past the level's edge.
    const double scale = double(side) * (kTerrainSize.x / kTileSize) / kBasemapResolution;
    pixman_transform_init_scale(&texelsPerPixel, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
    pixman_image_set_transform(layer.source, &texelsPerPixel);

    layer.weights.resize(size_t(maskStride) * kAlphamapResolution);
    // Picks this layer's channel out of the interleaved control bytes into a plane of its own,
    // since a mask holds a single channel.
    for (int32_t y = 0; y < kAlphamapResolution; ++y)
      for (int32_t x = 0; x < kAlphamapResolution; ++x)
        layer.weights[size_t(y) * maskStride + x] = control[(size_t(y) * kAlphamapResolution + x) * layers + s];
    layer.mask = pixman_image_create_bits(PIXMAN_a8, kAlphamapResolution, kAlphamapResolution,
                                          reinterpret_cast<uint32_t*>(layer.weights.data()), maskStride);
    pixman_image_set_filter(layer.mask, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_transform_t controlPerPixel;
    // Comes to 0.5, so each control texel covers a block of 2 x 2 base map pixels.
    const double maskScale = double(kAlphamapResolution) / kBasemapResolution;
    pixman_transform_init_scale(&controlPerPixel, pixman_double_to_fixed(maskScale), pixman_double_to_fixed(maskScale));
    pixman_image_set_transform(layer.mask, &controlPerPixel);
  }
  std::vector<uint32_t> destination(size_t(kBasemapResolution) * kBasemapResolution);
  pixman_image_t* target =
    pixman_image_create_bits(PIXMAN_a8b8g8r8, kBasemapResolution, kBasemapResolution, destination.data(), kBasemapResolution * 4);

  for (auto _ : state)
  {
    // The add operator accumulates into the target, so without clearing, later iterations would
    // add to the previous result. The clearing is part of the measured time.
    std::memset(destination.data(), 0, destination.size() * 4);
    for (const Layer& layer : prepared)
      pixman_image_composite32(PIXMAN_OP_ADD, layer.source, layer.mask, target, 0, 0, 0, 0, 0, 0, kBasemapResolution,
                               kBasemapResolution);
    benchmark::DoNotOptimize(destination.data());
  }
  state.counters["pixels/s"] =
    benchmark::Counter(double(state.iterations()) * kBasemapResolution * kBasemapResolution, benchmark::Counter::kIsRate);
  pixman_image_unref(target);
  for (Layer& layer : prepared)
  {
    pixman_image_unref(layer.source);
    pixman_image_unref(layer.mask);
  }
}
BENCHMARK(BM_PixmanAddComposite8Splats)->Unit(benchmark::kMillisecond);
}  // namespace
