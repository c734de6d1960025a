// The linker half of the procedural texture kit: merges pushed packages into
// one, renumbering identifiers that clash, builds shuffled outputs, bakes
// constants and writes the selected outputs as one linked package.

#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Platform/ProceduralKit/ProceduralPackage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace ProceduralKit;

// Counts its live handles, because each one keeps a pointer back here and uses it when it is
// destroyed.
struct SubstanceLinkerContext
{
  SubstanceLinkerRenumberHook renumberHook = nullptr;
  uint32_t handleCount = 0;
};

// `merged` grows with each push and shuffle. `shuffleSources` runs parallel to merged.outputs, so
// whatever adds an output must also add an entry there; linking indexes both with the same number.
struct SubstanceLinkerHandle
{
  SubstanceLinkerContext* context = nullptr;
  Package merged;
  // Per merged output: the outputs a shuffled output was made from (none for
  // a pushed output), so selecting a source keeps what was built from it.
  std::vector<std::vector<uint32_t>> shuffleSources;
  // Output identifiers, not indices. Empty means that every output is linked.
  std::unordered_set<uint32_t> selected;
  std::vector<uint8_t> linked;
};

namespace
{

// Hands out the smallest identifiers not in `used`, each once.
class IdentifierAllocator
{
public:
  explicit IdentifierAllocator(std::unordered_set<uint32_t> used) : m_Used(std::move(used)) {}

  // The candidate only moves forward, and each number handed out is marked as used. With 1, 2 and
  // 4 taken, successive calls give 3 and then 5. Counting starts at 1, so 0 is not the first
  // choice even when it is free.
  uint32_t Next()
  {
    while (m_Used.count(m_Candidate))
      ++m_Candidate;
    m_Used.insert(m_Candidate);
    return m_Candidate;
  }

private:
  std::unordered_set<uint32_t> m_Used;
  uint32_t m_Candidate = 1;
};

template <typename Record>
void CollectIdentifiers(const std::vector<Record>& records, std::unordered_set<uint32_t>& into)
{
  for (const Record& record : records)
    into.insert(record.identifier);
}

// Renumbers the records of `incoming` whose identifiers `merged` already has,
// telling the hook each change; returns old → new.
template <typename Record>
std::unordered_map<uint32_t, uint32_t> Renumber(const std::vector<Record>& merged, std::vector<Record>& incoming,
                                                uint32_t kind, SubstanceLinkerRenumberHook hook)
{
  // `existing` decides which records clash, while `used` also holds the incoming identifiers, so a
  // new number cannot hit an incoming record that keeps its own. With 1 and 2 merged and 2 and 3
  // incoming, 2 becomes 4 rather than 3.
  std::unordered_set<uint32_t> existing, used;
  CollectIdentifiers(merged, existing);
  used = existing;
  CollectIdentifiers(incoming, used);
  IdentifierAllocator allocator(std::move(used));
  std::unordered_map<uint32_t, uint32_t> changes;
  for (Record& record : incoming)
  {
    if (!existing.count(record.identifier))
      continue;
    const uint32_t renumbered = allocator.Next();
    changes[record.identifier] = renumbered;
    // Runs before the record changes and before the package is merged; the hook's return value is
    // ignored.
    if (hook)
      hook(kind, record.identifier, renumbered);
    record.identifier = renumbered;
  }
  return changes;
}

// Linear search that gives an index valid for both merged.outputs and `shuffleSources`, or -1 when
// the identifier is unknown.
int FindMergedOutput(const SubstanceLinkerHandle& handle, uint32_t identifier)
{
  for (size_t i = 0; i < handle.merged.outputs.size(); ++i)
    if (handle.merged.outputs[i].identifier == identifier)
      return static_cast<int>(i);
  return -1;
}

// Appends a copy of `source`'s nodes to `into`, re-pointing its input slots at
// `into`'s reads (added as needed) and its node links past the nodes already
// there. False when the reads or nodes outgrow the format.
bool AppendGraph(const PackageOutput& source, PackageOutput& into)
{
  // Maps each slot of the source to its slot in `into`. If the source reads inputs 7 and 9 and
  // `into` already reads 9, then 7 is appended as slot 1 and the map becomes 1, 0. Inputs both
  // graphs read thus share one slot.
  std::vector<uint8_t> slotMap(source.reads.size());
  for (size_t r = 0; r < source.reads.size(); ++r)
  {
    auto it = std::find(into.reads.begin(), into.reads.end(), source.reads[r]);
    if (it == into.reads.end())
    {
      if (into.reads.size() >= kMaxReads)
        return false;
      into.reads.push_back(source.reads[r]);
      // push_back may move the storage, so the iterator is taken again instead of reusing the old
      // one.
      it = into.reads.end() - 1;
    }
    slotMap[r] = static_cast<uint8_t>(it - into.reads.begin());
  }
  // Node links are indices within one output, so every copied link moves up by this amount: with 3
  // nodes present, a link to node 1 becomes 4. A false return can leave reads already added to
  // `into`, so the caller has to discard it.
  const size_t base = into.nodes.size();
  if (base + source.nodes.size() > kMaxNodes)
    return false;
  for (Node node : source.nodes)
  {
    for (int p = 0; p < GetNodeParameterCount(node.op); ++p)
      if (node.parameters[p].kind == kParameterInput)
        node.parameters[p].readSlot = slotMap[node.parameters[p].readSlot];
    // Only an image node's selector is a read slot; a gradient's selector is its direction and
    // must be copied unchanged.
    if (node.op == kNodeImage)
      node.selector = slotMap[node.selector];
    if (node.op == kNodeShuffle)
      for (ChannelSource& channel : node.sources)
        channel.node = static_cast<uint8_t>(channel.node + base);
    into.nodes.push_back(node);
  }
  return true;
}

} // namespace

int substanceLinkerContextCreate(SubstanceLinkerContext** context, uint32_t version, uint32_t platform)
{
  if (context == nullptr || version != kSubstanceLinkerVersion || platform != kSubstanceLinkerPlatform)
    return kSubstanceErrorInvalidArgument;
  *context = new (std::nothrow) SubstanceLinkerContext();
  return *context ? 0 : kSubstanceErrorOutOfMemory;
}

int substanceLinkerContextSetHook(SubstanceLinkerContext* context, uint32_t slot, SubstanceLinkerRenumberHook hook)
{
  if (context == nullptr || slot != kSubstanceLinkerHookRenumber)
    return kSubstanceErrorInvalidArgument;
  // A null hook is accepted and turns the notifications off. Pushes look the hook up when they
  // run, so a change also reaches handles that already exist.
  context->renumberHook = hook;
  return 0;
}

int substanceLinkerContextDestroy(SubstanceLinkerContext* context)
{
  if (context == nullptr)
    return kSubstanceErrorInvalidArgument;
  // Refused while handles remain, since destroying a handle later would write to the freed
  // context.
  if (context->handleCount != 0)
    return kSubstanceErrorBusy;
  delete context;
  return 0;
}

int substanceLinkerHandleCreate(SubstanceLinkerHandle** handle, SubstanceLinkerContext* context)
{
  if (handle == nullptr || context == nullptr)
    return kSubstanceErrorInvalidArgument;
  *handle = new (std::nothrow) SubstanceLinkerHandle();
  if (*handle == nullptr)
    return kSubstanceErrorOutOfMemory;
  (*handle)->context = context;
  // Raised only once the allocation has succeeded, so a failed create does not keep the context
  // busy.
  ++context->handleCount;
  return 0;
}

int substanceLinkerHandleDestroy(SubstanceLinkerHandle* handle)
{
  if (handle == nullptr)
    return kSubstanceErrorInvalidArgument;
  // Must come before the delete, because the context is reached through the handle.
  --handle->context->handleCount;
  delete handle;
  return 0;
}

// Parsing and the limit checks finish before the handle is touched, so a rejected package leaves
// the merged one as it was. Inputs with equal identifiers are not shared between packages: the
// later one gets a new number and stays separate.
int substanceLinkerHandlePushAssemblyMemory(SubstanceLinkerHandle* handle, const void* package, size_t size)
{
  if (handle == nullptr || package == nullptr)
    return kSubstanceErrorInvalidArgument;
  Package pushed;
  if (!ReadPackage(package, size, pushed, nullptr))
    return kSubstanceErrorBadPackage;
  Package& merged = handle->merged;
  // The linked package must stay one the engine can read.
  if (merged.inputs.size() + pushed.inputs.size() > kMaxPackageInputs ||
      merged.outputs.size() + pushed.outputs.size() > kMaxPackageOutputs)
    return kSubstanceErrorInvalidArgument;

  const SubstanceLinkerRenumberHook hook = handle->context->renumberHook;
  // The returned map is dropped because graphs refer to inputs by identifier but to other nodes by
  // index, so nothing inside the package needs to follow an output's new number.
  Renumber(merged.outputs, pushed.outputs, kSubstanceLinkerRenumberOutput, hook);
  const auto inputChanges = Renumber(merged.inputs, pushed.inputs, kSubstanceLinkerRenumberInput, hook);
  // Reads name inputs by identifier and must follow the renumbering. If input 2 became 4 and a
  // read still said 2, the output would take its value from the earlier package's input.
  for (PackageOutput& output : pushed.outputs)
    for (uint32_t& read : output.reads)
    {
      const auto change = inputChanges.find(read);
      if (change != inputChanges.end())
        read = change->second;
    }
  merged.inputs.insert(merged.inputs.end(), pushed.inputs.begin(), pushed.inputs.end());
  merged.outputs.insert(merged.outputs.end(), pushed.outputs.begin(), pushed.outputs.end());
  // Gives the pushed outputs empty source lists and leaves the existing lists in place.
  handle->shuffleSources.resize(merged.outputs.size());
  return 0;
}

// Copies the graphs of the source outputs into one new output and ends it with a shuffle node that
// picks the channels. A shuffled output can itself be a source. The handle changes only after the
// last check, so an error leaves it intact.
int ShuffleOutputs(SubstanceLinkerHandle* handle, uint32_t* newIdentifier, uint32_t formatCode, uint32_t reserved,
                   uint32_t mode, const SubstanceShuffleEntries* entries)
{
  if (handle == nullptr || newIdentifier == nullptr || entries == nullptr || reserved != 0 || mode != 2 ||
      (formatCode != kSubstancePixelRGBA && formatCode != kSubstancePixelDXT5) || entries->mapRanges > 1)
    return kSubstanceErrorInvalidArgument;
  if (handle->merged.outputs.size() >= kMaxPackageOutputs)
    return kSubstanceErrorInvalidArgument;

  PackageOutput shuffled;
  shuffled.formatCode = static_cast<uint8_t>(formatCode);
  Node shuffle;
  shuffle.op = kNodeShuffle;
  shuffle.mapRanges = static_cast<uint8_t>(entries->mapRanges);
  std::vector<uint32_t> sources;
  // Maps an output identifier to the node that holds its result, so an output used by several
  // channels is copied once. With three channels from a 3-node output and the fourth from a 2-node
  // one, the roots are 2 and 4 and the shuffle becomes node 5.
  std::unordered_map<uint32_t, size_t> roots;
  for (int k = 0; k < 4; ++k)
  {
    const SubstanceChannelSource& channel = entries->channels[k];
    if (channel.channel > 3)
      return kSubstanceErrorInvalidArgument;
    const int source = FindMergedOutput(*handle, channel.outputIdentifier);
    if (source < 0)
      return kSubstanceErrorNotFound;
    if (!roots.count(channel.outputIdentifier))
    {
      if (!AppendGraph(handle->merged.outputs[source], shuffled))
        return kSubstanceErrorInvalidArgument;
      // An output's result is its last node, and AppendGraph has just placed that node at the end.
      roots[channel.outputIdentifier] = shuffled.nodes.size() - 1;
      sources.push_back(channel.outputIdentifier);
    }
    shuffle.sources[k] = {static_cast<uint8_t>(roots[channel.outputIdentifier]), static_cast<uint8_t>(channel.channel),
                          channel.low, channel.high};
  }
  // AppendGraph may fill the list right up to kMaxNodes, so room for the shuffle node is checked
  // separately. That node goes last because the last node is the output's result.
  if (shuffled.nodes.size() >= kMaxNodes)
    return kSubstanceErrorInvalidArgument;
  shuffled.nodes.push_back(shuffle);

  std::unordered_set<uint32_t> used;
  CollectIdentifiers(handle->merged.outputs, used);
  // Only output identifiers are avoided, since inputs are numbered separately and the same number
  // may occur in both.
  shuffled.identifier = IdentifierAllocator(std::move(used)).Next();
  handle->merged.outputs.push_back(std::move(shuffled));
  // Added together with the output to keep the two lists in step.
  handle->shuffleSources.push_back(std::move(sources));
  *newIdentifier = handle->merged.outputs.back().identifier;
  return 0;
}

// All four values are read whatever the input's type, so the caller must supply four. The input
// stays in the package with a flag, which keeps the reads that name it valid; baking it again
// replaces the value.
int substanceLinkerConstifyInput(SubstanceLinkerHandle* handle, uint32_t identifier, const int32_t values[4])
{
  if (handle == nullptr || values == nullptr)
    return kSubstanceErrorInvalidArgument;
  PackageInput* input = handle->merged.FindInput(identifier);
  if (input == nullptr)
    return kSubstanceErrorNotFound;
  if (input->type == kSubstanceInputImage)
    return kSubstanceErrorInvalidArgument;
  for (int k = 0; k < 4; ++k)
  {
    if (IsIntInputType(input->type))
      std::memcpy(&input->value[k], &values[k], 4);
    else
    {
      // Values are stored as raw bits, so a float input needs the number converted first: the int
      // 1 is stored as the bits of 1.0f, 0x3F800000.
      const float f = static_cast<float>(values[k]);
      std::memcpy(&input->value[k], &f, 4);
    }
  }
  input->flags |= kInputConstant;
  return 0;
}

int substanceLinkerHandleSelectOutputs(SubstanceLinkerHandle* handle, uint32_t mode, uint32_t identifier)
{
  if (handle == nullptr)
    return kSubstanceErrorInvalidArgument;
  if (mode == Substance_Linker_Select_UnselectAll)
  {
    handle->selected.clear();
    return 0;
  }
  if (mode != Substance_Linker_Select_Select)
    return kSubstanceErrorInvalidArgument;
  // The output must already exist, so a shuffled output can be selected only after ShuffleOutputs
  // has made it.
  if (FindMergedOutput(*handle, identifier) < 0)
    return kSubstanceErrorNotFound;
  handle->selected.insert(identifier);
  return 0;
}

// Works on a copy and leaves `merged` and the selection alone, so the same handle can be linked
// again with another selection. Every input is written, even one that no kept output reads.
int substanceLinkerHandleLink(SubstanceLinkerHandle* handle, const void** data, size_t* size)
{
  if (handle == nullptr || data == nullptr || size == nullptr)
    return kSubstanceErrorInvalidArgument;
  Package linked;
  linked.inputs = handle->merged.inputs;
  for (size_t i = 0; i < handle->merged.outputs.size(); ++i)
  {
    const PackageOutput& output = handle->merged.outputs[i];
    const std::vector<uint32_t>& sources = handle->shuffleSources[i];
    // With output 9 shuffled from 5 and 6, selecting 5 links 5 and 9 but not 6. Selecting 9 links
    // it alone, which is enough because it carries its own copy of the source graphs.
    const bool keep = handle->selected.empty() || handle->selected.count(output.identifier) ||
                      std::any_of(sources.begin(), sources.end(),
                                  [&](uint32_t source) { return handle->selected.count(source) != 0; });
    if (keep)
      linked.outputs.push_back(output);
  }
  // Selected identifiers always name merged outputs, so this happens only when the handle holds no
  // outputs at all.
  if (linked.outputs.empty())
    return kSubstanceErrorNotFound;
  // The handle owns the bytes so that the returned pointer outlives this call.
  handle->linked = WritePackage(linked);
  *data = handle->linked.data();
  *size = handle->linked.size();
  return 0;
}
