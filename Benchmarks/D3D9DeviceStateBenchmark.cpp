// 100,000 blend, depth, raster and stencil state sets, 80% of them repeats of
// the state already set, on the Direct3D 9 reference device: through the
// device's state mirror, and through a generic last-value filter (an
// absl::flat_hash_map from render state to value) that is handed each
// request already translated into its render states. Both report the calls
// that reach the device.
#include <benchmark/benchmark.h>
#include <absl/container/flat_hash_map.h>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>
#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Tests/Support/FakeModuleLoader.h"

namespace
{
// Both benchmarks replay one generated list of requests and differ in who drops the repeats.
// MakeSequence yields (kind, variant, reference) triples; the four Variant functions turn a
// variant into the engine's state descriptions, while Translate turns a whole request into
// Direct3D render state pairs. The two descriptions must agree, so a change to a blend, depth or
// raster variant has to be made in both places. Each benchmark opens its own DeviceSession and
// counts calls in that session's inspector, whose log is emptied with the timer paused before each
// pass.
constexpr int32_t kRequests = 100000;
constexpr int32_t kVariants = 4;

// The order matters: MakeSequence draws kinds below its argument, so passing kStencil (3) draws
// blend, depth and raster only, and passing kKindCount draws all four. Stencil must therefore stay
// the last real kind.
enum Kind : int32_t
{
  kBlend,
  kDepth,
  kRaster,
  kStencil,
  kKindCount
};

struct Request
{
  int32_t kind;
  int32_t variant;
  int32_t reference;  // alpha reference in 1/4 steps, or the stencil reference
};

typedef std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> RenderStates;
// The alpha references 0, 0.25 and 0.5 as the device truncates them.
const DWORD kAlphaRefs[3] = {0, 63, 127};

// Bit 0 turns blending on and bit 1 the alpha test, so variant 3 has both and variant 0 neither.
GfxBlendState BlendVariant(int32_t v)
{
  GfxBlendState state;
  if (v & 1)
  {
    state.srcBlend = state.srcBlendAlpha = kBlendSrcAlpha;
    state.dstBlend = state.dstBlendAlpha = kBlendOneMinusSrcAlpha;
  }
  state.alphaTest = (v & 2) ? kFuncGreater : kFuncDisabled;
  return state;
}
GfxDepthState DepthVariant(int32_t v)
{
  GfxDepthState state;
  state.depthWrite = (v & 1) != 0;
  state.depthFunc = (v & 2) ? kFuncLess : kFuncLEqual;
  return state;
}
// Variant 3 wraps to cull mode 0, as variant 0 has, and differs from it only by its depth bias.
GfxRasterState RasterVariant(int32_t v)
{
  GfxRasterState state;
  state.cullMode = v % 3;
  state.depthBias = v == 3 ? 1 : 0;
  return state;
}
// Variant 0 leaves stencil disabled; among the others, bit 0 lowers the compare function by one
// from kFuncAlways and bit 1 makes a pass replace. Translate reads this function too, so the
// stencil values cannot drift apart.
GfxStencilState StencilVariant(int32_t v)
{
  GfxStencilState state;
  state.stencilEnable = v != 0;
  state.stencilFuncFront = state.stencilFuncBack = kFuncAlways - (v & 1);
  state.stencilPassOpFront = state.stencilPassOpBack = (v & 2) ? kStencilOpReplace : kStencilOpKeep;
  return state;
}

// What each request means in render states, as a caller of a generic filter
// would have computed it (computed once here, in the peer's favour).
RenderStates Translate(const Request& r)
{
  switch (r.kind)
  {
    case kBlend:
    {
      const bool on = (r.variant & 1) != 0;
      const bool test = (r.variant & 2) != 0;
      RenderStates states{{D3DRS_COLORWRITEENABLE, 15}, {D3DRS_ALPHABLENDENABLE, on ? 1u : 0u},
                          {D3DRS_ALPHATESTENABLE, test ? 1u : 0u}};
      // Factors are listed only while blending is on, and the alpha function and reference only
      // while testing is on. Variants 0 to 3 thus give 3, 8, 5 and 10 pairs.
      if (on)
        states.insert(states.end(), {{D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                     {D3DRS_SEPARATEALPHABLENDENABLE, 0}, {D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA},
                                     {D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA}});
      // The reference is an index here and must stay within 0 to 2, which MakeSequence ensures
      // with its modulo 3.
      if (test)
        states.insert(states.end(), {{D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, kAlphaRefs[r.reference]}});
      return states;
    }
    case kDepth:
      return {{D3DRS_ZFUNC, (r.variant & 2) ? DWORD(D3DCMP_LESS) : DWORD(D3DCMP_LESSEQUAL)},
              {D3DRS_ZWRITEENABLE, DWORD(r.variant & 1)}};
    case kRaster:
    {
      const DWORD culls[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
      // Render states are DWORDs, so Direct3D 9 takes the float bias as its bit pattern; a numeric
      // cast would turn the small bias into 0.
      return {{D3DRS_CULLMODE, culls[r.variant % 3]},
              {D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(r.variant == 3 ? 1.44e-6f : 0.0f)},
              {D3DRS_SLOPESCALEDEPTHBIAS, 0}};
    }
    default:
    {
      const GfxStencilState s = StencilVariant(r.variant);
      // The compare function is passed on as a plain number, so this relies on the engine's values
      // matching D3DCMPFUNC. The pass operations are converted: 3 is D3DSTENCILOP_REPLACE and 1 is
      // D3DSTENCILOP_KEEP.
      const DWORD func = DWORD(s.stencilFuncFront), pass = s.stencilPassOpFront == kStencilOpReplace ? 3u : 1u;
      return {{D3DRS_STENCILENABLE, s.stencilEnable ? 1u : 0u}, {D3DRS_TWOSIDEDSTENCILMODE, 1},
              {D3DRS_STENCILMASK, 255}, {D3DRS_STENCILWRITEMASK, 255}, {D3DRS_STENCILFUNC, func},
              {D3DRS_STENCILFAIL, 1}, {D3DRS_STENCILZFAIL, 1}, {D3DRS_STENCILPASS, pass},
              {D3DRS_CCW_STENCILFUNC, func}, {D3DRS_CCW_STENCILFAIL, 1}, {D3DRS_CCW_STENCILZFAIL, 1},
              {D3DRS_CCW_STENCILPASS, pass}, {D3DRS_STENCILREF, DWORD(r.reference)}};
    }
  }
}

// The sequence: each request repeats the last one of its kind four times in
// five, else picks another variant and reference (a fixed generator). kinds
// 3 leaves stencil out: the device resends all stencil states whenever the
// stencil object or reference changes, by design.
std::vector<Request> MakeSequence(int32_t kinds)
{
  std::vector<Request> sequence;
  Request last[kKindCount];
  for (int32_t k = 0; k < kKindCount; ++k)
    last[k] = Request{k, 0, 0};
  uint32_t seed = 12345;
  // The low 8 bits are dropped because the low bits of a generator modulo 2^32 repeat with short
  // periods, which would show in the small modulos below.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int32_t i = 0; i < kRequests; ++i)
  {
    const int32_t kind = int32_t(next() % uint32_t(kinds));
    Request r = last[kind];
    if (next() % 5 == 0)
    {
      const int32_t variant = r.variant;
      const int32_t reference = r.reference;
      // Draws again until the pair differs from the last one; with 12 pairs possible, one always
      // remains to be found. Depth and raster ignore the reference, so a new pair there may still
      // mean the same state.
      while (r.variant == variant && r.reference == reference)
      {
        r.variant = int32_t(next() % kVariants);
        r.reference = int32_t(next() % 3);
      }
    }
    last[kind] = r;
    sequence.push_back(r);
  }
  return sequence;
}

// Sets up the engine's device over the reference runtime and tears it down at scope end. The
// loader is a member, so it outlives the DestroyGfxDevice call in the destructor body.
struct DeviceSession
{
  DeviceSession()
  {
    // The entry point has to be registered before the device is created, so that d3d9.dll resolves
    // to the reference Direct3DCreate9.
    loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    SetD3D9LogSink([](const char*, void*) {}, nullptr);
    GfxDevice* made = CreateD3D9GfxDevice(true);
    SetGfxDevice(made);
    int32_t color, front, depth, samples;
    // No real window is opened; the address of a static merely gives a handle that is non-null and
    // stays valid.
    static int window;
    InitializeOrResetD3DDevice(*made, reinterpret_cast<HWND>(&window), 640, 480, 0, false, 1, 0, color, front, depth,
                               samples);
    device = GetRealGfxDeviceD3D9();
    inspector = GetD3D9ReferenceInspector(GetD3DDevice());
  }
  ~DeviceSession() { DestroyGfxDevice(); }

  FakeModuleLoader loader;
  GfxDeviceD3D9* device = nullptr;
  D3D9ReferenceInspector* inspector = nullptr;
};

void BM_DeviceStateMirror(benchmark::State& state)
{
  DeviceSession session;
  GfxDeviceD3D9& device = *session.device;
  const std::vector<Request> sequence = MakeSequence(int32_t(state.range(0)));
  const DeviceBlendState* blends[kVariants];
  const DeviceDepthState* depths[kVariants];
  const DeviceRasterState* rasters[kVariants];
  const DeviceStencilState* stencils[kVariants];
  // State objects are created ahead of the timed loop, so only setting them is measured.
  for (int32_t v = 0; v < kVariants; ++v)
  {
    blends[v] = device.CreateBlendState(BlendVariant(v));
    depths[v] = device.CreateDepthState(DepthVariant(v));
    rasters[v] = device.CreateRasterState(RasterVariant(v));
    stencils[v] = device.CreateStencilState(StencilVariant(v));
  }
  size_t calls = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    // Each pass starts from an invalidated mirror, as the peer starts from an empty map. The log
    // is cleared second, so that any call made by the invalidation stays out of the count.
    device.InvalidateState();
    session.inspector->ClearCalls();
    state.ResumeTiming();
    for (const Request& r : sequence)
      switch (r.kind)
      {
        case kBlend: device.SetBlendState(blends[r.variant], float(r.reference) * 0.25f); break;
        case kDepth: device.SetDepthState(depths[r.variant]); break;
        case kRaster: device.SetRasterState(rasters[r.variant]); break;
        default: device.SetStencilState(stencils[r.variant], r.reference); break;
      }
    // Overwritten on each pass, so the counter reports the calls of one pass, not a sum.
    calls = session.inspector->GetCalls().size();
  }
  // The inverted rate is time divided by requests, in seconds: 100,000 requests in 2 ms give 2e-8,
  // which the console prints as 20n.
  state.counters["ns_per_set"] =
    benchmark::Counter(double(kRequests), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["device_calls"] = double(calls);
}
BENCHMARK(BM_DeviceStateMirror)->Arg(kKindCount)->Arg(kStencil)->Unit(benchmark::kMillisecond);

void BM_HashMapLastValueFilter(benchmark::State& state)
{
  DeviceSession session;
  IDirect3DDevice9* d3d = GetD3DDevice();
  const std::vector<Request> sequence = MakeSequence(int32_t(state.range(0)));
  std::vector<RenderStates> translated;
  translated.reserve(sequence.size());
  // Translation happens before timing starts, so the loop pays only for the map lookups and the
  // device calls.
  for (const Request& r : sequence)
    translated.push_back(Translate(r));
  size_t calls = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    absl::flat_hash_map<uint32_t, DWORD> last;
    session.inspector->ClearCalls();
    state.ResumeTiming();
    for (const RenderStates& states : translated)
      for (const auto& [type, value] : states)
      {
        // A state seen for the first time is inserted and must still be sent, hence the test of
        // added. For an alpha reference going 63, 63, 127, the first and third values reach the
        // device and the second is skipped. A repeated stencil request costs thirteen lookups even
        // when nothing is sent.
        auto [it, added] = last.try_emplace(type, value);
        if (!added && it->second == value)
          continue;
        it->second = value;
        d3d->SetRenderState(type, value);
      }
    calls = session.inspector->GetCalls().size();
  }
  // Divided by requests, not by render states, so the figure compares directly with the mirror's.
  state.counters["ns_per_set"] =
    benchmark::Counter(double(kRequests), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["device_calls"] = double(calls);
}
BENCHMARK(BM_HashMapLastValueFilter)->Arg(kKindCount)->Arg(kStencil)->Unit(benchmark::kMillisecond);
}
