/*
 * Encodes a synthetic Ogg file in memory. WriteVideo and WriteAudio each encode a logical stream
 * of their own and hand back header pages apart from data pages stamped with a time. WriteMovie
 * then writes the headers and, after them, the data pages sorted by time. The writers share only
 * these two lists and either can be skipped, so a recipe with neither gives an empty result.
 */
#include "Tests/Support/MovieFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>
#include "Tests/Support/AudioFixtures.h"

namespace MovieFixtures
{
namespace
{
struct TimedPage
{
  // Seconds worked out from the page's granule position; order breaks ties, with 0 for video and 1
  // for audio.
  double time;
  int order;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> PageBytes(const ogg_page& page)
{
  // The bytes are copied because a libogg page only points into its stream's buffers, which later
  // calls reuse.
  std::vector<uint8_t> bytes(page.header, page.header + page.header_len);
  bytes.insert(bytes.end(), page.body, page.body + page.body_len);
  return bytes;
}

// Header pages in the order a reader needs them: every stream's first page,
// then the rest of the headers.
struct HeaderPages
{
  std::vector<std::vector<uint8_t>> first;
  std::vector<std::vector<uint8_t>> rest;
};

void FlushInto(ogg_stream_state& stream, std::vector<std::vector<uint8_t>>& into)
{
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0)
    into.push_back(PageBytes(page));
}

void WriteVideo(const MovieRecipe& recipe, HeaderPages& headers, std::vector<TimedPage>& pages)
{
  th_info info;
  th_info_init(&info);
  // Theora codes whole 16-pixel blocks, so the frame is rounded up while the picture keeps its
  // size: a width of 50 gives (50 + 15) & ~15 = 64.
  info.frame_width = uint32_t((recipe.width + 15) & ~15);
  info.frame_height = uint32_t((recipe.height + 15) & ~15);
  info.pic_width = uint32_t(recipe.width);
  info.pic_height = uint32_t(recipe.height);
  info.pic_x = 0;
  info.pic_y = 0;
  const int shiftX = recipe.chromaFormat == 444 ? 0 : 1;
  const int shiftY = recipe.chromaFormat == 420 ? 1 : 0;
  info.pixel_fmt = recipe.chromaFormat == 444 ? TH_PF_444 : recipe.chromaFormat == 422 ? TH_PF_422 : TH_PF_420;
  info.target_bitrate = 0;
  info.quality = 48;
  info.fps_numerator = uint32_t(recipe.framesPerSecond);
  info.fps_denominator = 1;
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_comment comment;
  th_comment_init(&comment);
  for (const std::string& text : recipe.videoComments)
    th_comment_add(&comment, const_cast<char*>(text.c_str()));

  ogg_stream_state stream;
  // The serial number has to differ from the audio stream's 22, as readers tell the interleaved
  // streams apart by it.
  ogg_stream_init(&stream, 11);
  ogg_packet packet;
  int index = 0;
  while (th_encode_flushheader(encoder, &comment, &packet) > 0)
  {
    // The damage is done to a copy that lives until ogg_stream_packetin has taken the bytes. The
    // page checksum is computed later, over the damaged bytes, so the page itself stays valid.
    std::vector<uint8_t> damaged;
    if (index == 1 && recipe.corruptTheoraHeader)
    {
      // The vendor string's length (after the 7-byte packet tag) far
      // beyond the packet.
      damaged.assign(packet.packet, packet.packet + packet.bytes);
      std::memset(damaged.data() + 7, 0xFF, 4);
      packet.packet = damaged.data();
    }
    ogg_stream_packetin(&stream, &packet);
    // Flushing after each packet leaves the first header alone on its page, as a stream's opening
    // page must be.
    FlushInto(stream, index == 0 ? headers.first : headers.rest);
    ++index;
  }

  const int frameWidth = int(info.frame_width);
  const int frameHeight = int(info.frame_height);
  std::vector<uint8_t> luma(size_t(frameWidth) * size_t(frameHeight));
  const int chromaWidth = frameWidth >> shiftX;
  const int chromaHeight = frameHeight >> shiftY;
  std::vector<uint8_t> cb(size_t(chromaWidth) * size_t(chromaHeight));
  std::vector<uint8_t> cr(cb.size());
  // The planes run top-down; each chroma sample takes its quadrant's values.
  for (int y = 0; y < chromaHeight; ++y)
  {
    for (int x = 0; x < chromaWidth; ++x)
    {
      // The sample is scaled back to picture coordinates first. In a 32 x 32 picture with 420
      // chroma, sample (8, 3) stands for pixel (16, 6): right half, top half, so quadrant 1.
      const int quadrant = ((y << shiftY) >= recipe.height / 2 ? 2 : 0) + ((x << shiftX) >= recipe.width / 2 ? 1 : 0);
      cb[size_t(y * chromaWidth + x)] = recipe.quadrantCb[quadrant];
      cr[size_t(y * chromaWidth + x)] = recipe.quadrantCr[quadrant];
    }
  }
  th_ycbcr_buffer planes;
  planes[0] = {frameWidth, frameHeight, frameWidth, luma.data()};
  planes[1] = {chromaWidth, chromaHeight, chromaWidth, cb.data()};
  planes[2] = {chromaWidth, chromaHeight, chromaWidth, cr.data()};
  for (int frame = 0; frame < recipe.frames; ++frame)
  {
    // Only the luma changes from frame to frame; the planes point at the vectors, so refilling in
    // place is enough.
    std::fill(luma.begin(), luma.end(), uint8_t(FrameLuma(recipe, frame)));
    th_encode_ycbcr_in(encoder, planes);
    while (th_encode_packetout(encoder, frame + 1 == recipe.frames, &packet) > 0)
    {
      ogg_stream_packetin(&stream, &packet);
      ogg_page page;
      // One page per frame keeps the streams finely interleaved.
      while (ogg_stream_flush(&stream, &page) != 0)
        pages.push_back({th_granule_time(encoder, ogg_page_granulepos(&page)), 0, PageBytes(page)});
    }
  }
  ogg_stream_clear(&stream);
  th_comment_clear(&comment);
  th_encode_free(encoder);
  th_info_clear(&info);
}

void WriteAudio(const MovieRecipe& recipe, HeaderPages& headers, std::vector<TimedPage>& pages)
{
  vorbis_info info;
  vorbis_info_init(&info);
  vorbis_encode_init_vbr(&info, recipe.channels, recipe.rate, 0.2f);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  for (const std::string& text : recipe.audioComments)
    vorbis_comment_add(&comment, text.c_str());
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 22);
  ogg_packet id, comments, code;
  vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &code);
  ogg_stream_packetin(&stream, &id);
  // Vorbis wants its first header alone on a page. The other two may share pages, and the second
  // flush makes the sound data start on a fresh one.
  FlushInto(stream, headers.first);
  ogg_stream_packetin(&stream, &comments);
  ogg_stream_packetin(&stream, &code);
  FlushInto(stream, headers.rest);

  const int frames = int(recipe.seconds * recipe.rate);
  const std::vector<float> samples = AudioFixtures::Sine(440.0, recipe.rate, frames, recipe.channels, 0.5f);
  auto drain = [&] {
    while (vorbis_analysis_blockout(&dsp, &block) == 1)
    {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
      {
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        // Pageout leaves a partly filled page in the stream for later packets or the final flush.
        // A granule position counts samples, so 11025 at rate 22050 is 0.5 seconds.
        while (ogg_stream_pageout(&stream, &page) != 0)
          pages.push_back({double(ogg_page_granulepos(&page)) / recipe.rate, 1, PageBytes(page)});
      }
    }
  };
  for (int done = 0; done < frames;)
  {
    const int n = std::min(1024, frames - done);
    float** buffer = vorbis_analysis_buffer(&dsp, n);
    // Splits interleaved samples into one array per channel: in stereo, sample 3 of channel 1
    // comes from index 3 * 2 + 1 = 7.
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < recipe.channels; ++c)
        buffer[c][i] = samples[size_t(done + i) * size_t(recipe.channels) + size_t(c)];
    vorbis_analysis_wrote(&dsp, n);
    done += n;
    drain();
  }
  // Writing zero samples tells the encoder that the input has ended, so the last drain gets the
  // blocks it was still holding back.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0)
    pages.push_back({double(ogg_page_granulepos(&page)) / recipe.rate, 1, PageBytes(page)});
  // Block and analysis state are cleared before the info they refer to.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
}
}

int FrameLuma(const MovieRecipe& recipe, int frame)
{
  // With a start of 40 and a step of 20, frame 9 gets 220, while frame 10 would get 240 and is
  // held at 235.
  return std::clamp(recipe.lumaStart + frame * recipe.lumaStep, 16, 235);
}

std::vector<uint8_t> WriteMovie(const MovieRecipe& recipe)
{
  HeaderPages headers;
  std::vector<TimedPage> pages;
  if (recipe.width > 0 && recipe.height > 0)
    WriteVideo(recipe, headers, pages);
  if (recipe.channels > 0)
    WriteAudio(recipe, headers, pages);
  // Equal times put video before audio. The stable sort keeps pages of one stream with equal times
  // in the order written, which their page sequence numbers rely on.
  std::stable_sort(pages.begin(), pages.end(), [](const TimedPage& a, const TimedPage& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
  });
  std::vector<uint8_t> out;
  for (const std::vector<std::vector<uint8_t>>* group : {&headers.first, &headers.rest})
    for (const std::vector<uint8_t>& page : *group)
      out.insert(out.end(), page.begin(), page.end());
  for (const TimedPage& page : pages)
    out.insert(out.end(), page.bytes.begin(), page.bytes.end());
  return out;
}

} // namespace MovieFixtures
