#pragma once
// The in-memory form of a procedural texture package (PackageFormat.md), its
// reader and its writer. The reader is the one gate for package bytes: it
// checks the header, the CRC, every count against the bytes left and every
// identifier and reference, so whatever it accepts the engine and the linker
// use without further checks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ProceduralKit
{

constexpr uint32_t kPackageVersion = 1;
constexpr size_t kPackageHeaderBytes = 16;
constexpr uint32_t kMaxPackageInputs = 1024;
constexpr uint32_t kMaxPackageOutputs = 1024;
constexpr uint32_t kMaxNodes = 255;
constexpr uint32_t kMaxReads = 255;
constexpr int32_t kMaxOutputSizeLog2 = 12;
constexpr int32_t kDefaultOutputSizeLog2 = 8;
constexpr int32_t kMaxCells = 1024;

constexpr uint8_t kInputConstant = 0x1;

struct PackageInput
{
  uint32_t identifier = 0;
  uint8_t type = 0;
  uint8_t flags = 0;
  std::string name;
  // Four floats or four int32 by type, as stored.
  uint32_t value[4] = {};

  bool IsConstant() const { return (flags & kInputConstant) != 0; }
};

enum NodeOp : uint8_t
{
  kNodeSolid = 0,
  kNodeGradient = 1,
  kNodeChecker = 2,
  kNodeNoise = 3,
  kNodeImage = 4,
  kNodeShuffle = 5,
};

enum ParameterKind : uint8_t
{
  kParameterLiteral = 0,
  kParameterInput = 1,
};

struct Parameter
{
  ParameterKind kind = kParameterLiteral;
  // kParameterInput: index into the output's reads.
  uint8_t readSlot = 0;
  float literal[4] = {};
};

struct ChannelSource
{
  uint8_t node = 0;
  uint8_t channel = 0;
  float low = 0.0f;
  float high = 1.0f;
};

struct Node
{
  NodeOp op = kNodeSolid;
  // Solid: colour; gradient and checker: a, b (and cells); noise: seed, cells.
  Parameter parameters[3];
  // Gradient: direction; image: read slot of the image input.
  uint8_t selector = 0;
  ChannelSource sources[4];
  uint8_t mapRanges = 0;
};

struct PackageOutput
{
  uint32_t identifier = 0;
  uint8_t formatCode = 0;
  std::vector<uint32_t> reads;
  std::vector<Node> nodes;
};

struct Package
{
  std::vector<PackageInput> inputs;
  std::vector<PackageOutput> outputs;

  const PackageInput* FindInput(uint32_t identifier) const;
  PackageInput* FindInput(uint32_t identifier);
  const PackageOutput* FindOutput(uint32_t identifier) const;
};

// Number of parameters each operation stores (shuffle and image: none).
int GetNodeParameterCount(NodeOp op);
// Scalars a value of the input type holds (1 to 4), 0 for an image or an unknown type.
int GetInputScalarCount(uint32_t type);
bool IsIntInputType(uint32_t type);

// False with the reason in `error` (when given) for anything but a whole,
// intact, consistent package.
bool ReadPackage(const void* bytes, size_t size, Package& package, std::string* error);
// The package must be one ReadPackage would accept.
std::vector<uint8_t> WritePackage(const Package& package);

} // namespace ProceduralKit
