#pragma once
// Ogg movies made in code for the movie texture tests, fuzz seeds and
// benchmarks: a Theora picture (each frame one flat colour), Vorbis sound (a
// sine), or both, interleaved by time; with chosen comments, and damaged
// forms whose headers the decoder must refuse.

#include <cstdint>
#include <string>
#include <vector>

namespace MovieFixtures
{

struct MovieRecipe
{
  // Picture size; 0 writes no video stream.
  int width = 0;
  int height = 0;
  int frames = 0;
  int framesPerSecond = 10;
  // Luma of frame i is lumaStart + i × lumaStep (clamped to 16..235).
  int lumaStart = 40;
  int lumaStep = 20;
  // Chroma layout (420, 422 or 444) and the Cb, Cr of the picture's
  // quadrants: top left, top right, bottom left, bottom right.
  int chromaFormat = 420;
  uint8_t quadrantCb[4] = {128, 128, 128, 128};
  uint8_t quadrantCr[4] = {128, 128, 128, 128};
  // Sound; 0 channels writes no audio stream.
  int channels = 0;
  int rate = 22050;
  double seconds = 0.0;
  // Comments ("TAG=value") of each stream.
  std::vector<std::string> videoComments;
  std::vector<std::string> audioComments;
  // Damages the Theora comment header (its vendor length) inside a valid page.
  bool corruptTheoraHeader = false;
};

std::vector<uint8_t> WriteMovie(const MovieRecipe& recipe);

// The luma a frame was written with.
int FrameLuma(const MovieRecipe& recipe, int frame);

} // namespace MovieFixtures
