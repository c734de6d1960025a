// Test scripts of the networking bindings: each answer as text for the
// native test to compare.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class NetworkFixtures
  {
    // The id's text, then its equality with the other id by ==, !=, Equals,
    // and whether it is the unassigned id.
    public static string DescribeViewIds(NetworkViewID id, NetworkViewID other)
    {
      return id.ToString() + "|" + (id == other) + "/" + (id != other) + "/" + id.Equals(other) + "/" +
        (id == NetworkViewID.unassigned);
    }

    public static string ReadSettings()
    {
      return string.Join(",", new string[] {
        "peer=" + Network.peerType + "/" + Network.isServer + "/" + Network.isClient,
        "player=" + Network.player,
        "log=" + Network.logLevel,
        "rate=" + Network.sendRate,
        "queue=" + Network.isMessageQueueRunning,
        "ids=" + Network.minimumAllocatableViewIDs,
        "proxy=" + Network.useProxy + "/" + Network.proxyPort + "/" + Network.proxyPassword,
      });
    }

    public static string WriteSettings()
    {
      Network.logLevel = NetworkLogLevel.Full;
      Network.sendRate = 30.5f;
      Network.isMessageQueueRunning = false;
      Network.minimumAllocatableViewIDs = 200;
      Network.useProxy = true;
      Network.proxyPort = 70000;
      Network.proxyPassword = "s\u00e9same";
      Network.SetLevelPrefix(7);
      string written = ReadSettings();
      Network.proxyPassword = null;
      return written + ",cleared=" + Network.proxyPassword.Length;
    }

    // The peer's incoming password (a set one, then one too long, which is
    // refused), the security call and whether the peer's clock moves forward.
    public static string PeerSettings()
    {
      double before = Network.time;
      Network.incomingPassword = "open sesame";
      string set = Network.incomingPassword;
      Network.incomingPassword = new string('x', 256);
      string kept = Network.incomingPassword;
      Network.InitializeSecurity();
      return set + "|" + kept + "|" + (Network.time >= before) + "|" + (before > 0);
    }

    // This peer's address as scripts ask for it, and the public-address verdict.
    public static string LocalAddress()
    {
      return Network.player.ipAddress + "|" + Network.HavePublicAddress();
    }

    // A server started and stopped from a script, then a connect to a port
    // that nobody answers: the request goes out, the peer is not a client yet.
    public static string ServerAndConnect()
    {
      NetworkConnectionError started = Network.InitializeServer(4, 0, false);
      string server = started + "/" + Network.isServer + "/" + Network.player + "/" + Network.maxConnections;
      Network.maxConnections = -1;
      server += "/" + Network.maxConnections;
      Network.Disconnect();
      NetworkConnectionError connect = Network.Connect("127.0.0.1", 9);
      string client = connect + "/" + Network.peerType + "/" + Network.Connect("127.0.0.1", 70000);
      Network.Disconnect(0);
      return server + "|" + client + "|" + Network.peerType;
    }

    // Another player's address, port and GUID come from the player table.
    // Two ids from this peer's batches, who owns them and an id of the
    // first client's batch, and whether a view with the first id is found.
    public static string AllocateViewIds()
    {
      NetworkViewID first = Network.AllocateViewID();
      NetworkViewID second = Network.AllocateViewID();
      return first + "|" + second + "|" + first.isMine + "/" + first.owner + "|" + (NetworkView.Find(first) == null);
    }

    public static string OtherPlayerAddress()
    {
      NetworkPlayer other = new NetworkPlayer();
      return other.ipAddress + "|" + other.port + "|" + other.guid;
    }

    // The master server's settings after writing them, and the host list.
    public static string MasterServerSettings()
    {
      string before = MasterServer.ipAddress + ":" + MasterServer.port + "/" + MasterServer.updateRate + "/" +
        MasterServer.dedicatedServer;
      MasterServer.ipAddress = "127.0.0.2";
      MasterServer.port = 4000;
      MasterServer.updateRate = 30;
      MasterServer.dedicatedServer = true;
      return before + "|" + MasterServer.ipAddress + ":" + MasterServer.port + "/" + MasterServer.updateRate + "/" +
        MasterServer.dedicatedServer + "|" + Network.TestConnection() + "/" + Network.TestConnectionNAT(true);
    }

    public static string DescribeHostList()
    {
      HostData[] hosts = MasterServer.PollHostList();
      if (hosts == null)
        return "null";
      string[] rows = new string[hosts.Length];
      for (int i = 0; i < hosts.Length; ++i)
      {
        HostData h = hosts[i];
        rows[i] = h.gameType + "/" + h.gameName + "/" + h.useNat + "/" + h.connectedPlayers + "/" + h.playerLimit +
          "/" + string.Join(",", h.ip) + "/" + h.port + "/" + h.passwordProtected + "/" + h.comment + "/" + h.guid;
      }
      MasterServer.ClearHostList();
      return string.Join("|", rows) + "|after clear " + MasterServer.PollHostList().Length;
    }

    static string Describe(Component component)
    {
      return component == null ? "null" : component.GetType().Name;
    }

    // A view's members written and read back: the observed component (one
    // given, then none), the synchronisation mode, the group (32 is refused),
    // the view id and the scope of a player that is not connected.
    public static string ViewMembers(NetworkView view, Component other)
    {
      string observed = Describe(view.observed);
      view.observed = other;
      observed += "/" + Describe(view.observed);
      view.observed = null;
      observed += "/" + Describe(view.observed);
      view.observed = other;

      string modes = view.stateSynchronization.ToString();
      view.stateSynchronization = NetworkStateSynchronization.Unreliable;
      modes += "/" + view.stateSynchronization;
      view.stateSynchronization = NetworkStateSynchronization.Off;
      modes += "/" + view.stateSynchronization;

      string groups = view.group.ToString();
      view.group = 2;
      groups += "/" + view.group;
      view.group = 32;
      groups += "/" + view.group;

      string ids = view.viewID.ToString();
      NetworkViewID allocated = Network.AllocateViewID();
      view.viewID = allocated;
      ids += "/" + view.viewID + "/" + (view.viewID == allocated);

      NetworkPlayer stranger = new NetworkPlayer();
      return observed + "|" + modes + "|" + groups + "|" + ids + "|" + view.SetScope(stranger, false);
    }

    public static string Observed(NetworkView view)
    {
      return Describe(view.observed);
    }

    // Every member on a view that is null or gone: the exception each raises.
    public static string GoneViewMembers(NetworkView view)
    {
      Func<object>[] members = {
        () => view.observed,
        () => { view.observed = null; return null; },
        () => view.stateSynchronization,
        () => { view.stateSynchronization = NetworkStateSynchronization.Off; return null; },
        () => view.group,
        () => { view.group = 1; return null; },
        () => view.viewID,
        () => { view.viewID = NetworkViewID.unassigned; return null; },
        () => view.SetScope(new NetworkPlayer(), true),
      };
      string[] results = new string[members.Length];
      for (int i = 0; i < members.Length; ++i)
      {
        try
        {
          members[i]();
          results[i] = "none";
        }
        catch (NullReferenceException e)
        {
          results[i] = "NRE(" + e.Message + ")";
        }
        catch (Exception e)
        {
          results[i] = e.GetType().Name;
        }
      }
      return string.Join(",", results);
    }

    static string DescribePlayers(NetworkPlayer[] players)
    {
      string[] parts = new string[players.Length];
      for (int i = 0; i < players.Length; ++i)
        parts[i] = players[i] + "@" + players[i].ipAddress + ":" + players[i].port;
      return "[" + string.Join(",", parts) + "]";
    }

    // The connected players and this peer's address as the remote side saw it.
    public static string Connections()
    {
      NetworkPlayer self = Network.player;
      return DescribePlayers(Network.connections) + "|" + self.externalIP + ":" + self.externalPort;
    }
  }
}
