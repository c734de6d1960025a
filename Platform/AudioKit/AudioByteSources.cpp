/*
 * Gives decoders one way to read, seek and measure encoded audio, whether the bytes lie in memory,
 * in a range of a file or behind user callbacks. The Make functions check their input and open the
 * data, and the source they return releases what it holds when destroyed. Reads report the bytes
 * delivered separately from the result, so a short read still hands over usable data. The rest
 * serves the decoded side: a process-wide size limit, sample sizes and conversion to float.
 */
#include "Platform/AudioKit/AudioDecoders.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace AudioKit
{

namespace
{
// Relaxed order is enough because the limit stands alone: no other data is published through it.
std::atomic<uint64_t> g_MaxDecodedBytes{kDefaultMaxDecodedBytes};

class MemorySource final : public ByteSource
{
public:
  // Without copy only the pointer is kept, so the caller's bytes must outlive the source.
  MemorySource(const void* data, size_t size, bool copy)
  {
    if (copy)
    {
      m_Copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      m_Data = m_Copy.data();
    }
    else
      m_Data = static_cast<const uint8_t*>(data);
    m_Size = size;
  }
  Result Read(void* buffer, size_t wanted, size_t* got) override
  {
    // The count is cut to what is left: at position 8 of 10, a request for 4 bytes delivers 2 and
    // returns ERR_FILE_EOF.
    size_t n = m_Position < m_Size ? std::min<uint64_t>(wanted, m_Size - m_Position) : 0;
    if (n > 0)
      std::memcpy(buffer, m_Data + m_Position, n);
    m_Position += n;
    *got = n;
    return n == wanted ? OK : ERR_FILE_EOF;
  }
  Result Seek(uint64_t position) override
  {
    // Seeking exactly to the end is allowed; the next read of one or more bytes then reports the
    // end.
    if (position > m_Size)
      return ERR_INVALID_POSITION;
    m_Position = position;
    return OK;
  }
  uint64_t Tell() const override { return m_Position; }
  uint64_t Size() const override { return m_Size; }

private:
  std::vector<uint8_t> m_Copy;
  const uint8_t* m_Data = nullptr;
  uint64_t m_Size = 0;
  uint64_t m_Position = 0;
};

// Owns the FILE and presents a window of it, so positions count from m_Offset. The stream must
// always stand at m_Offset + m_Position, which is why MakeFileSource seeks before constructing
// this.
class FileSource final : public ByteSource
{
public:
  FileSource(FILE* file, uint64_t offset, uint64_t length) : m_File(file), m_Offset(offset), m_Length(length) {}
  ~FileSource() override { std::fclose(m_File); }
  Result Read(void* buffer, size_t wanted, size_t* got) override
  {
    size_t n = m_Position < m_Length ? std::min<uint64_t>(wanted, m_Length - m_Position) : 0;
    size_t read = n > 0 ? std::fread(buffer, 1, n, m_File) : 0;
    m_Position += read;
    *got = read;
    // A short fread can mean an error or the end of the file; only the stream's error flag tells
    // them apart.
    if (read < n && std::ferror(m_File))
      return ERR_FILE_BAD;
    return read == wanted ? OK : ERR_FILE_EOF;
  }
  Result Seek(uint64_t position) override
  {
    if (position > m_Length)
      return ERR_INVALID_POSITION;
    if (fseeko(m_File, off_t(m_Offset + position), SEEK_SET) != 0)
      return ERR_FILE_COULDNOTSEEK;
    m_Position = position;
    return OK;
  }
  uint64_t Tell() const override { return m_Position; }
  uint64_t Size() const override { return m_Length; }

private:
  FILE* m_File;
  uint64_t m_Offset, m_Length;
  uint64_t m_Position = 0;
};

// Reads through the engine's callbacks. The callbacks may answer "not ready"
// (nothing arrived yet), "end of data" (short read) or "cannot seek".
class CallbackSource final : public ByteSource
{
public:
  CallbackSource(const CreateSoundExInfo& info, void* handle, void* userData, uint32_t size)
    : m_Info(info), m_Handle(handle), m_UserData(userData), m_Size(size) {}
  ~CallbackSource() override
  {
    if (m_Info.userClose != nullptr)
      m_Info.userClose(m_Handle, m_UserData);
  }
  Result Read(void* buffer, size_t wanted, size_t* got) override
  {
    *got = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (*got < wanted)
    {
      // The callback takes a 32-bit count, so larger requests are split into pieces of at most 1
      // GiB.
      uint32_t ask = uint32_t(std::min<size_t>(wanted - *got, 1u << 30));
      uint32_t read = 0;
      Result r = m_Info.userRead(m_Handle, out + *got, ask, &read, m_UserData);
      // Checked before the count is added, so *got cannot pass wanted and the next write position
      // stays inside the buffer.
      if (read > ask) // a callback cannot have read more than it was asked for
        return ERR_FILE_BAD;
      *got += read;
      m_Position += read;
      if (r == ERR_NOTREADY) // what came before is in *got; the rest later
        return ERR_NOTREADY;
      // OK with no bytes counts as the end, or the loop could ask forever. With a size of 1000
      // given at open, stopping at 600 returns ERR_NOTREADY and stopping at 1000 returns
      // ERR_FILE_EOF.
      if (r == ERR_FILE_EOF || (r == OK && read == 0))
      {
        // A download answers "end of data" where its bytes stop for now:
        // short of the size it gave at open, more is still to come.
        return m_Position < m_Size ? ERR_NOTREADY : ERR_FILE_EOF;
      }
      if (r != OK)
        return r;
    }
    return OK;
  }
  Result Seek(uint64_t position) override
  {
    // Asked even for the current position: libraries probe seekability so.
    if (m_Info.userSeek == nullptr || position > UINT32_MAX)
      return ERR_FILE_COULDNOTSEEK;
    Result r = m_Info.userSeek(m_Handle, uint32_t(position), m_UserData);
    if (r != OK)
      return r;
    // Updated only after the callback succeeded, so a refused seek leaves Tell unchanged.
    m_Position = position;
    return OK;
  }
  uint64_t Tell() const override { return m_Position; }
  uint64_t Size() const override { return m_Size; }

private:
  CreateSoundExInfo m_Info;
  void* m_Handle;
  void* m_UserData;
  uint64_t m_Size;
  uint64_t m_Position = 0;
};
} // namespace

uint64_t MaxDecodedBytes()
{
  return g_MaxDecodedBytes.load(std::memory_order_relaxed);
}

void SetMaxDecodedBytes(uint64_t bytes)
{
  g_MaxDecodedBytes.store(bytes, std::memory_order_relaxed);
}

std::unique_ptr<ByteSource> MakeMemorySource(const void* data, size_t size, bool copy)
{
  return std::make_unique<MemorySource>(data, size, copy);
}

Result MakeFileSource(const char* path, uint64_t offset, uint64_t length, std::unique_ptr<ByteSource>* source)
{
  if (path == nullptr || path[0] == '\0')
    return ERR_INVALID_PARAM;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return ERR_FILE_NOTFOUND;
  struct stat st;
  // Only a regular file has a size that the range check below can rely on. Each failure from here
  // on must close the file, as no source owns it yet.
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
  {
    std::fclose(file);
    return ERR_FILE_BAD;
  }
  uint64_t fileSize = uint64_t(st.st_size);
  // Testing the offset first keeps the subtraction from wrapping, and comparing with the remainder
  // avoids an overflow in offset + length. In a file of 100 bytes, offset 40 accepts length 60 and
  // rejects 61; length 0 stands for the remaining 60.
  if (offset > fileSize || (length != 0 && length > fileSize - offset))
  {
    std::fclose(file);
    return ERR_FILE_BAD;
  }
  if (length == 0)
    length = fileSize - offset;
  if (fseeko(file, off_t(offset), SEEK_SET) != 0)
  {
    std::fclose(file);
    return ERR_FILE_COULDNOTSEEK;
  }
  *source = std::make_unique<FileSource>(file, offset, length);
  return OK;
}

Result MakeCallbackSource(const void* name, const CreateSoundExInfo& info, std::unique_ptr<ByteSource>* source)
{
  if (info.userOpen == nullptr || info.userRead == nullptr)
    return ERR_INVALID_PARAM;
  uint32_t size = 0;
  void* handle = nullptr;
  void* userData = nullptr;
  Result r = info.userOpen(name, 0, &size, &handle, &userData);
  // A failed open creates no source, so userClose is not called for it.
  if (r != OK)
    return r;
  *source = std::make_unique<CallbackSource>(info, handle, userData, size);
  return OK;
}

// Any other format gives 0, so callers must test the result before dividing by it.
int BytesPerSample(SoundFormat format)
{
  switch (format)
  {
    case SOUND_FORMAT_PCM8: return 1;
    case SOUND_FORMAT_PCM16: return 2;
    case SOUND_FORMAT_PCM24: return 3;
    case SOUND_FORMAT_PCM32: return 4;
    case SOUND_FORMAT_PCMFLOAT: return 4;
    default: return 0;
  }
}

// Integer samples are divided by the magnitude of their lowest value, so 16-bit -32768 becomes
// -1.0 and 16384 becomes 0.5. The input may be unaligned, which is why wider samples are copied
// out bytewise.
void ConvertToFloat(const void* source, SoundFormat format, size_t samples, float* out)
{
  const uint8_t* in = static_cast<const uint8_t*>(source);
  switch (format)
  {
    case SOUND_FORMAT_PCM8:
      for (size_t i = 0; i < samples; ++i)
        out[i] = float(int8_t(in[i])) * (1.0f / 128.0f);
      break;
    case SOUND_FORMAT_PCM16:
      for (size_t i = 0; i < samples; ++i)
      {
        int16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        out[i] = float(v) * (1.0f / 32768.0f);
      }
      break;
    case SOUND_FORMAT_PCM24:
      for (size_t i = 0; i < samples; ++i)
      {
        const uint8_t* p = in + 3 * i;
        // The three bytes, lowest first, go to the top of the word so that their sign bit becomes
        // bit 31, and the shift back down extends it: FF FF FF gives 0xFFFFFF00 and then -1.
        int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        out[i] = float(v) * (1.0f / 8388608.0f);
      }
      break;
    case SOUND_FORMAT_PCM32:
      for (size_t i = 0; i < samples; ++i)
      {
        int32_t v;
        std::memcpy(&v, in + 4 * i, 4);
        // The largest positive samples round up to exactly 1.0 when narrowed to float.
        out[i] = float(double(v) * (1.0 / 2147483648.0));
      }
      break;
    case SOUND_FORMAT_PCMFLOAT:
      std::memcpy(out, in, samples * sizeof(float));
      break;
    default:
      // An unknown format produces silence, so the output is always filled.
      std::memset(out, 0, samples * sizeof(float));
      break;
  }
}

} // namespace AudioKit
