/*
 * Turns encoded sound data into interleaved PCM frames by wrapping libsndfile, libvorbisfile,
 * libmpg123 and libopenmpt behind one Decoder interface. OpenDecoder picks the wrapper, by the
 * caller's type or by the data's first bytes, and hands it out only when its Open succeeded and
 * filled in the format. The first three libraries pull bytes through callbacks from a ByteSource
 * their decoder owns; modules are loaded whole. A source that has no data yet is remembered in a
 * flag, so that waiting is reported as ERR_NOTREADY and not as a bad file or the end. DecodeAll
 * drains a decoder into memory under a byte limit.
 */
#include "Platform/AudioKit/AudioDecoders.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

namespace AudioKit
{

namespace
{

// Each Open that takes its layout from outside applies these limits; the buffer sizes worked out
// later, such as the probe in DecodeAll, depend on them.
bool ChannelsAndRateValid(int channels, long rate)
{
  return channels >= 1 && channels <= kMaxSoundChannels && rate >= 1 && rate <= kMaxSoundRate;
}

// The seek the libraries' I/O callbacks ask for: the new position, or -1.
int64_t SeekSource(ByteSource& source, int64_t offset, int whence)
{
  // Any whence other than SEEK_CUR and SEEK_END counts from the start. SEEK_END with -128 on a
  // 1000-byte source gives 872.
  int64_t base = whence == SEEK_CUR ? int64_t(source.Tell()) : whence == SEEK_END ? int64_t(source.Size()) : 0;
  int64_t target = base + offset;
  // The sign is tested first, since a negative target would turn into a huge unsigned position.
  if (target < 0 || source.Seek(uint64_t(target)) != OK)
    return -1;
  return target;
}

// Put together byte by byte, so the result depends neither on the machine's byte order nor on the
// pointer's alignment.
uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t ReadBE32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

// Walks a RIFF (WAV) or FORM (AIFF) file's chunks up to its sample chunk and
// refuses a sample chunk that declares more bytes than the file holds; the
// library would quietly play the shorter data. 0xFFFFFFFF is the writers'
// "length unknown" mark and stays allowed. Every step moves forward by at
// least 8 bytes, so the walk ends.
Result CheckSampleChunk(ByteSource& source, bool riff)
{
  const uint64_t size = source.Size();
  // The first chunk follows the 12-byte file header: a 4-byte tag, a 4-byte size and a 4-byte form
  // name.
  uint64_t position = 12;
  const char* sampleId = riff ? "data" : "SSND";
  while (position + 8 <= size)
  {
    uint8_t header[8];
    size_t got = 0;
    if (source.Seek(position) != OK || source.Read(header, 8, &got) != OK)
      return ERR_FILE_BAD;
    // The two containers have the same chunk layout but opposite byte order: RIFF is little-endian
    // and FORM big-endian.
    uint32_t chunkSize = riff ? ReadLE32(header + 4) : ReadBE32(header + 4);
    position += 8;
    if (std::memcmp(header, sampleId, 4) == 0)
    {
      // The position now stands at the chunk's contents and is at most size, so the subtraction
      // cannot wrap. In a 1000-byte file with samples from byte 44, a chunk claiming more than 956
      // bytes is refused.
      if (chunkSize != 0xFFFFFFFFu && chunkSize > size - position)
        return ERR_FILE_BAD;
      // The library parses the file itself from its first byte, so the source has to be put back
      // there.
      return source.Seek(0) == OK ? OK : ERR_FILE_COULDNOTSEEK;
    }
    // Chunks are padded to an even length, so one of 7 bytes takes up 8. The 64-bit sum keeps a
    // huge declared size from wrapping back into the file; it ends the walk instead.
    position += uint64_t(chunkSize) + (chunkSize & 1u);
  }
  return ERR_FORMAT;
}

// --- libsndfile: WAV, AIFF and raw PCM through virtual I/O -----------------
class SndFileDecoder final : public Decoder
{
public:
  explicit SndFileDecoder(std::unique_ptr<ByteSource> source) : m_Source(std::move(source)) {}
  ~SndFileDecoder() override
  {
    // This runs before m_Source is destroyed, so the library's callbacks still have a source to
    // work on while the file closes.
    if (m_File != nullptr)
      sf_close(m_File);
  }

  // Opens a WAV or AIFF file, or headerless PCM when raw describes its layout. The format it
  // records decides which read call Read makes later.
  Result Open(SoundType type, const CreateSoundExInfo* raw)
  {
    if (type == SOUND_TYPE_WAV || type == SOUND_TYPE_AIFF)
    {
      Result r = CheckSampleChunk(*m_Source, type == SOUND_TYPE_WAV);
      if (r != OK)
        return r;
    }
    // For a file with a header the library fills this in and expects it zeroed; for raw data the
    // fields below tell it what it cannot find out itself.
    SF_INFO info = {};
    if (raw != nullptr)
    {
      int sub = 0;
      switch (raw->format)
      {
        case SOUND_FORMAT_PCM8: sub = SF_FORMAT_PCM_S8; break;
        case SOUND_FORMAT_PCM16: sub = SF_FORMAT_PCM_16; break;
        case SOUND_FORMAT_PCM24: sub = SF_FORMAT_PCM_24; break;
        case SOUND_FORMAT_PCM32: sub = SF_FORMAT_PCM_32; break;
        case SOUND_FORMAT_PCMFLOAT: sub = SF_FORMAT_FLOAT; break;
        default: return ERR_FORMAT;
      }
      if (!ChannelsAndRateValid(raw->numChannels, raw->defaultFrequency))
        return ERR_FORMAT;
      // Headerless samples are taken as little-endian, and 8-bit ones as signed.
      info.format = SF_FORMAT_RAW | sub | SF_ENDIAN_LITTLE;
      info.channels = raw->numChannels;
      info.samplerate = raw->defaultFrequency;
    }
    static SF_VIRTUAL_IO io = {&GetLength, &SeekTo, &ReadSome, nullptr, &TellPosition};
    // The decoder's own address goes along as the callbacks' user data, so the object must stay at
    // one place in memory while the file is open.
    m_File = sf_open_virtual(&io, SFM_READ, &info, this);
    // The library reports every failure as a null file; the flag that ReadSome sets tells a source
    // still waiting for data from one that is malformed.
    if (m_File == nullptr && m_NotReady)
      return ERR_NOTREADY;
    if (m_File == nullptr)
      return ERR_FORMAT;
    if (!ChannelsAndRateValid(info.channels, info.samplerate) || info.frames < 0)
      return ERR_FORMAT;
    // Chooses the sample format handed out, which need not be the one stored. Unsigned 8-bit files
    // come out signed because Read takes them through 32-bit integers, and encodings not listed,
    // such as compressed ones, are delivered as 16-bit.
    switch (info.format & SF_FORMAT_SUBMASK)
    {
      case SF_FORMAT_PCM_S8:
      case SF_FORMAT_PCM_U8: m_Format.format = SOUND_FORMAT_PCM8; break;
      case SF_FORMAT_PCM_24: m_Format.format = SOUND_FORMAT_PCM24; break;
      case SF_FORMAT_PCM_32: m_Format.format = SOUND_FORMAT_PCM32; break;
      case SF_FORMAT_FLOAT: m_Format.format = SOUND_FORMAT_PCMFLOAT; break;
      default: m_Format.format = SOUND_FORMAT_PCM16; break;
    }
    int major = info.format & SF_FORMAT_TYPEMASK;
    m_Format.type = raw != nullptr ? SOUND_TYPE_RAW
                  : (major == SF_FORMAT_AIFF ? SOUND_TYPE_AIFF : SOUND_TYPE_WAV);
    m_Format.channels = info.channels;
    m_Format.rate = info.samplerate;
    m_Format.frames = uint64_t(info.frames);
    return OK;
  }

  Result Read(void* buffer, uint32_t frames, uint32_t* got) override
  {
    const int channels = m_Format.channels;
    sf_count_t read = 0;
    // Cleared for each read, so an earlier wait does not make a real end look like another wait.
    m_NotReady = false;
    switch (m_Format.format)
    {
      case SOUND_FORMAT_PCM16:
        read = sf_readf_short(m_File, static_cast<short*>(buffer), frames);
        break;
      case SOUND_FORMAT_PCMFLOAT:
        read = sf_readf_float(m_File, static_cast<float*>(buffer), frames);
        break;
      case SOUND_FORMAT_PCM32:
        read = sf_readf_int(m_File, static_cast<int*>(buffer), frames);
        break;
      default:
      {
        // 8- and 24-bit: read 32-bit and keep the top bytes.
        m_Scratch.resize(size_t(frames) * size_t(channels));
        // The library scales narrower samples up to the full 32 bits, so their value sits in the
        // top bytes.
        read = sf_readf_int(m_File, m_Scratch.data(), frames);
        uint8_t* out = static_cast<uint8_t*>(buffer);
        size_t samples = size_t(read > 0 ? read : 0) * size_t(channels);
        for (size_t i = 0; i < samples; ++i)
        {
          uint32_t v = uint32_t(m_Scratch[i]);
          if (m_Format.format == SOUND_FORMAT_PCM8)
            out[i] = uint8_t(v >> 24);
          else
          {
            // Packed little-endian, lowest kept byte first: 0x12345600 is stored as 56 34 12.
            out[3 * i] = uint8_t(v >> 8);
            out[3 * i + 1] = uint8_t(v >> 16);
            out[3 * i + 2] = uint8_t(v >> 24);
          }
        }
        break;
      }
    }
    *got = uint32_t(read > 0 ? read : 0);
    // A short read is not a success, but got still counts the frames delivered, so callers should
    // use them before acting on the result.
    if (*got == frames)
      return OK;
    return m_NotReady ? ERR_NOTREADY : ERR_FILE_EOF;
  }

  Result SeekFrame(uint64_t frame) override
  {
    return sf_seek(m_File, sf_count_t(frame), SEEK_SET) < 0 ? ERR_FILE_COULDNOTSEEK : OK;
  }

private:
  static ByteSource* SourceOf(void* user) { return static_cast<SndFileDecoder*>(user)->m_Source.get(); }
  static sf_count_t GetLength(void* user) { return sf_count_t(SourceOf(user)->Size()); }
  static sf_count_t TellPosition(void* user) { return sf_count_t(SourceOf(user)->Tell()); }
  static sf_count_t SeekTo(sf_count_t offset, int whence, void* user) { return SeekSource(*SourceOf(user), offset, whence); }
  static sf_count_t ReadSome(void* ptr, sf_count_t count, void* user)
  {
    size_t got = 0;
    if (count <= 0)
      return 0;
    // The library sees just a short count, so the reason is kept in the flag for Open and Read to
    // look at.
    if (SourceOf(user)->Read(ptr, size_t(count), &got) == ERR_NOTREADY)
      static_cast<SndFileDecoder*>(user)->m_NotReady = true;
    return sf_count_t(got);
  }

  std::unique_ptr<ByteSource> m_Source;
  SNDFILE* m_File = nullptr;
  std::vector<int> m_Scratch;
  bool m_NotReady = false;
};

// --- libvorbisfile: Ogg Vorbis ------------------------------------------
class VorbisDecoder final : public Decoder
{
public:
  explicit VorbisDecoder(std::unique_ptr<ByteSource> source) : m_Source(std::move(source)) {}
  ~VorbisDecoder() override
  {
    // ov_clear is for a file that opened; after a failed open vorbisfile has already cleaned up
    // its own state.
    if (m_Opened)
      ov_clear(&m_File);
  }

  Result Open()
  {
    // There is no close callback because the source belongs to this decoder and is freed with it.
    ov_callbacks callbacks = {&ReadSome, &SeekTo, nullptr, &TellPosition};
    if (ov_open_callbacks(this, &m_File, nullptr, 0, callbacks) != 0)
      return m_NotReady ? ERR_NOTREADY : ERR_FORMAT;
    m_Opened = true;
    vorbis_info* info = ov_info(&m_File, -1);
    if (info == nullptr || !ChannelsAndRateValid(info->channels, info->rate))
      return ERR_FORMAT;
    m_Format.type = SOUND_TYPE_OGGVORBIS;
    // Vorbis has no sample width of its own; 16-bit is what Read asks the library to convert to.
    m_Format.format = SOUND_FORMAT_PCM16;
    m_Format.channels = info->channels;
    m_Format.rate = int(info->rate);
    // The last page's granule position: a claim, used for the length only.
    const ogg_int64_t total = ov_seekable(&m_File) ? ov_pcm_total(&m_File, -1) : 0;
    m_Format.frames = total > 0 ? uint64_t(total) : 0;
    return OK;
  }

  // Fills the buffer by repeated calls, since one ov_read usually returns far less than asked for.
  // Stops early at the end, on an error, on missing data or on a change of layout.
  Result Read(void* buffer, uint32_t frames, uint32_t* got) override
  {
    const size_t frameBytes = size_t(m_Format.channels) * 2;
    const size_t wanted = size_t(frames) * frameBytes;
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    m_NotReady = false;
    while (done < wanted)
    {
      int section = 0;
      // Asks for little-endian, 2-byte, signed samples. The 65536-byte cap keeps the length well
      // within the int that the call takes.
      long n = ov_read(&m_File, out + done, int(std::min<size_t>(wanted - done, 1 << 16)), 0, 2, 1, &section);
      // A hole is a gap in the data, not the end; the next call goes on behind it.
      if (n == OV_HOLE)
        continue;
      if (n <= 0)
        break;
      // Tested before done moves on, so samples in a different layout are left out of the count
      // even though they were written to the buffer.
      vorbis_info* info = ov_info(&m_File, section);
      // A chained stream that changes its layout ends the sound here.
      if (info == nullptr || info->channels != m_Format.channels || info->rate != m_Format.rate)
        break;
      done += size_t(n);
    }
    *got = uint32_t(done / frameBytes);
    if (done == wanted)
      return OK;
    return m_NotReady ? ERR_NOTREADY : ERR_FILE_EOF;
  }

  Result SeekFrame(uint64_t frame) override
  {
    return ov_pcm_seek(&m_File, ogg_int64_t(frame)) == 0 ? OK : ERR_FILE_COULDNOTSEEK;
  }

private:
  static size_t ReadSome(void* ptr, size_t size, size_t count, void* user)
  {
    VorbisDecoder* self = static_cast<VorbisDecoder*>(user);
    size_t got = 0;
    if (size == 0 || count == 0)
      return 0;
    Result r = self->m_Source->Read(ptr, size * count, &got);
    // Data that did arrive is passed on first; the wait is reported only when there is nothing at
    // all to give.
    if (r == ERR_NOTREADY && got == 0)
    {
      // vorbisfile tells a read error from the end by errno.
      self->m_NotReady = true;
      errno = EAGAIN;
      return 0;
    }
    // A leftover errno would make an ordinary end of data look like a read error.
    errno = 0;
    return got / size;
  }
  static int SeekTo(void* user, ogg_int64_t offset, int whence)
  {
    // vorbisfile wants 0 for success, not the new position that SeekSource returns.
    return SeekSource(*static_cast<VorbisDecoder*>(user)->m_Source, offset, whence) < 0 ? -1 : 0;
  }
  static long TellPosition(void* user) { return long(static_cast<VorbisDecoder*>(user)->m_Source->Tell()); }

  std::unique_ptr<ByteSource> m_Source;
  OggVorbis_File m_File = {};
  bool m_Opened = false;
  bool m_NotReady = false;
};

// --- libmpg123: MPEG audio ------------------------------------------------
class MpegDecoder final : public Decoder
{
public:
  explicit MpegDecoder(std::unique_ptr<ByteSource> source) : m_Source(std::move(source)) {}
  ~MpegDecoder() override
  {
    if (m_Handle != nullptr)
    {
      mpg123_close(m_Handle);
      mpg123_delete(m_Handle);
    }
  }

  Result Open()
  {
    // The library's global setup is run once per process, even when several threads open their
    // first file together.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = 0;
    m_Handle = mpg123_new(nullptr, &error);
    if (m_Handle == nullptr)
      return ERR_MEMORY;
    mpg123_param(m_Handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the list of permitted outputs and then allows only signed 16-bit, at each rate the
    // library knows, so it cannot choose floats or another width for Read's 2-byte samples.
    mpg123_format_none(m_Handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
      mpg123_format(m_Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(m_Handle, &ReadSome, &SeekTo, nullptr) != MPG123_OK ||
        mpg123_open_handle(m_Handle, this) != MPG123_OK)
      return ERR_FORMAT;
    long rate = 0;
    int channels = 0, encoding = 0;
    // This makes the library read as far as the first audio frame, so data that is not MPEG audio,
    // or has not arrived yet, shows up here.
    if (mpg123_getformat(m_Handle, &rate, &channels, &encoding) != MPG123_OK)
      return m_NotReady ? ERR_NOTREADY : ERR_FORMAT;
    if (!ChannelsAndRateValid(channels, rate) || encoding != MPG123_ENC_SIGNED_16)
      return ERR_FORMAT;
    m_Format.type = SOUND_TYPE_MPEG;
    m_Format.format = SOUND_FORMAT_PCM16;
    m_Format.channels = channels;
    m_Format.rate = int(rate);
    // Scanning the frames gives the length (a seekable source only).
    if (mpg123_scan(m_Handle) == MPG123_OK)
    {
      const off_t length = mpg123_length(m_Handle);
      m_Format.frames = length > 0 ? uint64_t(length) : 0;
    }
    return OK;
  }

  Result Read(void* buffer, uint32_t frames, uint32_t* got) override
  {
    const size_t frameBytes = size_t(m_Format.channels) * 2;
    const size_t wanted = size_t(frames) * frameBytes;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t doneTotal = 0;
    m_NotReady = false;
    bool ended = false;
    while (doneTotal < wanted && !ended)
    {
      size_t done = 0;
      // The call can deliver bytes together with a status other than OK, so done is added before
      // the status is looked at.
      int r = mpg123_read(m_Handle, out + doneTotal, wanted - doneTotal, &done);
      doneTotal += done;
      // A format change mid-stream ends the sound: its layout is fixed.
      if (r != MPG123_OK || (done == 0 && r == MPG123_OK))
        ended = true;
    }
    *got = uint32_t(doneTotal / frameBytes);
    if (doneTotal == wanted)
      return OK;
    return m_NotReady ? ERR_NOTREADY : ERR_FILE_EOF;
  }

  Result SeekFrame(uint64_t frame) override
  {
    return mpg123_seek(m_Handle, off_t(frame), SEEK_SET) < 0 ? ERR_FILE_COULDNOTSEEK : OK;
  }

private:
  static ssize_t ReadSome(void* user, void* buffer, size_t count)
  {
    MpegDecoder* self = static_cast<MpegDecoder*>(user);
    size_t got = 0;
    Result r = self->m_Source->Read(buffer, count, &got);
    if (r == ERR_NOTREADY && got == 0)
    {
      // The -1 makes the library report an error rather than the end of the stream; the flag then
      // lets Open and Read name the cause.
      self->m_NotReady = true;
      return -1;
    }
    return ssize_t(got);
  }
  static off_t SeekTo(void* user, off_t offset, int whence)
  {
    return off_t(SeekSource(*static_cast<MpegDecoder*>(user)->m_Source, offset, whence));
  }

  std::unique_ptr<ByteSource> m_Source;
  mpg123_handle* m_Handle = nullptr;
  bool m_NotReady = false;
};

// --- libopenmpt: IT, XM, S3M and MOD ------------------------------------
// Modules are rendered at a fixed rate in stereo floats; the library needs
// the whole file in memory.
constexpr int kModuleRate = 44100;

// Unlike the other decoders this one borrows the source just for Open, because the player works
// from its own copy of the module afterwards.
class ModuleDecoder final : public Decoder
{
public:
  ~ModuleDecoder() override
  {
    if (m_Module != nullptr)
      openmpt_module_destroy(m_Module);
  }

  Result Open(ByteSource& source, SoundType suggested)
  {
    uint64_t size = source.Size();
    // The size decides the allocation below, so the limit comes first.
    if (size == 0 || size > kMaxEncodedBytes)
      return ERR_FORMAT;
    std::vector<uint8_t> bytes(size_t(size), 0);
    size_t got = 0;
    Result r = source.Read(bytes.data(), bytes.size(), &got);
    // A partly arrived module is not usable, so what was read is dropped and the caller has to
    // open it again later.
    if (r == ERR_NOTREADY)
      return ERR_NOTREADY;
    if (got == 0)
      return ERR_FORMAT;
    int error = 0;
    m_Module = openmpt_module_create_from_memory2(bytes.data(), got, &openmpt_log_func_silent, nullptr,
                                                  &openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
    if (m_Module == nullptr)
      return ERR_FORMAT;
    double seconds = openmpt_module_get_duration_seconds(m_Module);
    // Keeps the frame count within 32 bits: 4294967295 / 44100 is about 97391 seconds, or 27
    // hours. Infinite and NaN durations are refused by the first test.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > double(UINT32_MAX) / kModuleRate)
      return ERR_FORMAT;
    m_Format.type = suggested;
    if (m_Format.type == SOUND_TYPE_UNKNOWN)
    {
      const char* kind = openmpt_module_get_metadata(m_Module, "type");
      // The text is copied before the library's string is freed on the next line.
      std::string t = kind != nullptr ? kind : "";
      openmpt_free_string(kind);
      // Any other kind the library can play is reported as MOD.
      m_Format.type = t == "it" ? SOUND_TYPE_IT : t == "xm" ? SOUND_TYPE_XM : t == "s3m" ? SOUND_TYPE_S3M : SOUND_TYPE_MOD;
    }
    m_Format.format = SOUND_FORMAT_PCMFLOAT;
    m_Format.channels = 2;
    m_Format.rate = kModuleRate;
    // An estimate from the duration; the end is wherever Read stops getting frames.
    m_Format.frames = uint64_t(seconds * kModuleRate);
    return OK;
  }

  Result Read(void* buffer, uint32_t frames, uint32_t* got) override
  {
    float* out = static_cast<float*>(buffer);
    uint32_t done = 0;
    while (done < frames)
    {
      // Each stereo frame takes two floats, hence the doubled offset.
      size_t n = openmpt_module_read_interleaved_float_stereo(m_Module, kModuleRate, frames - done, out + 2 * size_t(done));
      if (n == 0)
        break;
      done += uint32_t(n);
    }
    *got = done;
    // Kept in step with what was really rendered, since SeekFrame compares against it to decide
    // whether a seek is needed.
    m_Frame += done;
    return done == frames ? OK : ERR_FILE_EOF;
  }

  Result SeekFrame(uint64_t frame) override
  {
    // Seeking resets the player's ramps: a fresh module asked for its start
    // stays as it is, so it renders what a fresh decode renders.
    if (frame == m_Frame)
      return OK;
    openmpt_module_set_position_seconds(m_Module, double(frame) / kModuleRate);
    m_Frame = frame;
    return OK;
  }

private:
  openmpt_module* m_Module = nullptr;
  uint64_t m_Frame = 0; // the next frame Read renders
};

bool IsModuleType(SoundType type)
{
  return type == SOUND_TYPE_IT || type == SOUND_TYPE_XM || type == SOUND_TYPE_S3M || type == SOUND_TYPE_MOD;
}

// The type a file's first bytes name; unknown when none fits.
SoundType Sniff(const uint8_t* p, size_t n)
{
  // The form name at byte 8 is checked too, because other RIFF files that are not sound begin with
  // the same tag.
  if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0)
    return SOUND_TYPE_WAV;
  if (n >= 12 && std::memcmp(p, "FORM", 4) == 0 && (std::memcmp(p + 8, "AIFF", 4) == 0 || std::memcmp(p + 8, "AIFC", 4) == 0))
    return SOUND_TYPE_AIFF;
  if (n >= 4 && std::memcmp(p, "OggS", 4) == 0)
    return SOUND_TYPE_OGGVORBIS;
  if (n >= 4 && std::memcmp(p, "IMPM", 4) == 0)
    return SOUND_TYPE_IT;
  if (n >= 17 && std::memcmp(p, "Extended Module: ", 17) == 0)
    return SOUND_TYPE_XM;
  if (n >= 48 && std::memcmp(p + 44, "SCRM", 4) == 0)
    return SOUND_TYPE_S3M;
  // The MOD tag sits at bytes 1080 to 1083 and often holds the channel count: "6CHN" matches from
  // its second byte and "16CH" from its third.
  if (n >= 1084 && (std::memcmp(p + 1080, "M.K.", 4) == 0 || std::memcmp(p + 1080, "M!K!", 4) == 0 ||
                    std::memcmp(p + 1081, "CHN", 3) == 0 || std::memcmp(p + 1082, "CH", 2) == 0))
    return SOUND_TYPE_MOD;
  if (n >= 3 && std::memcmp(p, "ID3", 3) == 0)
    return SOUND_TYPE_MPEG;
  // An MPEG frame starts with eleven set bits. That is the weakest mark of all and can turn up in
  // other data, so it is tested last.
  if (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)
    return SOUND_TYPE_MPEG;
  return SOUND_TYPE_UNKNOWN;
}

} // namespace

// Opens one kind of decoder and hands it out when it took the data.
template<class Kind, class... Args>
Result OpenAs(std::unique_ptr<Kind> made, std::unique_ptr<Decoder>* decoder, Args&&... args)
{
  // On failure the decoder, and any source it owns, is destroyed here and the caller's pointer is
  // left untouched.
  Result r = made->Open(std::forward<Args>(args)...);
  if (r == OK)
    *decoder = std::move(made);
  return r;
}

// Takes over the source whatever the outcome. Raw data has no header to recognise, so it needs a
// description; a type given by the caller is used without looking at the data, and
// SOUND_TYPE_UNKNOWN has it recognised by Sniff.
Result OpenDecoder(std::unique_ptr<ByteSource> source, SoundType type, bool raw,
                   const CreateSoundExInfo* info, std::unique_ptr<Decoder>* decoder)
{
  if (raw)
  {
    if (info == nullptr)
      return ERR_FORMAT;
    return OpenAs(std::make_unique<SndFileDecoder>(std::move(source)), decoder, SOUND_TYPE_RAW, info);
  }
  if (type == SOUND_TYPE_UNKNOWN)
  {
    // Reaches exactly to the end of the MOD tag, the farthest place Sniff looks. A shorter file is
    // fine, as Sniff checks the length before each comparison.
    uint8_t head[1084];
    size_t got = 0;
    Result r = source->Read(head, sizeof head, &got);
    if (r == ERR_NOTREADY)
      return r;
    // The decoder has to see the data from its first byte, header included.
    if (source->Seek(0) != OK)
      return ERR_FILE_COULDNOTSEEK;
    type = Sniff(head, got);
  }
  switch (type)
  {
    case SOUND_TYPE_WAV:
    case SOUND_TYPE_AIFF:
      return OpenAs(std::make_unique<SndFileDecoder>(std::move(source)), decoder, type, nullptr);
    case SOUND_TYPE_OGGVORBIS:
      return OpenAs(std::make_unique<VorbisDecoder>(std::move(source)), decoder);
    case SOUND_TYPE_MPEG:
      return OpenAs(std::make_unique<MpegDecoder>(std::move(source)), decoder);
    default:
      // The source is passed by reference and freed when this function returns, which suits a
      // decoder that reads it whole during Open.
      if (IsModuleType(type))
        return OpenAs(std::make_unique<ModuleDecoder>(), decoder, *source, type);
      return ERR_FORMAT;
  }
}

// Decodes to the end and keeps the frames that really came, whatever length the format claims. Any
// result other than OK ends the sound with what was decoded so far, except ERR_NOTREADY, which is
// passed on for a retry. The outputs count only when it returns OK.
Result DecodeAll(Decoder& decoder, std::vector<uint8_t>* samples, uint64_t* frames)
{
  const DecodedFormat& format = decoder.Format();
  const uint64_t frameBytes = uint64_t(format.channels) * uint64_t(BytesPerSample(format.format));
  const uint64_t cap = MaxDecodedBytes();
  if (frameBytes == 0)
    return ERR_FORMAT;
  // Refuses an oversized claim before any memory is reserved; dividing the limit avoids a product
  // that could overflow.
  if (format.frames > cap / frameBytes)
    return ERR_MEMORY;
  samples->clear();
  // The claimed length only saves reallocations; if it is 0 or wrong the loop still grows the
  // buffer as needed.
  samples->reserve(size_t(format.frames * frameBytes));
  constexpr uint32_t kChunk = 4096;
  uint64_t total = 0;
  for (;;)
  {
    // With a limit of 20000 bytes and 4-byte frames, the first 4096 frames fit. A second full
    // piece would not, so room becomes 5000 - 4096 = 904 frames; the round after that finds room 0
    // and probes.
    if ((total + kChunk) * frameBytes > cap)
    {
      // Decode the last piece that fits; anything beyond it refuses the sound.
      uint64_t room = cap / frameBytes - total;
      if (room == 0)
      {
        // Holds one frame at the largest sample size, 4 bytes, and the highest channel count, so
        // the probe cannot overrun it.
        uint8_t probe[4 * kMaxSoundChannels];
        uint32_t extra = 0;
        decoder.Read(probe, 1, &extra);
        if (extra > 0)
          return ERR_MEMORY;
        break;
      }
      samples->resize(size_t((total + room) * frameBytes));
      uint32_t got = 0;
      Result r = decoder.Read(samples->data() + total * frameBytes, uint32_t(room), &got);
      total += got;
      if (r == ERR_NOTREADY)
        return ERR_NOTREADY;
      if (r != OK)
        break;
      continue;
    }
    // Grown by a full piece before each read, so the tail may hold frames that were not delivered
    // until the final resize trims it.
    samples->resize(size_t((total + kChunk) * frameBytes));
    uint32_t got = 0;
    Result r = decoder.Read(samples->data() + total * frameBytes, kChunk, &got);
    total += got;
    if (r == ERR_NOTREADY)
      return ERR_NOTREADY;
    if (r != OK)
      break;
  }
  samples->resize(size_t(total * frameBytes));
  samples->shrink_to_fit();
  // A file that opened but gave no frames is refused, so a successful result has at least one
  // frame.
  if (total == 0)
    return ERR_FORMAT;
  *frames = total;
  return OK;
}

} // namespace AudioKit
