// The module-based particle system and its renderer as scripts drive them:
// each fixture sets members or calls the play-state methods and answers
// what the getters give back. Floats are answered round-trippable ("R"), so
// native tests compare them exactly.
using System.Globalization;
using System.Text;
using BrimoEngine;

namespace BrimoTests
{
  public static class ParticleSystemFixtures
  {
    static string R(float value) { return value.ToString("R", CultureInfo.InvariantCulture); }

    // One float property set to the value; what it reads back.
    public static string SetFloat(ParticleSystem system, string property, float value)
    {
      switch (property)
      {
        case "startDelay": system.startDelay = value; return R(system.startDelay);
        case "time": system.time = value; return R(system.time);
        case "playbackSpeed": system.playbackSpeed = value; return R(system.playbackSpeed);
        case "emissionRate": system.emissionRate = value; return R(system.emissionRate);
        case "startSpeed": system.startSpeed = value; return R(system.startSpeed);
        case "startSize": system.startSize = value; return R(system.startSize);
        case "startRotation": system.startRotation = value; return R(system.startRotation);
        case "startLifetime": system.startLifetime = value; return R(system.startLifetime);
        case "gravityModifier": system.gravityModifier = value; return R(system.gravityModifier);
      }
      return "no property " + property;
    }

    public static string SetRendererFloat(ParticleSystemRenderer renderer, string property, float value)
    {
      switch (property)
      {
        case "lengthScale": renderer.lengthScale = value; return R(renderer.lengthScale);
        case "velocityScale": renderer.velocityScale = value; return R(renderer.velocityScale);
        case "cameraVelocityScale": renderer.cameraVelocityScale = value; return R(renderer.cameraVelocityScale);
        case "maxParticleSize": renderer.maxParticleSize = value; return R(renderer.maxParticleSize);
      }
      return "no property " + property;
    }

    // The switches set as given, then read back with the duration.
    public static string SetSwitches(ParticleSystem system, bool loop, bool playOnAwake, bool enableEmission)
    {
      system.loop = loop;
      system.playOnAwake = playOnAwake;
      system.enableEmission = enableEmission;
      return system.loop + " " + system.playOnAwake + " " + system.enableEmission + " " + R(system.duration);
    }

    public static string SetStartColor(ParticleSystem system, float r, float g, float b, float a)
    {
      system.startColor = new Color(r, g, b, a);
      Color c = system.startColor;
      return R(c.r) + " " + R(c.g) + " " + R(c.b) + " " + R(c.a);
    }

    // Particle i: every field its own value, from which the native test
    // tells each field apart; lifetime -1 where negativeEvery divides i + 1.
    static ParticleSystem.Particle Numbered(int i, int negativeEvery)
    {
      ParticleSystem.Particle p = new ParticleSystem.Particle();
      p.position = new Vector3(i, 1, 2);
      p.velocity = new Vector3(3, 4, i);
      p.axisOfRotation = new Vector3(0, 0, 1);
      p.rotation = 90;
      p.angularVelocity = 180;
      p.size = 0.5f + i;
      p.color = new Color32(10, 20, 30, (byte)i);
      p.randomValue = 0.25f;
      p.lifetime = negativeEvery > 0 && (i + 1) % negativeEvery == 0 ? -1 : 2 + i;
      p.startLifetime = 8;
      return p;
    }

    // SetParticles with an array of length numbered records (null for
    // length -1) and the size; answers the system's particle count.
    public static int SetNumbered(ParticleSystem system, int length, int size, int negativeEvery)
    {
      ParticleSystem.Particle[] particles = null;
      if (length >= 0)
      {
        particles = new ParticleSystem.Particle[length];
        for (int i = 0; i < length; ++i)
          particles[i] = Numbered(i, negativeEvery);
      }
      system.SetParticles(particles, size);
      return system.particleCount;
    }

    // GetParticles into an array of length (null for -1): the count it
    // answers, then the x of every record filled and the first one left.
    public static string GetPositions(ParticleSystem system, int length)
    {
      ParticleSystem.Particle[] particles = length >= 0 ? new ParticleSystem.Particle[length] : null;
      if (particles != null)
        for (int i = 0; i < length; ++i)
          particles[i].position = new Vector3(-1, -1, -1);
      int count = system.GetParticles(particles);
      StringBuilder text = new StringBuilder(count.ToString());
      for (int i = 0; particles != null && i < particles.Length; ++i)
        text.Append(" " + R(particles[i].position.x));
      return text.ToString();
    }

    // The first particle read back as the script sees it (angles in degrees).
    public static string FirstParticle(ParticleSystem system)
    {
      ParticleSystem.Particle[] particles = new ParticleSystem.Particle[1];
      if (system.GetParticles(particles) != 1)
        return "none";
      ParticleSystem.Particle p = particles[0];
      return FixtureText.V(p.position) + FixtureText.V(p.velocity) + FixtureText.V(p.axisOfRotation) + " " +
             FixtureText.F(p.rotation) + " " + FixtureText.F(p.angularVelocity) + " " + R(p.size) + " " + p.color.r + "," + p.color.g + "," + p.color.b + "," +
             p.color.a + " " + R(p.randomValue) + " " + R(p.lifetime) + " " + R(p.startLifetime);
    }

    // Runs the named play-state calls in order; after each, isPlaying, and
    // after the last also IsAlive and the particle count.
    public static string Drive(ParticleSystem system, string calls, int emitCount, float simulateTime)
    {
      StringBuilder text = new StringBuilder();
      foreach (string call in calls.Split(' '))
      {
        switch (call)
        {
          case "Play": system.Play(); break;
          case "Pause": system.Pause(); break;
          case "Stop": system.Stop(); break;
          case "Clear": system.Clear(); break;
          case "Emit": system.Emit(emitCount); break;
          case "Simulate": system.Simulate(simulateTime); break;
          default: return "no call " + call;
        }
        text.Append(system.isPlaying ? "P" : "-");
      }
      return text + " " + system.IsAlive() + " " + system.particleCount;
    }

    public static string GetMesh(ParticleSystemRenderer renderer)
    {
      Mesh read = renderer.mesh;
      return read == null ? "null" : read.name;
    }

    public static string SetMesh(ParticleSystemRenderer renderer, Mesh mesh)
    {
      renderer.mesh = mesh;
      return GetMesh(renderer);
    }

    public static string RenderMode(ParticleSystemRenderer renderer, int mode)
    {
      renderer.renderMode = (ParticleSystemRenderMode)mode;
      return renderer.renderMode.ToString();
    }
  }
}
