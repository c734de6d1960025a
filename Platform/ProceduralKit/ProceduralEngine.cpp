// The engine half of the procedural texture kit: contexts, handles over
// linked packages, the input and output queues and the run that generates.

#include "Platform/ProceduralKit/ProceduralGenerator.h"
#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Platform/ProceduralKit/ProceduralPackage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace ProceduralKit;

// State shared by the handles made on one pool slot. Hooks and the observer are set here and
// called by substanceHandleRun. The handle count and the set of handed-out buffers decide whether
// the slot can go back to the pool.
struct SubstanceContext
{
  bool inUse = false;
  SubstanceHookFunction hooks[kSubstanceHookLast + 1] = {};
  SubstanceRunObserver runObserver = nullptr;
  void* runObserverUser = nullptr;
  // Only passed on to the run observer; generation is not given it.
  double runSeconds = 0.0;
  // Guards the two fields below: texture data is freed on whichever thread
  // uploads it while another may be generating.
  std::mutex lock;
  uint32_t handleCount = 0;
  // Buffers moved out by substanceHandleTakeOutputs and not yet freed through
  // substanceContextFreeOutput. The context cannot be returned while the set holds an entry.
  std::unordered_set<void*> handedOut;
};

// One loaded package with its pending work. Two index spaces meet here: callers count inputs by
// position in described, while images and package.inputs use the package index, so a caller's
// index must go through described first.
struct SubstanceHandle
{
  SubstanceContext* context = nullptr;
  Package package;
  // Package input index of each described (not constant) input.
  std::vector<uint32_t> described;
  // Image descriptors set per package input.
  std::vector<SubstanceTextureInput*> images;
  // Output indices queued for the next run, in queue order.
  std::vector<uint32_t> queuedOutputs;
  // Set by queueing a budget and cleared by the run that applies it, so queueing twice before a
  // run applies only the later settings and counts once.
  bool budgetQueued = false;
  SubstanceHardwareSettings queuedBudget = {};
  SubstanceHardwareSettings appliedBudget = {};
  uint32_t budgetApplyCount = 0;
  // Generated outputs not taken yet, by output index.
  std::unordered_map<uint32_t, SubstanceTextureData> ready;
  // True from the start to the end of substanceHandleRun, including while its hooks and observer
  // are called; running again or dropping the handle is refused meanwhile.
  bool running = false;
};

namespace
{

// The number of contexts that can be in use at once; one more acquire gets
// kSubstanceErrorNoContext.
constexpr size_t kContextCount = 8;

// The contexts live in a fixed array because handles and callers keep plain pointers to them, and
// a context holds a mutex and so cannot be moved. The pool's lock covers claiming and returning a
// slot.
struct ContextPool
{
  std::mutex lock;
  std::array<SubstanceContext, kContextCount> contexts;
};

// The pool is built on first use, which the language makes thread-safe for a local static.
ContextPool& GetContextPool()
{
  static ContextPool pool;
  return pool;
}

// Casts the stored generic pointer back to the slot's real signature, so Hook must be the type the
// function had when it was set. An empty slot gives null, which callers test before calling.
template <typename Hook>
Hook GetHook(const SubstanceContext& context, uint32_t slot)
{
  return reinterpret_cast<Hook>(context.hooks[slot]);
}

int FindOutputIndex(const SubstanceHandle& handle, uint32_t identifier)
{
  for (size_t i = 0; i < handle.package.outputs.size(); ++i)
    if (handle.package.outputs[i].identifier == identifier)
      return static_cast<int>(i);
  return -1;
}

// Turns a package input index back into the index callers know, or -1 for a constant input, which
// is not described.
int FindDescribedIndex(const SubstanceHandle& handle, uint32_t packageInput)
{
  const auto it = std::find(handle.described.begin(), handle.described.end(), packageInput);
  return it == handle.described.end() ? -1 : static_cast<int>(it - handle.described.begin());
}

uint32_t FindPackageInput(const Package& package, uint32_t identifier)
{
  for (size_t i = 0; i < package.inputs.size(); ++i)
    if (package.inputs[i].identifier == identifier)
      return static_cast<uint32_t>(i);
  return UINT32_MAX;
}

// 2^x × 2^y from the first "$outputsize" the output reads, each side's
// exponent clamped: scripts set these values.
void GetOutputSize(const Package& package, const PackageOutput& output, int32_t& width, int32_t& height)
{
  // These defaults stand when the output reads no "$outputsize" input.
  int32_t log2Width = kDefaultOutputSizeLog2, log2Height = kDefaultOutputSizeLog2;
  for (uint32_t identifier : output.reads)
  {
    const PackageInput& input = package.inputs[FindPackageInput(package, identifier)];
    if (input.name == "$outputsize")
    {
      int32_t v[2];
      std::memcpy(v, input.value, sizeof(v));
      // Clamping before the shift keeps its count in range: an exponent of -3 becomes 0 and gives
      // a side of 1 pixel, and one above the maximum gives the largest side allowed.
      log2Width = std::clamp(v[0], 0, kMaxOutputSizeLog2);
      log2Height = std::clamp(v[1], 0, kMaxOutputSizeLog2);
      break;
    }
  }
  width = 1 << log2Width;
  height = 1 << log2Height;
}

// Frees the outputs nobody took. Buffers already taken are no longer in the map, so they stay
// valid after the handle is dropped.
void FreeReady(SubstanceHandle& handle)
{
  for (auto& entry : handle.ready)
    std::free(entry.second.buffer);
  handle.ready.clear();
}

// Clears the running flag on every way out of the run, including the early returns for an empty
// queue and a failed generation.
struct RunningScope
{
  explicit RunningScope(SubstanceHandle& h) : handle(h) { handle.running = true; }
  ~RunningScope() { handle.running = false; }
  SubstanceHandle& handle;
};

// Asks the image-input hook for every image input the outputs read, in the
// order the outputs first read them, and decodes each answer once.
void CollectImages(SubstanceHandle& handle, const std::vector<uint32_t>& outputs,
                   std::unordered_map<uint32_t, DecodedImage>& images)
{
  const SubstanceContext& context = *handle.context;
  for (uint32_t outputIndex : outputs)
  {
    const PackageOutput& output = handle.package.outputs[outputIndex];
    for (const Node& node : output.nodes)
    {
      if (node.op != kNodeImage)
        continue;
      const uint32_t input = FindPackageInput(handle.package, output.reads[node.selector]);
      // An input is handled once per run even when several nodes or outputs read it, so the size
      // requested for it is that of the first output to read it.
      if (images.count(input))
        continue;
      // The entry is made before the descriptor is looked at, so an input without one is also
      // marked as seen and keeps an empty DecodedImage.
      DecodedImage& image = images[input];
      SubstanceTextureInput* descriptor = handle.images[input];
      if (descriptor == nullptr)
        continue;
      int32_t width, height;
      GetOutputSize(handle.package, output, width, height);
      // The request is written into the caller's own descriptor before the hook runs, so the hook
      // can read the wanted size and format there and supply the texture that is decoded right
      // after it.
      descriptor->requestedWidth = static_cast<uint32_t>(width);
      descriptor->requestedHeight = static_cast<uint32_t>(height);
      descriptor->requestedFormat = kSubstancePixelRGBA;
      descriptor->requestedMipmapCount = 1;
      if (auto hook = GetHook<SubstanceImageInputHook>(context, kSubstanceHookImageInput))
        hook(&handle, static_cast<uint32_t>(FindDescribedIndex(handle, input)), descriptor);
      DecodeImageInput(descriptor->texture, image);
    }
  }
}

} // namespace

int substanceContextAcquire(SubstanceContext** context)
{
  if (context == nullptr)
    return kSubstanceErrorInvalidArgument;
  ContextPool& pool = GetContextPool();
  std::lock_guard<std::mutex> guard(pool.lock);
  for (SubstanceContext& candidate : pool.contexts)
  {
    if (candidate.inUse)
      continue;
    candidate.inUse = true;
    // A slot keeps its last user's settings when returned, so they are cleared here before it is
    // given out again.
    std::fill(std::begin(candidate.hooks), std::end(candidate.hooks), nullptr);
    candidate.runObserver = nullptr;
    candidate.runObserverUser = nullptr;
    candidate.runSeconds = 0.0;
    *context = &candidate;
    return 0;
  }
  return kSubstanceErrorNoContext;
}

int substanceContextSetHook(SubstanceContext* context, uint32_t slot, SubstanceHookFunction function)
{
  if (context == nullptr || slot > kSubstanceHookLast)
    return kSubstanceErrorInvalidArgument;
  context->hooks[slot] = function;
  return 0;
}

int substanceContextReturn(SubstanceContext* context)
{
  if (context == nullptr)
    return kSubstanceErrorInvalidArgument;
  ContextPool& pool = GetContextPool();
  // The pool lock is taken before the context's own lock; code that needs both must keep this
  // order to avoid a deadlock.
  std::lock_guard<std::mutex> guard(pool.lock);
  std::lock_guard<std::mutex> contextGuard(context->lock);
  if (!context->inUse)
    return kSubstanceErrorInvalidArgument;
  // Returning under live handles or texture data would leave them dangling.
  if (context->handleCount != 0 || !context->handedOut.empty())
    return kSubstanceErrorBusy;
  context->inUse = false;
  return 0;
}

int substanceContextFreeOutput(SubstanceContext* context, SubstanceTextureData* data)
{
  if (context == nullptr || data == nullptr)
    return kSubstanceErrorInvalidArgument;
  {
    std::lock_guard<std::mutex> guard(context->lock);
    // Erasing from the set is also the ownership test: a buffer that was not handed out by this
    // context, or was already freed, is not found and is left alone. The lock is released before
    // the memory is freed.
    if (context->handedOut.erase(data->buffer) == 0)
      return kSubstanceErrorNotFound;
  }
  std::free(data->buffer);
  data->buffer = nullptr;
  return 0;
}

int substanceHandleInit(SubstanceHandle** handle, SubstanceContext* context, const void* package, size_t size,
                        const void* reserved)
{
  if (handle == nullptr || context == nullptr || !context->inUse || package == nullptr || reserved != nullptr)
    return kSubstanceErrorInvalidArgument;
  SubstanceHandle* created = new (std::nothrow) SubstanceHandle();
  if (created == nullptr)
    return kSubstanceErrorOutOfMemory;
  // The context's handle count rises only after the package has been read, so a failure here just
  // deletes the new handle and has nothing to undo in the context.
  if (!ReadPackage(package, size, created->package, nullptr))
  {
    delete created;
    return kSubstanceErrorBadPackage;
  }
  created->context = context;
  for (size_t i = 0; i < created->package.inputs.size(); ++i)
    if (!created->package.inputs[i].IsConstant())
      created->described.push_back(static_cast<uint32_t>(i));
  created->images.assign(created->package.inputs.size(), nullptr);
  {
    std::lock_guard<std::mutex> guard(context->lock);
    ++context->handleCount;
  }
  *handle = created;
  return 0;
}

int substanceHandleDrop(SubstanceHandle* handle)
{
  if (handle == nullptr)
    return kSubstanceErrorInvalidArgument;
  // A hook may try to drop the handle whose run is calling it; deleting it then would pull the
  // state from under that run.
  if (handle->running)
    return kSubstanceErrorBusy;
  FreeReady(*handle);
  {
    std::lock_guard<std::mutex> guard(handle->context->lock);
    --handle->context->handleCount;
  }
  delete handle;
  return 0;
}

int substanceHandleDescribeInput(SubstanceHandle* handle, uint32_t index, SubstanceInputDesc* description)
{
  if (handle == nullptr || description == nullptr)
    return kSubstanceErrorInvalidArgument;
  if (index >= handle->described.size())
    return kSubstanceErrorNotFound;
  const PackageInput& input = handle->package.inputs[handle->described[index]];
  description->identifier = input.identifier;
  description->type = input.type;
  std::memcpy(&description->defaultValue, input.value, sizeof(input.value));
  return 0;
}

int substanceHandleDescribeOutput(SubstanceHandle* handle, uint32_t index, SubstanceOutputDesc* description)
{
  if (handle == nullptr || description == nullptr)
    return kSubstanceErrorInvalidArgument;
  if (index >= handle->package.outputs.size())
    return kSubstanceErrorNotFound;
  description->identifier = handle->package.outputs[index].identifier;
  return 0;
}

// Sets one input for the following runs; the value stays until it is replaced. With the hint flag,
// only the index and type are checked, nothing is stored and value may be null.
int substanceHandleQueueInput(SubstanceHandle* handle, uint32_t flags, uint32_t index, uint32_t type,
                              const void* value, const void* reserved)
{
  if (handle == nullptr || reserved != nullptr || (flags != 0 && flags != kSubstanceQueueHint))
    return kSubstanceErrorInvalidArgument;
  if (index >= handle->described.size())
    return kSubstanceErrorNotFound;
  const uint32_t packageInput = handle->described[index];
  PackageInput& input = handle->package.inputs[packageInput];
  if (input.type != type)
    return kSubstanceErrorInvalidArgument;
  if (flags == kSubstanceQueueHint)
    return 0;
  if (value == nullptr)
    return kSubstanceErrorInvalidArgument;
  if (type == kSubstanceInputImage)
  {
    // Only the pointer is kept, so the descriptor must stay alive for as long as runs may read it.
    // The const is cast away because the run writes its size and format request into it.
    handle->images[packageInput] = const_cast<SubstanceTextureInput*>(static_cast<const SubstanceTextureInput*>(value));
    return 0;
  }
  // Clearing first leaves zeros behind a short value: a type of two scalars copies 8 bytes, and
  // the rest of the value does not keep old data.
  std::memset(input.value, 0, sizeof(input.value));
  std::memcpy(input.value, value, static_cast<size_t>(GetInputScalarCount(type)) * 4);
  return 0;
}

int substanceHandleQueueOutputs(SubstanceHandle* handle, uint32_t flags, const uint32_t* identifiers, uint32_t count,
                                const void* reserved)
{
  if (handle == nullptr || reserved != nullptr || (identifiers == nullptr && count != 0) ||
      (flags != kSubstanceQueueOutputs && flags != (kSubstanceQueueOutputs | kSubstanceQueueHint)))
    return kSubstanceErrorInvalidArgument;
  // All or nothing: an unknown identifier queues none of the list.
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < count; ++i)
  {
    const int index = FindOutputIndex(*handle, identifiers[i]);
    if (index < 0)
      return kSubstanceErrorNotFound;
    indices.push_back(static_cast<uint32_t>(index));
  }
  if (flags & kSubstanceQueueHint)
    return 0;
  // An output already queued keeps its place and is not added again, also within one list: A, B, A
  // queues A, B. Each output is therefore generated once per run.
  for (uint32_t index : indices)
    if (std::find(handle->queuedOutputs.begin(), handle->queuedOutputs.end(), index) == handle->queuedOutputs.end())
      handle->queuedOutputs.push_back(index);
  return 0;
}

int substanceHandleQueueBudget(SubstanceHandle* handle, uint32_t flags, const SubstanceHardwareSettings* settings,
                               const void* reserved0, const void* reserved1)
{
  if (handle == nullptr || settings == nullptr || flags != 0 || reserved0 != nullptr || reserved1 != nullptr)
    return kSubstanceErrorInvalidArgument;
  handle->queuedBudget = *settings;
  handle->budgetQueued = true;
  return 0;
}

// Empties the output queue only; input values, a queued budget and outputs waiting to be taken
// remain.
int substanceHandleQueueEnd(SubstanceHandle* handle)
{
  if (handle == nullptr)
    return kSubstanceErrorInvalidArgument;
  handle->queuedOutputs.clear();
  return 0;
}

// Applies the queued budget, empties the output queue, gathers the images, then generates the
// outputs in queue order and announces each one through the output-ready hook.
int substanceHandleRun(SubstanceHandle* handle, uint32_t flags)
{
  if (handle == nullptr || flags != 0)
    return kSubstanceErrorInvalidArgument;
  // A hook that runs its own handle again would generate into the run's state.
  if (handle->running)
    return kSubstanceErrorBusy;
  RunningScope running(*handle);
  SubstanceContext& context = *handle->context;
  // The observer is called before the budget and queue are read, so what it queues on the handle
  // still counts for this run.
  if (context.runObserver)
    context.runObserver(handle, context.runSeconds, context.runObserverUser);
  if (handle->budgetQueued)
  {
    handle->appliedBudget = handle->queuedBudget;
    handle->budgetQueued = false;
    ++handle->budgetApplyCount;
  }
  std::vector<uint32_t> outputs;
  // Swapping gives the run its own list: outputs queued from a hook go to the next run and do not
  // disturb the loops below.
  outputs.swap(handle->queuedOutputs);
  // Checked after the budget step, so a run without outputs still applies a queued budget.
  if (outputs.empty())
    return 0;

  // Summed in 64 bits so that many large outputs cannot wrap round and appear to fit the 32-bit
  // budget.
  uint64_t workingBytes = 0;
  for (uint32_t index : outputs)
  {
    int32_t width, height;
    GetOutputSize(handle->package, handle->package.outputs[index], width, height);
    workingBytes += GetMipChainBytes(width, height, kSubstancePixelRGBA);
  }
  const uint32_t budget = handle->appliedBudget.memoryBudget;
  // A budget of 0 means no limit. Exceeding it only calls the hook; the run then generates
  // everything as queued.
  if (handle->budgetApplyCount != 0 && budget != 0 && workingBytes > budget)
    if (auto hook = GetHook<SubstanceBudgetExceededHook>(context, kSubstanceHookBudgetExceeded))
      hook(handle);

  std::unordered_map<uint32_t, DecodedImage> images;
  CollectImages(*handle, outputs, images);

  for (uint32_t index : outputs)
  {
    const PackageOutput& output = handle->package.outputs[index];
    std::vector<ReadValue> reads(output.reads.size());
    for (size_t r = 0; r < reads.size(); ++r)
    {
      const uint32_t input = FindPackageInput(handle->package, output.reads[r]);
      reads[r].type = handle->package.inputs[input].type;
      std::memcpy(reads[r].value, handle->package.inputs[input].value, sizeof(reads[r].value));
      const auto image = images.find(input);
      // The pointer stays valid through generation because the map is no longer changed once the
      // images are collected. Inputs without an entry get null.
      reads[r].image = image == images.end() ? nullptr : &image->second;
    }
    int32_t width, height;
    GetOutputSize(handle->package, output, width, height);
    SubstanceTextureData data;
    // A failure ends the run: outputs finished earlier stay ready to be taken, while this one and
    // those after it have already left the queue and must be queued again.
    if (!GenerateOutput(output, reads.data(), width, height, data))
      return kSubstanceErrorOutOfMemory;
    auto previous = handle->ready.find(index);
    // An earlier result that was never taken is replaced, so its buffer has to be freed here
    // first.
    if (previous != handle->ready.end())
      std::free(previous->second.buffer);
    // Stored before the hook is called, so the hook can take the output at once.
    handle->ready[index] = data;
    if (auto hook = GetHook<SubstanceOutputReadyHook>(context, kSubstanceHookOutputReady))
      hook(handle, index);
  }
  return 0;
}

int substanceHandleTakeOutputs(SubstanceHandle* handle, uint32_t flags, uint32_t identifier, uint32_t count,
                               SubstanceTextureData* data)
{
  if (handle == nullptr || data == nullptr || flags != kSubstanceQueueOutputs || count != 1)
    return kSubstanceErrorInvalidArgument;
  const int index = FindOutputIndex(*handle, identifier);
  if (index < 0)
    return kSubstanceErrorNotFound;
  const auto ready = handle->ready.find(static_cast<uint32_t>(index));
  if (ready == handle->ready.end())
    return kSubstanceErrorNotFound;
  {
    std::lock_guard<std::mutex> guard(handle->context->lock);
    // From here the caller owns the buffer and gives it back through substanceContextFreeOutput.
    // Erasing the ready entry below stops the handle from freeing it too; a second take finds
    // nothing until the output is generated again.
    handle->context->handedOut.insert(ready->second.buffer);
  }
  *data = ready->second;
  handle->ready.erase(ready);
  return 0;
}

int substanceKitSetRunObserver(SubstanceContext* context, SubstanceRunObserver observer, void* user)
{
  if (context == nullptr)
    return kSubstanceErrorInvalidArgument;
  context->runObserver = observer;
  context->runObserverUser = user;
  return 0;
}

int substanceKitSetRunTime(SubstanceContext* context, double seconds)
{
  // Written as a negated comparison so that NaN is refused along with negative times.
  if (context == nullptr || !(seconds >= 0.0))
    return kSubstanceErrorInvalidArgument;
  context->runSeconds = seconds;
  return 0;
}

// A count of 0 means no run has applied a budget yet, and the settings are then all zero.
int substanceKitGetAppliedBudget(SubstanceHandle* handle, SubstanceHardwareSettings* settings, uint32_t* applyCount)
{
  if (handle == nullptr || settings == nullptr || applyCount == nullptr)
    return kSubstanceErrorInvalidArgument;
  *settings = handle->appliedBudget;
  *applyCount = handle->budgetApplyCount;
  return 0;
}
