/*
 * Turns the bytes of a procedural texture package into a Package and back. ReadPackage checks the
 * header, size and CRC first, then reads the inputs, then the outputs, whose reads and nodes are
 * checked against those inputs. ByteReader carries a sticky failure flag through the nested record
 * readers, so truncation can be tested once after a group of fields. WritePackage emits the same
 * fields in the same order, so a change to a record's layout has to be made on both sides.
 */
#include "Platform/ProceduralKit/ProceduralPackage.h"

#include "Platform/ProceduralKit/ProceduralKit.h"

#include <zlib.h>

#include <cstring>
#include <unordered_set>

namespace ProceduralKit
{
namespace
{

constexpr uint8_t kMagic[4] = {'B', 'P', 'T', 'X'};

// The inner call with a null buffer returns zlib's starting value for a CRC. Reader and writer
// both come through here, so the stored and the computed checksum are formed the same way.
uint32_t PayloadChecksum(const uint8_t* payload, size_t size)
{
  // zlib's length argument is 32-bit: a payload is at most 4 GiB by its header field.
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), payload, static_cast<uInt>(size)));
}

// Reads little-endian fields front to back. The first read past the end
// sets `failed` and yields zeros, so a caller checks once per record.
class ByteReader
{
public:
  ByteReader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

  bool Failed() const { return m_Failed; }
  // Cannot wrap below zero: Read moves the offset only after checking that the bytes are there.
  size_t Remaining() const { return m_Size - m_Offset; }
  bool AtEnd() const { return m_Offset == m_Size; }

  uint8_t U8()
  {
    uint8_t v = 0;
    Read(&v, 1);
    return v;
  }
  uint32_t U32()
  {
    uint8_t b[4] = {};
    Read(b, 4);
    // The lowest byte comes first, so the bytes 01 02 00 00 give 0x0201, or 513. Each byte is
    // widened to unsigned before its shift, because shifting a promoted int by 24 could reach the
    // sign bit.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  float F32()
  {
    // The bits are copied rather than converted, so each float, NaNs included, is taken as stored
    // and no aliasing rule is broken.
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
  bool Bytes(void* out, size_t count) { return Read(out, count); }

private:
  bool Read(void* out, size_t count)
  {
    // Comparing with what remains avoids an offset plus count that could overflow. Failure sticks:
    // with two bytes left a U32 fails, and a U8 after it fails too although a byte is there, so
    // later fields never get read from a shifted position.
    if (m_Failed || count > Remaining())
    {
      m_Failed = true;
      std::memset(out, 0, count);
      return false;
    }
    std::memcpy(out, m_Data + m_Offset, count);
    m_Offset += count;
    return true;
  }

  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Offset = 0;
  bool m_Failed = false;
};

class ByteWriter
{
public:
  std::vector<uint8_t> bytes;

  void U8(uint8_t v) { bytes.push_back(v); }
  void U32(uint32_t v)
  {
    // Mirrors ByteReader::U32 whatever the host's byte order: 0x01020304 is written as 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float f)
  {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    U32(bits);
  }
};

bool Fail(std::string* error, const char* reason)
{
  // Returning false lets a caller report and leave in one statement; a null error pointer just
  // drops the reason.
  if (error)
    *error = reason;
  return false;
}

bool IsValidInputType(uint32_t type)
{
  // The type is unsigned, so the first test covers everything from 0 up to the image type.
  return type <= kSubstanceInputImage || (type >= 8 && type <= 10);
}

// The three names with a meaning must carry their type.
bool HasRequiredTypeForName(const PackageInput& input)
{
  // By GetInputScalarCount, type 8 is two integers, type 4 one integer and type 0 one float. Any
  // other name may have any valid type.
  if (input.name == "$outputsize")
    return input.type == 8;
  if (input.name == "$randomseed")
    return input.type == 4;
  if (input.name == "$time")
    return input.type == 0;
  return true;
}

bool ReadParameter(ByteReader& in, Parameter& parameter)
{
  // A read past the end yields 0, which is also the literal kind, so a truncated parameter takes
  // the literal branch and is caught by the Failed test there.
  const uint8_t kind = in.U8();
  if (kind == kParameterLiteral)
  {
    parameter.kind = kParameterLiteral;
    for (float& f : parameter.literal)
      f = in.F32();
    return !in.Failed();
  }
  if (kind == kParameterInput)
  {
    parameter.kind = kParameterInput;
    parameter.readSlot = in.U8();
    return !in.Failed();
  }
  return false;
}

bool ReadNode(ByteReader& in, Node& node, size_t index)
{
  // Failure has to be tested before the value is used, since the zero from a failed read would
  // pass as a solid node. The range test comes before the cast, so node.op holds one of the named
  // operations.
  const uint8_t op = in.U8();
  if (in.Failed() || op > kNodeShuffle)
    return false;
  node.op = static_cast<NodeOp>(op);
  // Parameters beyond the operation's count are not in the package and keep their defaults.
  for (int p = 0; p < GetNodeParameterCount(node.op); ++p)
    if (!ReadParameter(in, node.parameters[p]))
      return false;
  if (node.op == kNodeGradient)
  {
    node.selector = in.U8();
    if (node.selector > 1)
      return false;
  }
  else if (node.op == kNodeImage)
    node.selector = in.U8();
  else if (node.op == kNodeShuffle)
  {
    for (ChannelSource& source : node.sources)
    {
      source.node = in.U8();
      source.channel = in.U8();
      source.low = in.F32();
      source.high = in.F32();
      // A source must be an earlier node, which rules out cycles and lets nodes be evaluated in
      // order. Node 2 may read nodes 0 and 1, and node 0 can never be a shuffle.
      if (source.node >= index || source.channel > 3)
        return false;
    }
    node.mapRanges = in.U8();
    if (node.mapRanges > 1)
      return false;
  }
  // Catches fields cut short above, whose zeros may have passed the range checks.
  return !in.Failed();
}

// Every input slot a node names must exist, be an image for the image
// generator and a value everywhere else.
bool NodeReadsAreValid(const Node& node, const PackageOutput& output, const Package& package)
{
  // Gives the type of the input behind a slot, or -1 for a slot outside the output's reads. The
  // lookup result is used without a null test because ReadOutput has already resolved each read
  // identifier.
  auto readType = [&](uint8_t slot) -> int {
    if (slot >= output.reads.size())
      return -1;
    return package.FindInput(output.reads[slot])->type;
  };
  // A missing slot gives -1, which differs from the image type, so this one comparison covers both
  // errors.
  if (node.op == kNodeImage)
    return readType(node.selector) == int(kSubstanceInputImage);
  for (int p = 0; p < GetNodeParameterCount(node.op); ++p)
  {
    const Parameter& parameter = node.parameters[p];
    if (parameter.kind == kParameterInput)
    {
      const int type = readType(parameter.readSlot);
      if (type < 0 || type == int(kSubstanceInputImage))
        return false;
    }
  }
  return true;
}

bool ReadOutput(ByteReader& in, const Package& package, PackageOutput& output, std::string* error)
{
  output.identifier = in.U32();
  output.formatCode = in.U8();
  if (output.formatCode != 0 && output.formatCode != 17)
    return Fail(error, "unknown output format");
  // The count is one byte, so the product is at most 1020 and cannot overflow. Checking it first
  // keeps the reads from being sized for data that is not there.
  const uint32_t readCount = in.U8();
  if (readCount * 4u > in.Remaining())
    return Fail(error, "output reads run past the package");
  output.reads.resize(readCount);
  for (uint32_t& identifier : output.reads)
  {
    identifier = in.U32();
    if (!package.FindInput(identifier))
      return Fail(error, "output reads an input the package lacks");
  }
  const uint32_t nodeCount = in.U8();
  if (in.Failed())
    return Fail(error, "output runs past the package");
  if (nodeCount == 0)
    return Fail(error, "output without nodes");
  // A node takes at least its operation byte.
  if (nodeCount > in.Remaining())
    return Fail(error, "output nodes run past the package");
  output.nodes.resize(nodeCount);
  for (size_t n = 0; n < nodeCount; ++n)
  {
    // Failed tells a truncated node from one whose bytes are present but hold bad values.
    if (!ReadNode(in, output.nodes[n], n))
      return Fail(error, in.Failed() ? "node runs past the package" : "unknown generator or bad node");
    // Needs output.reads complete, which is why the reads are stored and resolved ahead of the
    // nodes.
    if (!NodeReadsAreValid(output.nodes[n], output, package))
      return Fail(error, "node reads a missing input or one of the wrong type");
  }
  return true;
}

void WriteParameter(ByteWriter& out, const Parameter& parameter)
{
  out.U8(parameter.kind);
  if (parameter.kind == kParameterInput)
    out.U8(parameter.readSlot);
  else
    for (float f : parameter.literal)
      out.F32(f);
}

} // namespace

const PackageInput* Package::FindInput(uint32_t identifier) const
{
  for (const PackageInput& input : inputs)
    if (input.identifier == identifier)
      return &input;
  return nullptr;
}

PackageInput* Package::FindInput(uint32_t identifier)
{
  // Dropping const is allowed here because this overload is called on a non-const package.
  return const_cast<PackageInput*>(static_cast<const Package*>(this)->FindInput(identifier));
}

// A linear search; the pointer refers into the vector and lasts only until outputs is resized or
// replaced.
const PackageOutput* Package::FindOutput(uint32_t identifier) const
{
  for (const PackageOutput& output : outputs)
    if (output.identifier == identifier)
      return &output;
  return nullptr;
}

int GetNodeParameterCount(NodeOp op)
{
  // Both ReadNode and WritePackage loop over this count, so changing it changes the stored layout.
  // It must not exceed the three parameters a Node has room for.
  switch (op)
  {
  case kNodeSolid: return 1;
  case kNodeGradient:
  case kNodeNoise: return 2;
  case kNodeChecker: return 3;
  default: return 0;
  }
}

int GetInputScalarCount(uint32_t type)
{
  // Types 0 to 3 hold one to four floats. Types 8 to 10 hold two to four integers, so type 9 gives
  // 9 - 6 = 3.
  if (type <= 3)
    return static_cast<int>(type) + 1;
  if (type == 4)
    return 1;
  if (type >= 8 && type <= 10)
    return static_cast<int>(type) - 6;
  return 0;
}

bool IsIntInputType(uint32_t type)
{
  return type == 4 || (type >= 8 && type <= 10);
}

// The package is reset and then filled in place, so after a failure it can hold part of the data.
// Use it only when the result is true.
bool ReadPackage(const void* bytes, size_t size, Package& package, std::string* error)
{
  package = Package();
  if (bytes == nullptr || size < kPackageHeaderBytes)
    return Fail(error, "package shorter than its header");
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  // The size test above guarantees these 16 bytes, so the header reads need no failure check.
  ByteReader header(data, kPackageHeaderBytes);
  uint8_t magic[4];
  header.Bytes(magic, 4);
  if (std::memcmp(magic, kMagic, 4) != 0)
    return Fail(error, "not a procedural texture package");
  if (header.U32() != kPackageVersion)
    return Fail(error, "unsupported package version");
  const uint32_t payloadSize = header.U32();
  const uint32_t checksum = header.U32();
  // The sizes must match exactly, so both a truncated package and one with extra bytes are
  // refused. The subtraction cannot wrap because size is at least the header's length.
  if (payloadSize != size - kPackageHeaderBytes)
    return Fail(error, "package size differs from its header");
  const uint8_t* payload = data + kPackageHeaderBytes;
  if (PayloadChecksum(payload, payloadSize) != checksum)
    return Fail(error, "package checksum mismatch");

  ByteReader in(payload, payloadSize);
  const uint32_t inputCount = in.U32();
  const uint32_t outputCount = in.U32();
  // An input takes at least 4 + 1 + 1 + 1 + 16 = 23 bytes with an empty name, an output 4 + 1 + 1
  // + 1 = 7 before its reads and nodes. Two inputs and one output thus need 53 bytes, which is
  // tested before the vectors are sized.
  if (in.Failed() || inputCount > kMaxPackageInputs || outputCount > kMaxPackageOutputs)
    return Fail(error, "input or output count out of range");
  // Smallest records: an input of 23 bytes, an output of 7.
  if (uint64_t(inputCount) * 23 + uint64_t(outputCount) * 7 > in.Remaining())
    return Fail(error, "input or output count past the package");

  // Used for the inputs, then cleared for the outputs: identifiers are unique within each kind,
  // but an input and an output may share one.
  std::unordered_set<uint32_t> seen;
  package.inputs.resize(inputCount);
  for (PackageInput& input : package.inputs)
  {
    input.identifier = in.U32();
    input.type = in.U8();
    input.flags = in.U8();
    const uint8_t nameLength = in.U8();
    input.name.resize(nameLength);
    in.Bytes(input.name.data(), nameLength);
    // The raw bits are kept; whether they are floats or integers depends on the type.
    for (uint32_t& v : input.value)
      v = in.U32();
    // One test covers the whole record, and it precedes the value checks so that truncation is not
    // reported as a bad type.
    if (in.Failed())
      return Fail(error, "input runs past the package");
    if (!IsValidInputType(input.type) || (input.flags & ~kInputConstant) != 0)
      return Fail(error, "bad input type or flags");
    if (input.IsConstant() && input.type == kSubstanceInputImage)
      return Fail(error, "an image input cannot be constant");
    if (!HasRequiredTypeForName(input))
      return Fail(error, "input name with the wrong type");
    if (!seen.insert(input.identifier).second)
      return Fail(error, "duplicate input identifier");
  }
  seen.clear();
  package.outputs.resize(outputCount);
  for (PackageOutput& output : package.outputs)
  {
    // All inputs are in place by now, so an output can refer to any of them.
    if (!ReadOutput(in, package, output, error))
      return false;
    if (!seen.insert(output.identifier).second)
      return Fail(error, "duplicate output identifier");
  }
  // The payload must be used up exactly; leftover bytes mean the counts and the data disagree.
  if (!in.AtEnd())
    return Fail(error, "bytes after the last output");
  return true;
}

// Counts and name lengths are narrowed to one byte, so a name, a reads list and a node list may
// each hold at most 255 entries. Nothing is checked here.
std::vector<uint8_t> WritePackage(const Package& package)
{
  ByteWriter payload;
  payload.U32(static_cast<uint32_t>(package.inputs.size()));
  payload.U32(static_cast<uint32_t>(package.outputs.size()));
  for (const PackageInput& input : package.inputs)
  {
    payload.U32(input.identifier);
    payload.U8(input.type);
    payload.U8(input.flags);
    payload.U8(static_cast<uint8_t>(input.name.size()));
    payload.bytes.insert(payload.bytes.end(), input.name.begin(), input.name.end());
    for (uint32_t v : input.value)
      payload.U32(v);
  }
  for (const PackageOutput& output : package.outputs)
  {
    payload.U32(output.identifier);
    payload.U8(output.formatCode);
    payload.U8(static_cast<uint8_t>(output.reads.size()));
    for (uint32_t identifier : output.reads)
      payload.U32(identifier);
    payload.U8(static_cast<uint8_t>(output.nodes.size()));
    for (const Node& node : output.nodes)
    {
      payload.U8(node.op);
      for (int p = 0; p < GetNodeParameterCount(node.op); ++p)
        WriteParameter(payload, node.parameters[p]);
      // The extra fields follow the parameters, in the order ReadNode takes them.
      if (node.op == kNodeGradient || node.op == kNodeImage)
        payload.U8(node.selector);
      else if (node.op == kNodeShuffle)
      {
        for (const ChannelSource& source : node.sources)
        {
          payload.U8(source.node);
          payload.U8(source.channel);
          payload.F32(source.low);
          payload.F32(source.high);
        }
        payload.U8(node.mapRanges);
      }
    }
  }

  // The payload is built first because the header stores its size and checksum. Magic, version,
  // size and checksum take four bytes each, which makes up kPackageHeaderBytes.
  ByteWriter out;
  out.bytes.assign(kMagic, kMagic + 4);
  out.U32(kPackageVersion);
  out.U32(static_cast<uint32_t>(payload.bytes.size()));
  out.U32(PayloadChecksum(payload.bytes.data(), payload.bytes.size()));
  out.bytes.insert(out.bytes.end(), payload.bytes.begin(), payload.bytes.end());
  return out.bytes;
}

} // namespace ProceduralKit
