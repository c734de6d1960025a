// Test scripts of the legacy particle bindings: each answer as text for the
// native test to compare (floats through FixtureText).
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class LegacyParticleFixtures
  {
    static string F(float value) { return FixtureText.F(value); }
    static string V(Vector3 value) { return FixtureText.V(value); }
    static string C(Color c) { return "(" + F(c.r) + " " + F(c.g) + " " + F(c.b) + " " + F(c.a) + ")"; }
    static string R(Rect r) { return "(" + F(r.x) + " " + F(r.y) + " " + F(r.width) + " " + F(r.height) + ")"; }

    // One float member of the emitter set, then read back.
    public static string SetEmitterFloat(ParticleEmitter emitter, string member, float value)
    {
      switch (member)
      {
        case "minSize": emitter.minSize = value; return F(emitter.minSize);
        case "maxSize": emitter.maxSize = value; return F(emitter.maxSize);
        case "minEnergy": emitter.minEnergy = value; return F(emitter.minEnergy);
        case "maxEnergy": emitter.maxEnergy = value; return F(emitter.maxEnergy);
        case "minEmission": emitter.minEmission = value; return F(emitter.minEmission);
        case "maxEmission": emitter.maxEmission = value; return F(emitter.maxEmission);
        case "emitterVelocityScale": emitter.emitterVelocityScale = value; return F(emitter.emitterVelocityScale);
        case "angularVelocity": emitter.angularVelocity = value; return F(emitter.angularVelocity);
        case "rndAngularVelocity": emitter.rndAngularVelocity = value; return F(emitter.rndAngularVelocity);
      }
      return "no member " + member;
    }

    public static string EmitterVectorsAndFlags(ParticleEmitter emitter)
    {
      emitter.worldVelocity = new Vector3(1, 2, 3);
      emitter.localVelocity = new Vector3(-1, 0, 0.5f);
      emitter.rndVelocity = new Vector3(0, 4, 0);
      emitter.useWorldSpace = false;
      emitter.rndRotation = true;
      emitter.emit = false;
      emitter.enabled = false;
      return V(emitter.worldVelocity) + " " + V(emitter.localVelocity) + " " + V(emitter.rndVelocity) + " " +
             emitter.useWorldSpace + " " + emitter.rndRotation + " " + emitter.emit + " " + emitter.enabled;
    }

    // The particles as read: count, then each one's rotation, angular
    // velocity, colour and energy.
    public static string ReadParticles(ParticleEmitter emitter)
    {
      Particle[] particles = emitter.particles;
      string text = emitter.particleCount + " " + particles.Length;
      foreach (Particle p in particles)
        text += " [" + V(p.position) + " " + F(p.rotation) + " " + F(p.angularVelocity) + " " + C(p.color) + " " + F(p.energy) + "]";
      return text;
    }

    public static string EmitExplicit(ParticleEmitter emitter)
    {
      emitter.Emit(new Vector3(1, 2, 3), new Vector3(0, 1, 0), 0.5f, 4f, new Color(2f, 0.5f, -1f, 1f), 90f, 180f);
      emitter.Emit(new Vector3(0, 0, 0), new Vector3(0, 0, 0), 1f, 2f, new Color(0, 0, 1, 1));
      return ReadParticles(emitter);
    }

    // Particles assigned: the first turned 90 degrees and orange, the second dead.
    public static string AssignParticles(ParticleEmitter emitter)
    {
      Particle[] particles = new Particle[2];
      particles[0].position = new Vector3(1, 0, 0);
      particles[0].rotation = 90f;
      particles[0].angularVelocity = -45f;
      particles[0].color = new Color(1f, 0.5f, 0f, 1f);
      particles[0].energy = 3f;
      particles[0].size = 1f;
      particles[1].energy = 0f;
      emitter.particles = particles;
      return ReadParticles(emitter);
    }

    public static string AssignMany(ParticleEmitter emitter, int count)
    {
      Particle[] particles = new Particle[count];
      for (int i = 0; i < count; ++i)
        particles[i].energy = 1f;
      emitter.particles = particles;
      return emitter.particleCount.ToString();
    }

    public static string AssignNullAndCounts(ParticleEmitter emitter)
    {
      emitter.particles = null;
      string text = emitter.particleCount + " " + emitter.particles.Length;
      emitter.Emit(-3);
      text += " " + emitter.particleCount;
      emitter.Emit(3);
      text += " " + emitter.particleCount;
      emitter.ClearParticles();
      return text + " " + emitter.particleCount;
    }

    public static string Animator(ParticleAnimator animator)
    {
      animator.doesAnimateColor = false;
      animator.worldRotationAxis = new Vector3(0, 1, 0);
      animator.localRotationAxis = new Vector3(1, 0, 0);
      animator.sizeGrow = -0.25f;
      animator.rndForce = new Vector3(0.5f, 0, 0);
      animator.force = new Vector3(0, -9.81f, 0);
      animator.damping = 0.5f;
      animator.autodestruct = true;
      string text = animator.doesAnimateColor + " " + V(animator.worldRotationAxis) + " " + V(animator.localRotationAxis) + " " +
                    F(animator.sizeGrow) + " " + V(animator.rndForce) + " " + V(animator.force) + " " + F(animator.damping) + " " +
                    animator.autodestruct;
      animator.autodestruct = false;
      return text + " " + animator.autodestruct;
    }

    public static string ColorAnimation(ParticleAnimator animator)
    {
      Color[] keys = new Color[5];
      for (int i = 0; i < 5; ++i)
        keys[i] = new Color(i / 4f, 1f, 0f, 1f - i / 4f);
      animator.colorAnimation = keys;
      Color[] read = animator.colorAnimation;
      string text = read.Length + " " + C(read[2]);
      text += " | " + Raises(delegate { animator.colorAnimation = null; });
      text += " | " + Raises(delegate { animator.colorAnimation = new Color[4]; });
      text += " | " + Raises(delegate { animator.colorAnimation = new Color[6]; });
      return text;
    }

    public static string Renderer(ParticleRenderer renderer)
    {
      renderer.particleRenderMode = ParticleRenderMode.Stretched;
      renderer.lengthScale = 3f;
      renderer.velocityScale = -0.5f;
      renderer.cameraVelocityScale = 0.25f;
      renderer.maxParticleSize = 0.75f;
      renderer.uvAnimationCycles = 2f;
      string text = renderer.particleRenderMode + " " + F(renderer.lengthScale) + " " + F(renderer.velocityScale) + " " +
                    F(renderer.cameraVelocityScale) + " " + F(renderer.maxParticleSize) + " " + F(renderer.uvAnimationCycles);
      renderer.uvAnimationCycles = -1f;
      return text + " " + F(renderer.uvAnimationCycles);
    }

    // The sheet: tile counts, frames and the frames assigned directly.
    public static string Tiles(ParticleRenderer renderer)
    {
      string text = renderer.uvTiles.Length.ToString();
      renderer.uvAnimationXTile = 0;
      text += " " + renderer.uvAnimationXTile + " " + renderer.uvTiles.Length;
      renderer.uvAnimationXTile = 4;
      renderer.uvAnimationYTile = 2;
      Rect[] tiles = renderer.uvTiles;
      text += " " + renderer.uvAnimationXTile + "x" + renderer.uvAnimationYTile + " " + tiles.Length + " " + R(tiles[0]) + " " + R(tiles[4]);
      renderer.uvTiles = new Rect[] {new Rect(0, 0, 0.5f, 1), new Rect(0.5f, 0, 0.5f, 1)};
      text += " " + renderer.uvTiles.Length + " " + R(renderer.uvTiles[1]);
      text += " | " + Raises(delegate { renderer.uvTiles = null; });
      return text;
    }

    // How many members of each component raise NullReferenceException on a
    // gone component, of how many tried.
    public static string Gone(ParticleEmitter emitter, ParticleAnimator animator, ParticleRenderer renderer)
    {
      Action[] emitterMembers = {
        delegate { emitter.emit = emitter.emit; }, delegate { emitter.enabled = emitter.enabled; },
        delegate { emitter.minSize = 1; }, delegate { emitter.maxEnergy.ToString(); },
        delegate { emitter.worldVelocity = emitter.worldVelocity; }, delegate { emitter.useWorldSpace = true; },
        delegate { emitter.rndAngularVelocity = 1; }, delegate { emitter.particles = emitter.particles; },
        delegate { emitter.particleCount.ToString(); }, delegate { emitter.ClearParticles(); },
        delegate { emitter.Emit(1); }, delegate { emitter.Emit(new Vector3(0, 0, 0), new Vector3(0, 0, 0), 1, 1, new Color(1, 1, 1, 1)); },
        delegate { emitter.Simulate(0.1f); }};
      Action[] animatorMembers = {
        delegate { animator.doesAnimateColor = true; }, delegate { animator.force = animator.force; },
        delegate { animator.damping = animator.damping; }, delegate { animator.autodestruct = animator.autodestruct; },
        delegate { animator.colorAnimation = animator.colorAnimation; }};
      Action[] rendererMembers = {
        delegate { renderer.particleRenderMode = renderer.particleRenderMode; }, delegate { renderer.lengthScale = 1; },
        delegate { renderer.uvAnimationXTile = renderer.uvAnimationXTile; }, delegate { renderer.uvAnimationCycles = 1; },
        delegate { renderer.uvTiles = renderer.uvTiles; }};
      return Count(emitterMembers) + " " + Count(animatorMembers) + " " + Count(rendererMembers);
    }

    public static string TakeSeen()
    {
      string seen = LegacyParticleDriver.Seen;
      LegacyParticleDriver.Seen = "";
      return seen;
    }

    static string Count(Action[] members)
    {
      int raised = 0;
      foreach (Action member in members)
      {
        try { member(); }
        catch (NullReferenceException) { ++raised; }
      }
      return raised + "/" + members.Length;
    }

    static string Raises(Action action)
    {
      try
      {
        action();
        return "kept";
      }
      catch (Exception e)
      {
        return e.GetType().Name + ":" + e.Message;
      }
    }
  }

  // Drives its game object's emitter from the player loop: on its first
  // Update it emits ten particles and simulates half a second.
  public class LegacyParticleDriver : MonoBehaviour
  {
    public static string Seen = "";
    bool m_Done;

    void Update()
    {
      if (m_Done)
        return;
      m_Done = true;
      ParticleEmitter emitter = particleEmitter;
      emitter.Emit(10);
      Particle[] before = emitter.particles;
      emitter.Simulate(0.5f);
      Particle[] after = emitter.particles;
      Seen = emitter.particleCount + " " + FixtureText.F(before[0].energy - after[0].energy);
    }
  }
}

namespace BrimoTests
{
  // Notes each "OnParticleCollision" its game object hears: its own name and
  // the other game object's.
  public class ParticleCollisionCounter : MonoBehaviour
  {
    static string s_Lines = "";

    void OnParticleCollision(GameObject other)
    {
      s_Lines += gameObject.name + " " + other.name + "\n";
    }

    public static string TakeLines()
    {
      string lines = s_Lines;
      s_Lines = "";
      return lines;
    }
  }
}
