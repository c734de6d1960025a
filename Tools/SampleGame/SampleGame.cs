// The sample game's script: the first level's "Sample" game object runs it.
// It logs the values its level stored (they differ from the defaults below),
// its messages for the first few frames, and the steps of a coroutine.
using System.Collections;
using BrimoEngine;

namespace BrimoSample
{
  public class SampleGame : MonoBehaviour
  {
    public int count = 1;
    public string greeting = "default";
    public float speed = 0.5f;

    // Frames logged; later frames stay quiet so the log stays readable.
    const int kLoggedFrames = 3;
    int m_Updates;
    int m_FixedUpdates;
    int m_LateUpdates;

    void Awake() { Debug.Log("SampleGame Awake count=" + count + " greeting=" + greeting + " speed=" + speed); }

    void Start()
    {
      Debug.Log("SampleGame Start");
      StartCoroutine(Steps());
    }

    void Update()
    {
      if (++m_Updates <= kLoggedFrames)
        Debug.Log("SampleGame Update " + m_Updates);
    }

    void FixedUpdate()
    {
      if (++m_FixedUpdates <= kLoggedFrames)
        Debug.Log("SampleGame FixedUpdate " + m_FixedUpdates);
    }

    void LateUpdate()
    {
      if (++m_LateUpdates <= kLoggedFrames)
        Debug.Log("SampleGame LateUpdate " + m_LateUpdates);
    }

    // One step a frame, each after that frame's Update.
    IEnumerator Steps()
    {
      for (int step = 1; step <= kLoggedFrames; ++step)
      {
        Debug.Log("SampleGame coroutine step " + step + " after Update " + m_Updates);
        yield return null;
      }
    }
  }
}
