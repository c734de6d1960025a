// The legacy particles as scripts see them: the particle record, the
// emitter's call forms and the renderer's modes.
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  public partial struct Particle
  {
    public Vector3 position { get { return m_Position; } set { m_Position = value; } }
    public Vector3 velocity { get { return m_Velocity; } set { m_Velocity = value; } }
    public float energy { get { return m_Energy; } set { m_Energy = value; } }
    public float startEnergy { get { return m_StartEnergy; } set { m_StartEnergy = value; } }
    public float size { get { return m_Size; } set { m_Size = value; } }
    // Degrees.
    public float rotation { get { return m_Rotation; } set { m_Rotation = value; } }
    // Degrees per second.
    public float angularVelocity { get { return m_AngularVelocity; } set { m_AngularVelocity = value; } }
    public Color color { get { return m_Color; } set { m_Color = value; } }
  }

  // One explicit particle of ParticleEmitter.Emit, passed to the engine by reference.
  [StructLayout(LayoutKind.Sequential)]
  internal struct ParticleEmitArguments
  {
    public Vector3 pos;
    public Vector3 velocity;
    public float size;
    public float energy;
    public Color color;
    public float rotation;
    public float angularVelocity;
  }

  public partial class ParticleEmitter
  {
    // A count drawn from the emission range.
    public void Emit() { Emit2((int)Random.Range(minEmission, maxEmission)); }

    public void Emit(int count) { Emit2(count); }

    public void Emit(Vector3 pos, Vector3 velocity, float size, float energy, Color color)
    {
      Emit(pos, velocity, size, energy, color, 0.0f, 0.0f);
    }

    // Rotation in degrees, angular velocity in degrees per second.
    public void Emit(Vector3 pos, Vector3 velocity, float size, float energy, Color color, float rotation, float angularVelocity)
    {
      ParticleEmitArguments arguments = new ParticleEmitArguments();
      arguments.pos = pos;
      arguments.velocity = velocity;
      arguments.size = size;
      arguments.energy = energy;
      arguments.color = color;
      arguments.rotation = rotation;
      arguments.angularVelocity = angularVelocity;
      Emit3(ref arguments);
    }
  }

  public enum ParticleRenderMode
  {
    Billboard = 0,
    ForwardStretched = 1,
    SortedBillboard = 2,
    Stretched = 3,
    HorizontalBillboard = 4,
    VerticalBillboard = 5
  }
}
