#include "Runtime/Graphics/JpegMemorySource.h"

#include <jerror.h>

namespace
{

// libjpeg's source manager, then the marker bytes served past the end. Each
// decompressor has its own, so threads never share the marker.
struct JpegMemorySource
{
  jpeg_source_mgr manager;
  JOCTET endOfImage[2];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
  JpegMemorySource* source = reinterpret_cast<JpegMemorySource*>(cinfo->src);
  WARNMS(cinfo, JWRN_JPEG_EOF);
  source->endOfImage[0] = 0xFF;
  source->endOfImage[1] = JPEG_EOI;
  source->manager.next_input_byte = source->endOfImage;
  source->manager.bytes_in_buffer = 2;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
  if (count <= 0)
    return;
  jpeg_source_mgr* source = cinfo->src;
  while (count > long(source->bytes_in_buffer))
  {
    count -= long(source->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= size_t(count);
}

} // namespace

void SetupJpegMemorySource(j_decompress_ptr cinfo, const void* data, size_t size)
{
  // Only a record of ours is reused: another manager's may be smaller.
  if (cinfo->src == nullptr || cinfo->src->init_source != &InitSource)
  {
    void* record = (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT,
                                                sizeof(JpegMemorySource));
    cinfo->src = static_cast<jpeg_source_mgr*>(record);
  }
  jpeg_source_mgr* source = cinfo->src;
  source->init_source = &InitSource;
  source->fill_input_buffer = &FillInputBuffer;
  source->skip_input_data = &SkipInputData;
  source->resync_to_restart = &jpeg_resync_to_restart;
  source->term_source = &TermSource;
  source->next_input_byte = static_cast<const JOCTET*>(data);
  source->bytes_in_buffer = size;
}
