// Reading serialized files: a file of 100000 small objects and one of a few
// large arrays, opened from memory and every object read (streamed, and
// against an older stored layout), next to memcpy of the same bytes. Objects
// per second and bytes per second are reported.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
// Builds serialized files in memory and times reading all their objects back. MakeSmallFile and
// MakeLargeFile fill objects, pass them to a SerializedFileWriter and delete them once the bytes
// exist; SmallFile, SmallOlderFile and LargeFile keep those bytes until the program ends.
// ReadEveryObject opens a new SerializedFile on them in each iteration, while Memcpy copies the
// same bytes as a lower bound. The Transfer methods fix the stored field order, and BenchSmall and
// BenchSmallOld differ there, which gives the older-layout file its mismatch.
class BenchSmall : public Object
{
  BRIMO_OBJECT_CLASS(BenchSmall, Object, 1001)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  BenchSmall(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  std::string m_Name;
  int32_t m_Value = 0;
  float m_Weight = 0;
  bool m_Enabled = false;
};

// BenchSmall as an older build stored it: the safe read's work.
class BenchSmallOld : public Object
{
  BRIMO_OBJECT_CLASS(BenchSmallOld, Object, 1002)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  BenchSmallOld(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  // Two bytes wide and ahead of the name, where BenchSmall has four bytes after it. The weight and
  // the enabled flag have no stored counterpart in this layout.
  int16_t m_Value = 0;
  std::string m_Name;
};

class BenchLarge : public Object
{
  BRIMO_OBJECT_CLASS(BenchLarge, Object, 1003)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  BenchLarge(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  std::vector<float> m_Samples;
  std::vector<uint8_t> m_Bytes;
};

template<class TransferFunction>
void BenchSmall::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  // The name has a variable length, so the stream is brought back to alignment before the
  // four-byte value that follows.
  transfer.Align();
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Weight, "m_Weight");
  transfer.Transfer(m_Enabled, "m_Enabled");
  transfer.Align();
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(BenchSmall)

template<class TransferFunction>
void BenchSmallOld::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Value, "m_Value");
  // The two-byte value would otherwise leave the name that follows off alignment.
  transfer.Align();
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(BenchSmallOld)

template<class TransferFunction>
void BenchLarge::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Samples, "m_Samples");
  transfer.Transfer(m_Bytes, "m_Bytes");
  transfer.Align();
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(BenchLarge)

constexpr int kSmallObjectCount = 100000;
constexpr int kLargeObjectCount = 4;
// Each large object holds 1,048,576 floats and as many bytes, about 5 MiB, so the four together
// carry about 20 MiB.
constexpr size_t kLargeArrayLength = 1 << 20;

void StartClasses()
{
  // The initializer of a static local runs once, so both file builders can call this function
  // without registering the classes a second time.
  static const bool started = [] {
    Object::RegisterClass();
    RegisterTestObjectClass<BenchSmall>();
    RegisterTestObjectClass<BenchSmallOld>();
    RegisterTestObjectClass<BenchLarge>();
    StartClassSystem();
    // The older layout stores m_Value as int16_t where BenchSmall has int32_t, so reading it needs
    // a conversion between the two.
    RegisterBuiltinSafeReadConversions();
    return true;
  }();
  (void)started;
}

// A file of kSmallObjectCount objects; older=true stores them in the older layout.
std::vector<uint8_t> MakeSmallFile(bool older)
{
  StartClasses();
  std::vector<Object*> objects;
  SerializedFileWriter writer;
  for (int i = 0; i < kSmallObjectCount; ++i)
  {
    if (older)
    {
      BenchSmallOld* o = CreateTestObject<BenchSmallOld>();
      // Indices above 32767 wrap in 16 bits, for example 40000 becomes -25536. The benchmark never
      // compares values, so this does not affect it.
      o->m_Value = int16_t(i);
      o->m_Name = "object " + std::to_string(i);
      // The object is stored under the class ID of BenchSmall, so the reader meets a BenchSmall
      // whose stored fields differ from those in the code.
      writer.AddObject(i + 1, *o, BenchSmall::kClassID);
      objects.push_back(o);
    }
    else
    {
      BenchSmall* o = CreateTestObject<BenchSmall>();
      o->m_Value = i;
      o->m_Name = "object " + std::to_string(i);
      writer.AddObject(i + 1, *o);
      objects.push_back(o);
    }
  }
  // The writer received the objects by reference, so they are kept until Write has returned and
  // deleted only afterwards.
  std::vector<uint8_t> bytes = writer.Write();
  for (Object* o : objects)
    DeleteObject(o);
  return bytes;
}

std::vector<uint8_t> MakeLargeFile()
{
  StartClasses();
  std::vector<Object*> objects;
  SerializedFileWriter writer;
  for (int i = 0; i < kLargeObjectCount; ++i)
  {
    BenchLarge* o = CreateTestObject<BenchLarge>();
    o->m_Samples.assign(kLargeArrayLength, float(i));
    o->m_Bytes.assign(kLargeArrayLength, uint8_t(i));
    writer.AddObject(i + 1, *o);
    objects.push_back(o);
  }
  std::vector<uint8_t> bytes = writer.Write();
  for (Object* o : objects)
    DeleteObject(o);
  return bytes;
}

// Opens the file and reads every object; the objects are deleted untimed.
void ReadEveryObject(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
  // Declared outside the loop because clear keeps the capacity; after the first iteration the
  // vector no longer has to grow during timing.
  std::vector<Object*> read;
  for (auto _ : state)
  {
    // Construction and opening happen in timed code, and so does destruction, since the file
    // leaves scope after timing has resumed.
    SerializedFile file;
    file.InitializeFromMemory(bytes.data(), bytes.size(), 0);
    read.clear();
    for (size_t i = 0; i < file.GetObjectCount(); ++i)
    {
      Object* object = nullptr;
      file.ReadObject(file.GetObjectEntry(i).pathID, 0, kCreateObjectDefault, true, nullptr, nullptr, object);
      read.push_back(object);
    }
    benchmark::DoNotOptimize(read.data());
    state.PauseTiming();
    for (Object* o : read)
      DeleteObject(o);
    state.ResumeTiming();
    // Adds this iteration's objects to the running total, which for the small files is 100000 each
    // time.
    state.SetItemsProcessed(state.items_processed() + int64_t(read.size()));
  }
  // Uses the size of the file actually read, so the rate of the older layout refers to the older
  // file's bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void Memcpy(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state)
  {
    memcpy(copy.data(), bytes.data(), bytes.size());
    // A compiler barrier on memory, there to keep the copy from being dropped although nothing
    // reads it.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

const std::vector<uint8_t>& SmallFile()
{
  // The file is built on the first call, while the argument for ReadEveryObject or Memcpy is
  // evaluated, and so before any timed loop starts.
  static const std::vector<uint8_t> bytes = MakeSmallFile(false);
  return bytes;
}
const std::vector<uint8_t>& SmallOlderFile()
{
  static const std::vector<uint8_t> bytes = MakeSmallFile(true);
  return bytes;
}
const std::vector<uint8_t>& LargeFile()
{
  static const std::vector<uint8_t> bytes = MakeLargeFile();
  return bytes;
}

void BM_SmallObjectsStreamed(benchmark::State& state) { ReadEveryObject(state, SmallFile()); }
void BM_SmallObjectsOlderLayout(benchmark::State& state) { ReadEveryObject(state, SmallOlderFile()); }
void BM_SmallObjectsMemcpy(benchmark::State& state) { Memcpy(state, SmallFile()); }
void BM_LargeArraysStreamed(benchmark::State& state) { ReadEveryObject(state, LargeFile()); }
void BM_LargeArraysMemcpy(benchmark::State& state) { Memcpy(state, LargeFile()); }
}

BENCHMARK(BM_SmallObjectsStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallObjectsOlderLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallObjectsMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeArraysStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeArraysMemcpy)->Unit(benchmark::kMillisecond);
