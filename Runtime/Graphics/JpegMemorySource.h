#pragma once
// SetupJpegMemorySource: a libjpeg source manager that serves a block of
// bytes already in memory. The loader calls it once per decompressor, after
// creating the decompressor and before reading the header.
//
// The bytes are not copied and must stay valid until decoding ends. Truncated
// or over-skipped input is not an error here: every refill past the end warns
// (JWRN_JPEG_EOF) and supplies a two-byte end-of-image marker, so the decoder
// finishes with whatever image data it has and never reads past the block.
// The record lives in the decompressor's permanent pool and is reused by a
// second set-up; a source attached by anything else is replaced, not reused.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

void SetupJpegMemorySource(j_decompress_ptr cinfo, const void* data, size_t size);
