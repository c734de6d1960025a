#pragma once
// The procedural texture kit: an engine that generates texture data from
// linked packages and a linker that merges packages, recombines output
// channels, bakes inputs into constants and selects outputs. The package
// format is this project's own (PackageFormat.md); real game packages made
// for other engines cannot be read.
//
// Every operation returns 0 on success and one of the error codes below
// otherwise. Packages are outside data: every count, size, identifier and
// reference is checked when a package is read, and a damaged package fails
// substanceHandleInit or substanceLinkerHandlePushAssemblyMemory without a
// read past its bytes.
//
// Threads: contexts are acquired and returned under a lock, and the context's
// record of handed-out texture data is locked, so texture data may be freed on
// one thread while another generates. A handle, engine or linker, is used by
// one thread at a time. substanceHandleRun generates on the caller's thread and
// calls the context's hooks there, in this order: the budget-exceeded hook (at
// most once a run), the image-input hook of each image input an output being
// generated reads, then the output-ready hook of each output as it completes.

#include <cstddef>
#include <cstdint>

struct SubstanceContext;
struct SubstanceHandle;
struct SubstanceLinkerContext;
struct SubstanceLinkerHandle;

enum : int
{
  kSubstanceErrorInvalidArgument = 1,
  kSubstanceErrorBadPackage = 2,
  kSubstanceErrorNotFound = 3,
  // The handle is running, or a context still has handles or texture data.
  kSubstanceErrorBusy = 4,
  // All eight engine contexts are in use.
  kSubstanceErrorNoContext = 5,
  kSubstanceErrorOutOfMemory = 6,
};

// Input types: 0–3 one to four floats, 4 one int, 5 an image, 8–10 two to four ints.
enum : uint32_t
{
  kSubstanceInputFloat = 0,
  kSubstanceInputFloat4 = 3,
  kSubstanceInputInt = 4,
  kSubstanceInputImage = 5,
  kSubstanceInputInt2 = 8,
  kSubstanceInputInt4 = 10,
};

// Pixel format codes of texture data and image inputs.
enum : uint8_t
{
  kSubstancePixelRGBA = 0,
  kSubstancePixelDXT1 = 1,
  kSubstancePixelRGB = 8,
  kSubstancePixelDXT3 = 9,
  kSubstancePixelAlpha = 12,
  kSubstancePixelRGBA16 = 16,
  kSubstancePixelDXT5 = 17,
  kSubstancePixelRGB16 = 24,
};

// A generated output: the mip chain from level 0 down to 1 × 1, level after
// level (DXT5 levels in whole 4 × 4 blocks). The buffer belongs to the kit
// until substanceContextFreeOutput.
struct SubstanceTextureData
{
  void* buffer;
  uint16_t level0Width;
  uint16_t level0Height;
  uint8_t pixelFormat;
  uint8_t spare;
  uint8_t mipmapCount;
};

// An image input. Before calling the image-input hook the engine fills the
// requested fields; the hook answers in `texture`.
struct SubstanceTextureInput
{
  SubstanceTextureData texture;
  uint32_t requestedWidth;
  uint32_t requestedHeight;
  uint8_t requestedFormat;
  uint8_t requestedMipmapCount;
};

struct SubstanceInputDesc
{
  uint32_t identifier;
  uint32_t type;
  union
  {
    float floats[4];
    int32_t ints[4];
  } defaultValue;
};

struct SubstanceOutputDesc
{
  uint32_t identifier;
};

// The budget settings record: its bytes are the layout engines of this kind
// take, so it keeps its size and offsets on every platform.
struct SubstanceHardwareSettings
{
  uint32_t reserved0;
  // 9 lets the engine use that processor slot, 1 does not.
  uint8_t processors[32];
  uint8_t reserved1[32];
  uint32_t memoryBudget;
  uint8_t reserved2[16];
};
static_assert(sizeof(SubstanceHardwareSettings) == 88, "the budget settings keep their 88-byte layout");
static_assert(offsetof(SubstanceHardwareSettings, processors) == 4);
static_assert(offsetof(SubstanceHardwareSettings, memoryBudget) == 68);

// One channel of a shuffled output: channel `channel` of output
// `outputIdentifier`, mapped to low + (high - low) * value when the entries'
// `mapRanges` is 1.
struct SubstanceChannelSource
{
  uint32_t outputIdentifier;
  uint32_t channel;
  float low;
  float high;
};
struct SubstanceShuffleEntries
{
  SubstanceChannelSource channels[4];
  uint32_t mapRanges;
};

// Hook slots of an engine context, and the functions each slot takes.
enum : uint32_t
{
  kSubstanceHookOutputReady = 2,
  kSubstanceHookBudgetExceeded = 3,
  kSubstanceHookImageInput = 9,
  kSubstanceHookLast = 10,
};
using SubstanceHookFunction = void (*)();
using SubstanceOutputReadyHook = void (*)(SubstanceHandle* handle, uint32_t outputIndex);
using SubstanceBudgetExceededHook = void (*)(SubstanceHandle* handle);
using SubstanceImageInputHook = void (*)(SubstanceHandle* handle, uint32_t inputIndex,
                                         SubstanceTextureInput* descriptor);

// Engine: queue flags.
enum : uint32_t
{
  kSubstanceQueueHint = 0x800,
  kSubstanceQueueOutputs = 2,
};

int substanceContextAcquire(SubstanceContext** context);
// Slots 0 to 10; slots other than 2, 3 and 9 are stored and never called.
int substanceContextSetHook(SubstanceContext* context, uint32_t slot, SubstanceHookFunction function);
int substanceHandleInit(SubstanceHandle** handle, SubstanceContext* context, const void* package, size_t size,
                        const void* reserved);
// Indices count the inputs that are not constant, in package order.
int substanceHandleDescribeInput(SubstanceHandle* handle, uint32_t index, SubstanceInputDesc* description);
int substanceHandleDescribeOutput(SubstanceHandle* handle, uint32_t index, SubstanceOutputDesc* description);
// A value takes effect at once (one to four floats or ints by type, or the
// SubstanceTextureInput of an image input, kept by pointer until the handle
// is dropped or the input is set again); with kSubstanceQueueHint and no
// value it only tells the engine the input will change.
int substanceHandleQueueInput(SubstanceHandle* handle, uint32_t flags, uint32_t index, uint32_t type,
                              const void* value, const void* reserved);
// flags kSubstanceQueueOutputs queues outputs to generate at the next run,
// kSubstanceQueueOutputs | kSubstanceQueueHint only hints at them.
int substanceHandleQueueOutputs(SubstanceHandle* handle, uint32_t flags, const uint32_t* identifiers, uint32_t count,
                                const void* reserved);
// Applied by the next run.
int substanceHandleQueueBudget(SubstanceHandle* handle, uint32_t flags, const SubstanceHardwareSettings* settings,
                               const void* reserved0, const void* reserved1);
int substanceHandleRun(SubstanceHandle* handle, uint32_t flags);
// Forgets the queued outputs and hints.
int substanceHandleQueueEnd(SubstanceHandle* handle);
// Hands over a generated output's data (flags 2, count 1).
int substanceHandleTakeOutputs(SubstanceHandle* handle, uint32_t flags, uint32_t identifier, uint32_t count,
                               SubstanceTextureData* data);
// Frees texture data taken from a handle of this context; anything else fails.
int substanceContextFreeOutput(SubstanceContext* context, SubstanceTextureData* data);
int substanceHandleDrop(SubstanceHandle* handle);
int substanceContextReturn(SubstanceContext* context);

// Linker.
enum : uint32_t
{
  kSubstanceLinkerVersion = 0x10001,
  kSubstanceLinkerPlatform = 19,
  kSubstanceLinkerHookRenumber = 4,
  kSubstanceLinkerRenumberOutput = 0,
  kSubstanceLinkerRenumberInput = 1,
};
enum : uint32_t
{
  Substance_Linker_Select_Select = 1,
  Substance_Linker_Select_UnselectAll = 2,
};
// Called for each identifier of a pushed package that clashes with one
// already in the handle, outputs first, then inputs, each in package order.
using SubstanceLinkerRenumberHook = int (*)(uint32_t kind, uint32_t oldIdentifier, uint32_t newIdentifier);

int substanceLinkerContextCreate(SubstanceLinkerContext** context, uint32_t version, uint32_t platform);
int substanceLinkerContextSetHook(SubstanceLinkerContext* context, uint32_t slot, SubstanceLinkerRenumberHook hook);
int substanceLinkerHandleCreate(SubstanceLinkerHandle** handle, SubstanceLinkerContext* context);
int substanceLinkerHandlePushAssemblyMemory(SubstanceLinkerHandle* handle, const void* package, size_t size);
// A new output of `formatCode` (0 RGBA or 17 DXT5) whose channel i comes from
// entries.channels[i]. `reserved` is 0 and `mode` 2.
int ShuffleOutputs(SubstanceLinkerHandle* handle, uint32_t* newIdentifier, uint32_t formatCode, uint32_t reserved,
                   uint32_t mode, const SubstanceShuffleEntries* entries);
// Bakes the input into the linked package as a constant (ints converted to
// floats for a float input).
int substanceLinkerConstifyInput(SubstanceLinkerHandle* handle, uint32_t identifier, const int32_t values[4]);
// Substance_Linker_Select_UnselectAll (identifier 0) or
// Substance_Linker_Select_Select (an output). With no output selected every
// output is linked; otherwise the selected ones and the shuffled outputs made
// from them.
int substanceLinkerHandleSelectOutputs(SubstanceLinkerHandle* handle, uint32_t mode, uint32_t identifier);
// The bytes stay valid until the next link or the handle's destruction.
int substanceLinkerHandleLink(SubstanceLinkerHandle* handle, const void** data, size_t* size);
int substanceLinkerHandleDestroy(SubstanceLinkerHandle* handle);
int substanceLinkerContextDestroy(SubstanceLinkerContext* context);

// Controls for tests and the procedural system's tests: every run first calls
// the observer with the run time set on its context (0 by default), so a test
// clock can advance by a run's length and a test can hold a run where it
// starts.
using SubstanceRunObserver = void (*)(SubstanceHandle* handle, double runSeconds, void* user);
int substanceKitSetRunObserver(SubstanceContext* context, SubstanceRunObserver observer, void* user);
int substanceKitSetRunTime(SubstanceContext* context, double seconds);
// The budget the last run applied, and how many runs applied one.
int substanceKitGetAppliedBudget(SubstanceHandle* handle, SubstanceHardwareSettings* settings, uint32_t* applyCount);
