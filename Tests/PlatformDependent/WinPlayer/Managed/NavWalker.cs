// The script of the player's walking test: sends its agent to the far corner
// of the level's mesh and logs where the agent stands each time it has moved
// another metre, then once when it arrives.
using BrimoEngine;

namespace BrimoTests
{
  public class NavWalker : MonoBehaviour
  {
    static readonly Vector3 s_Goal = new Vector3(17, 0, 17);
    NavMeshAgent m_Agent;
    Vector3 m_Logged;
    bool m_Arrived;

    static string Where(Vector3 p) { return p.x.ToString("F1") + " " + p.z.ToString("F1"); }

    static float Apart(Vector3 a, Vector3 b)
    {
      float dx = a.x - b.x, dz = a.z - b.z;
      return (float)System.Math.Sqrt(dx * dx + dz * dz);
    }

    void Start()
    {
      m_Agent = GetComponent<NavMeshAgent>();
      m_Logged = transform.position;
      Debug.Log("NavWalker start at " + Where(m_Logged) + " destination set " + m_Agent.SetDestination(s_Goal));
    }

    void Update()
    {
      if (m_Arrived)
        return;
      Vector3 p = transform.position;
      if (Apart(p, m_Logged) >= 1)
      {
        m_Logged = p;
        Debug.Log("NavWalker at " + Where(p));
      }
      if (!m_Agent.pathPending && Apart(p, s_Goal) < 0.5f)
      {
        m_Arrived = true;
        Debug.Log("NavWalker arrived at " + Where(p));
      }
    }
  }
}
