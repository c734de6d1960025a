#pragma once
// Byte-order conversion of baked navigation data, from the player's order to
// the opposite one (for a big-endian target). The conversion runs one way:
// every tile header must read correctly in native order.
//
// Outside data: the whole mesh set is checked first (set magic and version,
// every record inside the buffer, every tile "DNAV" 13 with sections adding
// up exactly to its size, records ending exactly at the buffer's end), so a
// refused buffer is left untouched.

#include <cstddef>

namespace BrimoDetour
{

// Converts a whole native-order mesh set in place; true on success.
bool dtNavMeshSetSwapEndian(unsigned char* data, size_t dataSize);
// Converts a whole mesh set of the opposite order to native order in place
// (a big-endian file read here); on refusal the bytes are left untouched.
bool dtNavMeshSetSwapEndianToNative(unsigned char* data, size_t dataSize);
// Swaps the 104-byte tile header; accepts magic and version in either order.
bool dtNavMeshHeaderSwapEndian(unsigned char* data, size_t dataSize);
// Swaps every section but the header, which must be native; false (nothing
// swapped) unless the sections add up exactly to dataSize.
bool dtNavMeshDataSwapEndian(unsigned char* data, size_t dataSize);

} // namespace BrimoDetour
