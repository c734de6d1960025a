// A script that synchronises its own state through OnSerializeNetworkView,
// and probes of what it saw; answers as text for the native test.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public class SyncedState : MonoBehaviour
  {
    public int count;
    public float speed;
    public Vector3 target;
    public Quaternion turn = new Quaternion(0, 0, 0, 1);
    public string label = "";
    public bool flag;
    public string seen = "";
    BitStream kept;

    void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
    {
      seen = (stream.isWriting ? "writing" : "reading") + " " + info.sender + " " + info.timestamp.ToString(System.Globalization.CultureInfo.InvariantCulture);
      stream.Serialize(ref count);
      stream.Serialize(ref speed, 0.5f);
      stream.Serialize(ref target);
      stream.Serialize(ref turn);
      stream.Serialize(ref label);
      stream.Serialize(ref flag);
      kept = stream;
    }

    public static void Prepare(SyncedState s)
    {
      s.count = 7;
      s.speed = 2.5f;
      s.target = new Vector3(1, 2, 3);
      s.turn = new Quaternion(0, 0, 0.6f, 0.8f);
      s.label = "hello";
      s.flag = true;
    }

    public static string Describe(SyncedState s)
    {
      return s.count + " " + FixtureText.F(s.speed) + " " + FixtureText.V(s.target) + " " + FixtureText.F(s.turn.z) + " " +
             s.label + " " + s.flag + " " + s.seen;
    }

    // The stream of the last call, used after it ended.
    public static string UseKept(SyncedState s)
    {
      try
      {
        int value = 0;
        s.kept.Serialize(ref value);
        return "used";
      }
      catch (NullReferenceException)
      {
        return "NullReferenceException";
      }
    }
  }

  // Serialises one value; while writing it destroys the victim and closes
  // the connection of the player it was given, as a game script might.
  public class StateSaboteur : MonoBehaviour
  {
    static GameObject victim;
    static bool closeConnection;
    static NetworkPlayer closing;
    static int calls;

    void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
    {
      ++calls;
      int value = 1;
      stream.Serialize(ref value);
      if (!stream.isWriting)
        return;
      if (victim != null)
      {
        BrimoEngine.Object.DestroyImmediate(victim);
        victim = null;
      }
      if (closeConnection)
        Network.CloseConnection(closing, true);
    }

    public static string Arm(GameObject target, bool close, NetworkPlayer player)
    {
      victim = target;
      closeConnection = close;
      closing = player;
      calls = 0;
      return "";
    }

    public static string Calls()
    {
      return calls.ToString();
    }
  }
}
