// The script of the player's particle test: it plays its looping system;
// once five frames have passed and particles live, it reads them, moves
// particle i to (i, 10, 0) at rest with 100 seconds to live, writes them
// back and says how many; the next frame it reads them again and says
// where they are.
using System.Text;
using BrimoEngine;

namespace BrimoTests
{
  public class ParticleMover : MonoBehaviour
  {
    int m_Frames;
    int m_Moved = -1;
    bool m_Reported;

    void Start()
    {
      ParticleSystem system = GetComponent<ParticleSystem>();
      system.Play();
      Debug.Log("ParticleMover playing " + system.isPlaying + ", looping " + system.loop);
    }

    void Update()
    {
      ParticleSystem system = GetComponent<ParticleSystem>();
      ++m_Frames;
      if (m_Moved < 0)
      {
        if (m_Frames < 5 || system.particleCount == 0)
          return;
        ParticleSystem.Particle[] particles = new ParticleSystem.Particle[system.particleCount];
        int count = system.GetParticles(particles);
        for (int i = 0; i < count; ++i)
        {
          particles[i].position = new Vector3(i, 10, 0);
          particles[i].velocity = new Vector3(0, 0, 0);
          particles[i].lifetime = 100;
        }
        system.SetParticles(particles, count);
        m_Moved = count;
        Debug.Log("ParticleMover moved " + count + " particles");
        return;
      }
      if (m_Reported)
        return;
      m_Reported = true;
      ParticleSystem.Particle[] read = new ParticleSystem.Particle[m_Moved];
      StringBuilder text = new StringBuilder("ParticleMover read back " + system.GetParticles(read) + ":");
      foreach (ParticleSystem.Particle p in read)
        text.Append(" (" + p.position.x.ToString("F1") + " " + p.position.y.ToString("F1") + " " + p.position.z.ToString("F1") + ")");
      Debug.Log(text.ToString());
    }
  }
}
