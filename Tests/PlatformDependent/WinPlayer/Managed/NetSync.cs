// The script of the players' network test, on a game object with a network
// view. One player serves (BRIMO_TEST_NET_ROLE "server", on a port the system
// picks, which it logs), the others connect to BRIMO_TEST_NET_PORT on
// 127.0.0.1. The view observes the script, unreliable: the server writes a
// float n and the vector (n, 2n, -n) for the nth state it sends; a client
// logs each state it reads and whether the vector matches the float. Once two
// clients are connected and 30 more states went out, the server moves the view to
// group 2 and closes that group's sending for a second, then opens it again
// with the first client out of the view's scope, and sends 30 more.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public class NetSync : MonoBehaviour
  {
    const int kStatesPerPhase = 30;

    bool m_Server;
    int m_Written;
    int m_Phase;
    int m_PhaseFrom;
    float m_ClosedAt;

    void Start()
    {
      string role = Environment.GetEnvironmentVariable("BRIMO_TEST_NET_ROLE");
      m_Server = role == "server";
      networkView.observed = this;
      networkView.stateSynchronization = NetworkStateSynchronization.Unreliable;
      Debug.Log("NetSync observes itself " + (networkView.observed == this) + " " + networkView.stateSynchronization);
      NetworkPlayer self = Network.player;
      Debug.Log("NetSync external before '" + self.externalIP + "' " + self.externalPort);
      if (m_Server)
      {
        NetworkConnectionError error = Network.InitializeServer(4, 0, false);
        Debug.Log("NetSync server " + error + " on port " + Network.player.port);
      }
      else
      {
        int port = int.Parse(Environment.GetEnvironmentVariable("BRIMO_TEST_NET_PORT"));
        Debug.Log("NetSync client " + Network.Connect("127.0.0.1", port));
      }
    }

    static string Connections()
    {
      NetworkPlayer[] players = Network.connections;
      string[] parts = new string[players.Length];
      for (int i = 0; i < players.Length; ++i)
        parts[i] = players[i] + "@" + players[i].ipAddress + ":" + players[i].port;
      return "[" + string.Join(",", parts) + "]";
    }

    void OnConnectedToServer()
    {
      NetworkPlayer self = Network.player;
      Debug.Log("NetSync connected external " + self.externalIP + " " + self.externalPort + " own " + self.port);
      Debug.Log("NetSync connections " + Connections());
    }

    void OnPlayerConnected(NetworkPlayer player)
    {
      Debug.Log("NetSync connections " + Connections());
      if (Network.connections.Length == 2 && m_Phase == 0)
      {
        m_Phase = 1;
        m_PhaseFrom = m_Written;
      }
    }

    void Update()
    {
      if (!m_Server)
        return;
      if (m_Phase == 1 && m_Written >= m_PhaseFrom + kStatesPerPhase)
      {
        networkView.group = 2;
        Network.SetSendingEnabled(2, false);
        m_ClosedAt = Time.realtimeSinceStartup;
        m_PhaseFrom = m_Written;
        m_Phase = 2;
        Debug.Log("NetSync group " + networkView.group + " closed after " + m_Written);
      }
      else if (m_Phase == 2 && Time.realtimeSinceStartup - m_ClosedAt > 1.0f)
      {
        Debug.Log("NetSync wrote while closed " + (m_Written - m_PhaseFrom));
        NetworkPlayer first = Network.connections[0];
        Debug.Log("NetSync scope off for " + first + " " + networkView.SetScope(first, false));
        Network.SetSendingEnabled(2, true);
        m_PhaseFrom = m_Written;
        m_Phase = 3;
      }
      else if (m_Phase == 3 && m_Written >= m_PhaseFrom + kStatesPerPhase)
      {
        Debug.Log("NetSync done after " + m_Written);
        m_Phase = 4;
      }
    }

    void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
    {
      if (stream.isWriting)
      {
        ++m_Written;
        float n = m_Written;
        Vector3 v = new Vector3(n, 2 * n, -n);
        stream.Serialize(ref n);
        stream.Serialize(ref v);
        return;
      }
      float read = 0;
      Vector3 vector = new Vector3(0, 0, 0);
      stream.Serialize(ref read);
      stream.Serialize(ref vector);
      bool same = vector.x == read && vector.y == 2 * read && vector.z == -read;
      Debug.Log("NetSync read " + read + (same ? " same" : " differs " + vector));
    }
  }
}
