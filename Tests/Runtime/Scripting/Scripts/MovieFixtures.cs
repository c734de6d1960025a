// Test scripts of the movie bindings: a movie texture played, paused, looped
// and stopped from a script.
using BrimoEngine;

namespace BrimoTests
{
  public static class MovieScriptFixtures
  {
    public static string Drive(MovieTexture movie)
    {
      string before = movie.isPlaying + "," + movie.loop + "," + movie.duration;
      movie.loop = true;
      movie.Play();
      string playing = movie.isPlaying + "," + movie.loop + "," + movie.isReadyToPlay + "," + (movie.audioClip == null);
      movie.Pause();
      string paused = movie.isPlaying.ToString();
      movie.Play();
      movie.Stop();
      return before + ";" + playing + ";" + paused + ";" + movie.isPlaying;
    }
  }
}
