// The multiplayer API's public side over its internal calls: view ids with
// their text form and equality, this peer's player, and the network
// settings. The calls that need a running peer are not declared yet.
namespace BrimoEngine
{
  public enum NetworkLogLevel
  {
    Off = 0,
    Informational = 1,
    Full = 3
  }

  public enum NetworkPeerType
  {
    Disconnected = 0,
    Server = 1,
    Client = 2,
    Connecting = 3
  }

  public partial struct NetworkViewID
  {
    public override string ToString()
    {
      return Internal_GetString(this);
    }

    public static bool operator ==(NetworkViewID lhs, NetworkViewID rhs)
    {
      return Internal_Compare(lhs, rhs);
    }

    public static bool operator !=(NetworkViewID lhs, NetworkViewID rhs)
    {
      return !Internal_Compare(lhs, rhs);
    }

    public override bool Equals(object other)
    {
      return other is NetworkViewID && Internal_Compare(this, (NetworkViewID)other);
    }

    public override int GetHashCode()
    {
      return a ^ b ^ c;
    }
  }

  public partial struct NetworkPlayer
  {
    // This peer's own address is found locally; other players' addresses
    // come from the peer's connection table, which is not built yet.
    public string ipAddress
    {
      get
      {
        if (index == Internal_GetPlayerIndex())
          return Internal_GetLocalIP();
        throw new System.MissingMethodException("BrimoEngine.NetworkPlayer", "Internal_GetIPAddress");
      }
    }

    public override int GetHashCode()
    {
      return index.GetHashCode();
    }

    public override bool Equals(object other)
    {
      return other is NetworkPlayer && ((NetworkPlayer)other).index == index;
    }

    public static bool operator ==(NetworkPlayer lhs, NetworkPlayer rhs)
    {
      return lhs.index == rhs.index;
    }

    public static bool operator !=(NetworkPlayer lhs, NetworkPlayer rhs)
    {
      return lhs.index != rhs.index;
    }

    public override string ToString()
    {
      return index.ToString();
    }
  }

  public sealed partial class Network
  {
    // This peer as a player (index -1 while no peer gave it one).
    public static NetworkPlayer player
    {
      get
      {
        NetworkPlayer self;
        self.index = Internal_GetPlayer();
        return self;
      }
    }

    // The peer's clock in seconds, the time base of message timestamps.
    public static double time
    {
      get { return Internal_GetTime(); }
    }
  }
}
