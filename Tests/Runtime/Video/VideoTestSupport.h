#pragma once
// What the movie tests share: a recording device made current for each test,
// a clock the test moves by hand, and movie textures made through the class
// registry.

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Video/MovieTexture.h"
#include "Tests/Support/ManualMovieClock.h"
#include "Tests/Support/MovieFixtures.h"
#include "Tests/Support/RecordingGfxDevice.h"

struct MovieTextureDeleter
{
  void operator()(BaseVideoTexture* texture) const { DeleteObject(texture); }
};
typedef std::unique_ptr<MovieTexture, MovieTextureDeleter> MoviePtr;

inline MoviePtr NewMovie(const ManualMovieClock* clock)
{
  MoviePtr movie(
    static_cast<MovieTexture*>(CreateObjectOfClass(MovieTexture::kClassID, 0, kMemTexture, kCreateObjectDefault)));
  movie->GetMoviePlayback().SetTimeSource(clock);
  return movie;
}

// A movie texture holding the bytes as its asset data, loaded as a scene load does.
inline MoviePtr LoadedMovie(const std::vector<uint8_t>& bytes, const ManualMovieClock* clock)
{
  MoviePtr movie = NewMovie(clock);
  movie->GetMovieData().assign(bytes.data(), bytes.data() + bytes.size());
  movie->PostLoad(kPostLoadFromFile);
  return movie;
}

class VideoTest : public ::testing::Test
{
protected:
  void SetUp() override { SetGfxDevice(&device); }
  void TearDown() override { SetGfxDevice(nullptr); }

  std::vector<std::string> CallsNamed(const std::string& name) const
  {
    std::vector<std::string> found;
    for (const std::string& call : device.Calls())
      if (call.compare(0, name.size() + 1, name + " ") == 0)
        found.push_back(call);
    return found;
  }

  RecordingGfxDevice device;
  ManualMovieClock clock;
};
