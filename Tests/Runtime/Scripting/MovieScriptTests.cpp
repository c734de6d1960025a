// The movie bindings as scripts see them, on a movie decoded from its asset
// bytes.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Video/MovieTexture.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Support/MovieFixtures.h"

namespace
{
class MovieScripts : public LoadedScriptsTest
{
};
}

TEST_F(MovieScripts, AScriptPlaysPausesLoopsAndStopsAMovie)
{
  MonoClass* fixtures = GameClass("BrimoTests", "MovieScriptFixtures");
  ASSERT_NE(nullptr, fixtures);
  MovieFixtures::MovieRecipe recipe;
  recipe.width = 16;
  recipe.height = 16;
  recipe.frames = 2;
  // The 0.2 in the first group of the expected text matches this duration tag.
  recipe.videoComments = {"DURATION=0.2"};
  const std::vector<uint8_t> bytes = MovieFixtures::WriteMovie(recipe);
  MovieTexture* movie =
    static_cast<MovieTexture*>(CreateObjectOfClass(MovieTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
  movie->GetMovieData().assign(bytes.data(), bytes.data() + bytes.size());
  // Comes after the bytes are assigned, since this step works on data that is already in the
  // object.
  movie->PostLoad(kPostLoadFromFile);
  void* args[] = {ObjectToScriptObject(movie)};
  EXPECT_EQ("False,False,0.2;True,True,True,True;False;False", CallStaticString(fixtures, "Drive", args, 1));
  // Looping was switched on by the managed Drive method, so this shows that the script's setting
  // reached the native movie.
  EXPECT_TRUE(movie->GetLoop());
  // The fixture keeps no list of movies, so the test destroys its own.
  DestroyObjectById(movie->GetInstanceID());
}
