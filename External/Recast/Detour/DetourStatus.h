#pragma once
// The status word every navigation operation returns: a high bit for the
// outcome and low bits for the detail. Callers test the failure bit, or
// compare with DT_SUCCESS exactly where they need plain success.

#include <cstdint>

namespace BrimoDetour
{

typedef uint32_t dtStatus;

inline constexpr dtStatus DT_FAILURE = 1u << 31;
inline constexpr dtStatus DT_SUCCESS = 1u << 30;
inline constexpr dtStatus DT_IN_PROGRESS = 1u << 29;

inline constexpr dtStatus DT_STATUS_DETAIL_MASK = 0x0ffffff;
inline constexpr dtStatus DT_WRONG_MAGIC = 1 << 0;
inline constexpr dtStatus DT_WRONG_VERSION = 1 << 1;
inline constexpr dtStatus DT_OUT_OF_MEMORY = 1 << 2;      // also: no free tile, or the wanted slot is taken
inline constexpr dtStatus DT_INVALID_PARAM = 1 << 3;      // bad or stale reference, bad data, missing output
inline constexpr dtStatus DT_BUFFER_TOO_SMALL = 1 << 4;   // results were cut
inline constexpr dtStatus DT_OUT_OF_NODES = 1 << 5;
inline constexpr dtStatus DT_PARTIAL_RESULT = 1 << 6;
inline constexpr dtStatus DT_NO_USER_VALUE = 1 << 7;

inline bool dtStatusSucceed(dtStatus status) { return (status & DT_SUCCESS) != 0; }
inline bool dtStatusFailed(dtStatus status) { return (status & DT_FAILURE) != 0; }
inline bool dtStatusInProgress(dtStatus status) { return (status & DT_IN_PROGRESS) != 0; }
inline bool dtStatusDetail(dtStatus status, dtStatus detail) { return (status & detail) != 0; }

} // namespace BrimoDetour
