// A script with RPC methods that notes what arrived, and calls of them as
// other scripts make them; answers as text for the native test.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public class RPCReceiver : MonoBehaviour
  {
    public string seen = "";

    [RPC]
    void Hit(int amount, string text, byte[] data, Vector3 at, NetworkMessageInfo info)
    {
      seen += "Hit " + amount + " " + (text == null ? "null" : text) + " " + data.Length + " " + FixtureText.V(at) +
              " from " + info.sender + "|";
    }

    [RPC]
    void Aim(float angle)
    {
      seen += "Aim " + FixtureText.F(angle) + "|";
    }

    [RPC]
    void Load(int[] values)
    {
      seen += "Load|";
    }

    void Plain(int value)
    {
      seen += "Plain|";
    }

    public static string Send(RPCReceiver receiver, NetworkView view)
    {
      view.RPC("Hit", RPCMode.All, 5, "text", new byte[] {1, 2}, new Vector3(1, 2, 3));
      view.RPC("Aim", RPCMode.All, 3);
      view.RPC("Aim", RPCMode.All, 0.5f);
      view.RPC("Load", RPCMode.All, new int[] {1});
      view.RPC("Plain", RPCMode.All, 1);
      return receiver.seen;
    }
  }
}
