// The script of the player's cloth test: it hangs its weightless, tearable
// cloth from the bar named "Bar" and pulls at its far edge every fixed step
// until the cloth says it is torn; then it says after how many pulls, and
// how many vertices the cloth has.
using BrimoEngine;

namespace BrimoTests
{
  public class ClothTearer : MonoBehaviour
  {
    int m_Pulls;
    bool m_Reported;

    void Start()
    {
      InteractiveCloth cloth = GetComponent<InteractiveCloth>();
      cloth.useGravity = false;
      cloth.tearFactor = 0.2f;
      cloth.AttachToCollider(GameObject.Find("Bar").GetComponent<Collider>());
      Debug.Log("ClothTearer holds " + cloth.vertices.Length + " vertices, torn " + cloth.isTeared);
    }

    void FixedUpdate()
    {
      InteractiveCloth cloth = GetComponent<InteractiveCloth>();
      if (m_Reported)
        return;
      if (cloth.isTeared)
      {
        m_Reported = true;
        Debug.Log("ClothTearer torn after " + m_Pulls + " pulls, " + cloth.vertices.Length + " vertices");
        return;
      }
      if (m_Pulls == 100)
      {
        m_Reported = true;
        Debug.Log("ClothTearer never tore");
        return;
      }
      ++m_Pulls;
      Vector3 p = transform.position;
      cloth.AddForceAtPosition(new Vector3(0, 0, 40), new Vector3(p.x + 0.5f, p.y, p.z + 1), 0.5f, ForceMode.VelocityChange);
    }
  }
}
