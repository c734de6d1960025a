// The module-based particle system's script side beside its generated
// internal calls: the 80-byte particle record scripts read and write, the
// public play-state calls and the renderer's draw modes.
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  public sealed partial class ParticleSystem
  {
    // One particle as the engine copies it in and out, field for field:
    // four vectors, then eight 32-bit values (the remaining lifetime is the
    // 18th word). The engine keeps angles in radians; scripts see degrees.
    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
      private Vector3 m_Position;
      private Vector3 m_Velocity;
      private Vector3 m_AnimatedVelocity;
      private Vector3 m_AxisOfRotation;
      private float m_Rotation;
      private float m_AngularVelocity;
      private float m_Size;
      private Color32 m_Color;
      private float m_RandomValue;
      private float m_Lifetime;
      private float m_StartLifetime;
      private float m_EmitAccumulator;

      public Vector3 position { get { return m_Position; } set { m_Position = value; } }
      public Vector3 velocity { get { return m_Velocity; } set { m_Velocity = value; } }
      public Vector3 axisOfRotation { get { return m_AxisOfRotation; } set { m_AxisOfRotation = value; } }
      // Seconds left; a particle set with less than 0 is dropped.
      public float lifetime { get { return m_Lifetime; } set { m_Lifetime = value; } }
      public float startLifetime { get { return m_StartLifetime; } set { m_StartLifetime = value; } }
      public float size { get { return m_Size; } set { m_Size = value; } }
      public float rotation { get { return m_Rotation * Mathf.Rad2Deg; } set { m_Rotation = value * Mathf.Deg2Rad; } }
      public float angularVelocity
      {
        get { return m_AngularVelocity * Mathf.Rad2Deg; }
        set { m_AngularVelocity = value * Mathf.Deg2Rad; }
      }
      public Color32 color { get { return m_Color; } set { m_Color = value; } }
      public float randomValue { get { return m_RandomValue; } set { m_RandomValue = value; } }
    }

    // Runs t seconds at once and leaves the system paused.
    public void Simulate(float t)
    {
      Internal_Simulate(this, t);
    }

    public void Play()
    {
      Internal_Play(this);
    }

    // Emission ends; the live particles finish their lives.
    public void Stop()
    {
      Internal_Stop(this);
    }

    public void Pause()
    {
      Internal_Pause(this);
    }

    public void Clear()
    {
      Internal_Clear(this);
    }

    // Playing, paused mid-cycle, or still holding live particles.
    public bool IsAlive()
    {
      return Internal_IsAlive(this);
    }
  }

  public enum ParticleSystemRenderMode
  {
    Billboard = 0,
    Stretch = 1,
    HorizontalBillboard = 2,
    VerticalBillboard = 3,
    Mesh = 4
  }
}
