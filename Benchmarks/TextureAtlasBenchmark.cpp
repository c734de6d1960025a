// Atlas placement of 50 mixed-size textures (16 to 256 pixels a side, some
// with padding) beside stb_rect_pack's skyline packer driven through the same
// growth steps (powers of two, width and height alternately). Both report
// occupancy: the placed area over the final atlas area.

#include "Runtime/Geometry/TextureAtlas.h"

#include <benchmark/benchmark.h>
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Packs one fixed set of rectangles with the engine's atlas placement and with stb_rect_pack, once
// without padding and once with a padding of 2. MixedSizes gives both sides the same input and
// Occupancy scores both results, so the counters can be compared directly. The limit below bounds
// each side of the atlas in both benchmarks.
constexpr int32_t kMaximumSize = 2048;

std::vector<AtlasItem> MixedSizes(int32_t count)
{
  std::mt19937 random(50);
  std::uniform_int_distribution<int32_t> side(16, 256);
  std::vector<AtlasItem> items(static_cast<size_t>(count));
  for (AtlasItem& item : items)
  {
    item.width = side(random);
    item.height = side(random);
  }
  // Largest area first; the stable sort keeps equal areas in the order they were drawn.
  std::stable_sort(items.begin(), items.end(), [](const AtlasItem& a, const AtlasItem& b) {
    return int64_t(a.width) * a.height > int64_t(b.width) * b.height;
  });
  return items;
}

// Only the items' own areas count, so padding shows up as lost space. Two 100 x 50 items in a 128
// x 128 atlas give 10000 / 16384, about 0.61.
double Occupancy(const std::vector<AtlasItem>& items, int32_t width, int32_t height)
{
  double area = 0;
  for (const AtlasItem& item : items)
    area += double(item.width) * item.height;
  return area / (double(width) * height);
}

void BM_AtlasPlacement(benchmark::State& state)
{
  const std::vector<AtlasItem> sizes = MixedSizes(50);
  const int32_t padding = int32_t(state.range(0));
  int32_t width = 0;
  int32_t height = 0;
  std::vector<AtlasItem> items;
  for (auto _ : state)
  {
    // Placement writes into the items, so each iteration starts from a new copy.
    items = sizes;
    bool align = false;
    if (!PlaceAtlasItems(items.data(), items.size(), kMaximumSize, padding, align, width, height))
      state.SkipWithError("did not fit");
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["occupancy"] = Occupancy(items, width, height);
  // The side of a square with the same area: 2048 x 1024 gives about 1448.
  state.counters["atlas_side"] = std::sqrt(double(width) * height);
}
BENCHMARK(BM_AtlasPlacement)->Arg(0)->Arg(2);

void BM_StbRectPack(benchmark::State& state)
{
  const std::vector<AtlasItem> sizes = MixedSizes(50);
  const int32_t padding = int32_t(state.range(0));
  int64_t total = 0;
  for (const AtlasItem& item : sizes)
    total += int64_t(item.width) * item.height;
  std::vector<stbrp_rect> rects(sizes.size());
  // One node per texel of the widest atlas, which lets the packer work at full horizontal
  // resolution at every width tried.
  std::vector<stbrp_node> nodes(kMaximumSize);
  int32_t width = 0;
  int32_t height = 0;
  for (auto _ : state)
  {
    // The starting size comes from the unpadded area. For 500,000 texels the root is 707, so the
    // width is 1024; 500000 / 1024 = 488 then gives a height of 512.
    width = std::min<int32_t>(kMaximumSize, int32_t(std::bit_ceil(uint64_t(std::sqrt(double(total))))));
    height = std::min<int32_t>(kMaximumSize, int32_t(std::bit_ceil(uint64_t(total / width))));
    for (;;)
    {
      for (size_t i = 0; i < sizes.size(); ++i)
      {
        rects[i].id = int(i);
        rects[i].w = sizes[i].width + padding;
        rects[i].h = sizes[i].height + padding;
      }
      stbrp_context context;
      stbrp_init_target(&context, width, height, nodes.data(), int(nodes.size()));
      // The result is 1 only when every rectangle was placed; otherwise the atlas grows and
      // packing starts again from an empty one.
      if (stbrp_pack_rects(&context, rects.data(), int(rects.size())) == 1)
        break;
      // Neither side can grow any more, so the loop has to end here.
      if (width == kMaximumSize && height == kMaximumSize)
      {
        state.SkipWithError("did not fit");
        break;
      }
      // The shorter side doubles, and the height goes first when both are equal: 1024 x 1024
      // becomes 1024 x 2048, then 2048 x 2048.
      if (width == kMaximumSize)
        height *= 2;
      else if (height == kMaximumSize || width < height)
        width *= 2;
      else
        height *= 2;
    }
    benchmark::DoNotOptimize(rects.data());
  }
  state.counters["occupancy"] = Occupancy(sizes, width, height);
  state.counters["atlas_side"] = std::sqrt(double(width) * height);
}
BENCHMARK(BM_StbRectPack)->Arg(0)->Arg(2);
}
