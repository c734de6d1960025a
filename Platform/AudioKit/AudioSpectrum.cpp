// Windowed FFT magnitudes for the wave and spectrum queries.
#include "Platform/AudioKit/AudioKitInternal.h"

#include <cmath>
#include <complex>

namespace AudioKit
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

double WindowWeight(DSPFFTWindow window, size_t i, size_t n)
{
  // Runs from 0 at the first sample to 1 at the last, so the windows are symmetric. It needs n of
  // at least 2, which a count of 1 or more gives.
  const double x = double(i) / double(n - 1);
  switch (window)
  {
    case DSP_FFT_WINDOW_TRIANGLE: return 1.0 - std::fabs(2.0 * x - 1.0);
    case DSP_FFT_WINDOW_HAMMING: return 0.54 - 0.46 * std::cos(2.0 * kPi * x);
    case DSP_FFT_WINDOW_HANNING: return 0.5 - 0.5 * std::cos(2.0 * kPi * x);
    case DSP_FFT_WINDOW_BLACKMAN: return 0.42 - 0.5 * std::cos(2.0 * kPi * x) + 0.08 * std::cos(4.0 * kPi * x);
    case DSP_FFT_WINDOW_BLACKMANHARRIS:
      return 0.35875 - 0.48829 * std::cos(2.0 * kPi * x) + 0.14128 * std::cos(4.0 * kPi * x) - 0.01168 * std::cos(6.0 * kPi * x);
    default: return 1.0;
  }
}

// In-place iterative radix-2 transform; n is a power of two.
void Transform(std::vector<std::complex<double>>& a)
{
  const size_t n = a.size();
  // Puts the elements in bit-reversed order, j being i with its bits mirrored. For n = 8, index 1
  // (001) trades places with 4 (100). The test i < j swaps each pair once; without it the second
  // visit would undo the first.
  for (size_t i = 1, j = 0; i < n; ++i)
  {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  // Joins transforms of half the length into ones of length len, in place, until one covers the
  // whole array.
  for (size_t len = 2; len <= n; len <<= 1)
  {
    const double angle = -2.0 * kPi / double(len);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len)
    {
      std::complex<double> w(1.0, 0.0);
      for (size_t k = 0; k < len / 2; ++k)
      {
        // Both inputs are read before either slot is overwritten.
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= unit;
      }
    }
  }
}
} // namespace

void ComputeSpectrum(const float* samples, int count, DSPFFTWindow window, float* spectrum)
{
  // Reads twice as many samples as it writes bins, so samples must hold 2 × count values, and
  // count must be a power of two for Transform.
  const size_t n = size_t(count) * 2;
  std::vector<std::complex<double>> a(n);
  double weightSum = 0.0;
  for (size_t i = 0; i < n; ++i)
  {
    const double w = WindowWeight(window, i, n);
    // A sine of amplitude 1 peaks at half this sum: without a window, 1024 samples give 512, and
    // 512 × 2 / 1024 = 1.
    weightSum += w;
    a[i] = std::complex<double>(double(samples[i]) * w, 0.0);
  }
  Transform(a);
  // Scaled so that a full-scale sine in the middle of a bin reads about 1.
  const double scale = weightSum > 0.0 ? 2.0 / weightSum : 0.0;
  // For real input the upper half of the transform mirrors the lower, so it is left out.
  for (int k = 0; k < count; ++k)
    spectrum[k] = float(std::abs(a[size_t(k)]) * scale);
}

} // namespace AudioKit
