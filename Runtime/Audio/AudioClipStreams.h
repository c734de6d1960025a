#pragma once
// The kit callbacks behind download and movie clips (AudioClipStreams.cpp).
// The file callbacks take the download as their name and handle; each
// answers invalid-parameter without one, not-ready while nothing (or not
// enough) has arrived, end-of-data on a short read, and cannot-seek for a
// progressive clip or a position past the size estimate.

#include <cstdint>
#include "Platform/AudioKit/AudioKit.h"

namespace AudioClipStreams
{
AudioKit::Result DownloadOpen(const void* name, int unicode, uint32_t* fileSize, void** handle, void** userData);
AudioKit::Result DownloadClose(void* handle, void* userData);
AudioKit::Result DownloadRead(void* handle, void* buffer, uint32_t wanted, uint32_t* read, void* userData);
AudioKit::Result DownloadSeek(void* handle, uint32_t position, void* userData);
// The movie clip's PCM pull: exactly the bytes asked for, else not-ready.
AudioKit::Result MoviePCMRead(AudioKit::Sound* sound, void* data, uint32_t byteLength);
} // namespace AudioClipStreams
