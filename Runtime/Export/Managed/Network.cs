// The multiplayer API's public side over its internal calls: view ids with
// their text form and equality, players and their addresses, the network
// settings, and starting, connecting and stopping the peer.
namespace BrimoEngine
{
  public enum NetworkLogLevel
  {
    Off = 0,
    Informational = 1,
    Full = 3
  }

  // How a view sends its observed component's state: not at all, reliable
  // with only the changed values, or every value unreliable.
  public enum NetworkStateSynchronization
  {
    Off = 0,
    ReliableDeltaCompressed = 1,
    Unreliable = 2
  }

  public enum NetworkPeerType
  {
    Disconnected = 0,
    Server = 1,
    Client = 2,
    Connecting = 3
  }

  public enum NetworkConnectionError
  {
    NoError = 0,
    CreateSocketOrThreadFailure = -2,
    IncorrectParameters = -3,
    EmptyConnectTarget = -4,
    InternalDirectConnectFailed = -5,
    ConnectionFailed = 15,
    AlreadyConnectedToAnotherServer = 16,
    TooManyConnectedPlayers = 18,
    RSAPublicKeyMismatch = 21,
    ConnectionBanned = 22,
    InvalidPassword = 23,
    NATTargetNotConnected = 69,
    NATTargetConnectionLost = 71,
    NATPunchthroughFailed = 73
  }

  // Who a view's RPC goes to; the Buffered forms are also replayed to
  // players that connect later.
  public enum RPCMode
  {
    Server = 0,
    Others = 1,
    OthersBuffered = 5,
    All = 2,
    AllBuffered = 6
  }

  // What a connection test found; Error (-2) holds for 60 seconds.
  public enum ConnectionTesterStatus
  {
    Error = -2,
    Undetermined = -1,
    PublicIPIsConnectable = 2,
    PublicIPPortBlocked = 3,
    PublicIPNoServerStarted = 4,
    LimitedNATPunchthroughPortRestricted = 5,
    LimitedNATPunchthroughSymmetric = 6,
    NATpunchthroughFullCone = 7,
    NATpunchthroughAddressRestrictedCone = 8
  }

  public enum MasterServerEvent
  {
    RegistrationFailedGameType = 0,
    RegistrationFailedGameName = 1,
    RegistrationFailedNoServer = 2,
    RegistrationSucceeded = 3,
    HostListReceived = 4
  }

  public enum NetworkDisconnection
  {
    Disconnected = 19,
    LostConnection = 20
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

    // Who owns the view by its id: the server for scene ids, else the
    // player whose batch holds it.
    public NetworkPlayer owner
    {
      get
      {
        NetworkPlayer player;
        player.index = Internal_GetOwner(this);
        return player;
      }
    }

    public bool isMine
    {
      get { return Internal_IsMine(this); }
    }
  }

  public partial struct NetworkPlayer
  {
    // This peer's own address is found locally; other players' come from
    // the network manager's player table (empty when not connected).
    public string ipAddress
    {
      get { return index == Internal_GetPlayerIndex() ? Internal_GetLocalIP() : Internal_GetIPAddress(index); }
    }

    public int port
    {
      get { return index == Internal_GetPlayerIndex() ? Internal_GetLocalPort() : Internal_GetPort(index); }
    }

    public string guid
    {
      get { return index == Internal_GetPlayerIndex() ? Internal_GetLocalGUID() : Internal_GetGUID(index); }
    }

    // This peer's address and port as the remote side saw them when the
    // connection was made: empty and 0 until connected.
    public string externalIP
    {
      get { return Internal_GetExternalIP(); }
    }

    public int externalPort
    {
      get { return Internal_GetExternalPort(); }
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

    public static NetworkConnectionError InitializeServer(int connections, int listenPort)
    {
      return (NetworkConnectionError)Internal_InitializeServerDeprecated(connections, listenPort);
    }

    public static NetworkConnectionError Connect(string IP, int remotePort)
    {
      return Connect(IP, remotePort, "");
    }

    public static NetworkConnectionError Connect(string IP, int remotePort, string password)
    {
      return (NetworkConnectionError)Internal_ConnectToSingleIP(IP, remotePort, 0, password);
    }

    public static void Disconnect()
    {
      Disconnect(200);
    }

    public static void CloseConnection(NetworkPlayer target, bool sendDisconnectionNotification)
    {
      Internal_CloseConnection(target.index, sendDisconnectionNotification);
    }

    public static int GetLastPing(NetworkPlayer player)
    {
      return Internal_GetLastPing(player.index);
    }

    public static int GetAveragePing(NetworkPlayer player)
    {
      return Internal_GetLastPing(player.index);
    }

    public static void SetReceivingEnabled(NetworkPlayer player, int group, bool enabled)
    {
      Internal_SetReceivingEnabled(player.index, group, enabled);
    }

    public static void SetSendingEnabled(int group, bool enabled)
    {
      Internal_SetSendingGlobal(group, enabled);
    }

    public static void SetSendingEnabled(NetworkPlayer player, int group, bool enabled)
    {
      Internal_SetSendingSpecific(player.index, group, enabled);
    }

    // A new view id from this peer's batches (asking the server for more
    // ahead of need); the unassigned id when none is ready.
    public static NetworkViewID AllocateViewID()
    {
      return Internal_AllocateViewID();
    }

    // Buffered RPCs stay on the server until removed: by the player that
    // sent them, by view, by group (a client removes only its own).
    public static void RemoveRPCs(NetworkPlayer playerID)
    {
      Internal_RemoveRPCs(playerID.index, NetworkViewID.unassigned, 0xFFFFFFFFu);
    }

    public static void RemoveRPCs(NetworkPlayer playerID, int group)
    {
      Internal_RemoveRPCs(playerID.index, NetworkViewID.unassigned, 1u << group);
    }

    public static void RemoveRPCs(NetworkViewID viewID)
    {
      Internal_RemoveRPCs(-1, viewID, 0xFFFFFFFFu);
    }

    public static void RemoveRPCsInGroup(int group)
    {
      Internal_RemoveRPCs(-1, NetworkViewID.unassigned, 1u << group);
    }

    // Objects made by Network.Instantiate (or given views by hand) go on
    // every peer; a client's destroy goes through the server.
    public static void Destroy(GameObject gameObject)
    {
      Internal_DestroyGameObject(gameObject);
    }

    public static void DestroyPlayerObjects(NetworkPlayer playerID)
    {
      Internal_DestroyPlayerObjects(playerID.index);
    }

    // Through the facilitator to a server known by its GUID.
    public static NetworkConnectionError Connect(string GUID)
    {
      return Connect(GUID, "");
    }

    public static NetworkConnectionError Connect(string GUID, string password)
    {
      return (NetworkConnectionError)Internal_ConnectToGuid(GUID, password);
    }

    // The first of the addresses to answer a ping is connected to.
    public static NetworkConnectionError Connect(string[] IPs, int remotePort)
    {
      return Connect(IPs, remotePort, "");
    }

    public static NetworkConnectionError Connect(string[] IPs, int remotePort, string password)
    {
      return (NetworkConnectionError)Internal_ConnectToIPs(IPs, remotePort, 0, password);
    }

    // The peer's clock in seconds, the time base of message timestamps.
    public static double time
    {
      get { return Internal_GetTime(); }
    }

    // Whether this machine can host: a public address's open port, or the
    // NAT it sits behind. Undetermined while the test runs; poll each frame.
    public static ConnectionTesterStatus TestConnection()
    {
      return TestConnection(false);
    }

    public static ConnectionTesterStatus TestConnection(bool forceTest)
    {
      return (ConnectionTesterStatus)Internal_TestConnection(false, forceTest);
    }

    public static ConnectionTesterStatus TestConnectionNAT()
    {
      return TestConnectionNAT(false);
    }

    public static ConnectionTesterStatus TestConnectionNAT(bool forceTest)
    {
      return (ConnectionTesterStatus)Internal_TestConnection(true, forceTest);
    }
  }

  // One server of a master server's host list.
  public sealed partial class HostData
  {
    public bool useNat { get { return m_Nat != 0; } set { m_Nat = value ? 1 : 0; } }
    public string gameType { get { return m_GameType; } set { m_GameType = value; } }
    public string gameName { get { return m_GameName; } set { m_GameName = value; } }
    public int connectedPlayers { get { return m_ConnectedPlayers; } set { m_ConnectedPlayers = value; } }
    public int playerLimit { get { return m_PlayerLimit; } set { m_PlayerLimit = value; } }
    public string[] ip { get { return m_IP; } set { m_IP = value; } }
    public int port { get { return m_Port; } set { m_Port = value; } }
    public bool passwordProtected { get { return m_PasswordProtected != 0; } set { m_PasswordProtected = value ? 1 : 0; } }
    public string comment { get { return m_Comment; } set { m_Comment = value; } }
    public string guid { get { return m_GUID; } set { m_GUID = value; } }
  }

  public sealed partial class MasterServer
  {
    public static void RegisterHost(string gameTypeName, string gameName)
    {
      RegisterHost(gameTypeName, gameName, "");
    }
  }
}

namespace BrimoEngine
{
  // What OnSerializeNetworkView reads and writes the view's state through.
  // Each call writes the value while the stream is writing and overwrites it
  // while reading; floats, vectors and quaternions count as unchanged while
  // they stay within maxDelta of the last state.
  public sealed partial class BitStream
  {
    const float kDefaultMaxDelta = 0.00001f;

    public void Serialize(ref bool value) { Serializeb(ref value); }
    public void Serialize(ref char value) { Serializec(ref value); }
    public void Serialize(ref short value) { Serializes(ref value); }
    public void Serialize(ref int value) { Serializei(ref value); }
    public void Serialize(ref float value) { Serializef(ref value, kDefaultMaxDelta); }
    public void Serialize(ref float value, float maxDelta) { Serializef(ref value, maxDelta); }
    public void Serialize(ref Quaternion value) { INTERNAL_CALL_Serializeq(this, ref value, kDefaultMaxDelta); }
    public void Serialize(ref Quaternion value, float maxDelta) { INTERNAL_CALL_Serializeq(this, ref value, maxDelta); }
    public void Serialize(ref Vector3 value) { INTERNAL_CALL_Serializev(this, ref value, kDefaultMaxDelta); }
    public void Serialize(ref Vector3 value, float maxDelta) { INTERNAL_CALL_Serializev(this, ref value, maxDelta); }
    public void Serialize(ref NetworkViewID viewID) { INTERNAL_CALL_Serializen(this, ref viewID); }

    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    extern void Serializeb(ref bool value);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    extern void Serializec(ref char value);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    extern void Serializes(ref short value);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    extern void Serializei(ref int value);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    extern void Serializef(ref float value, float maxDelta);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    static extern void INTERNAL_CALL_Serializeq(BitStream self, ref Quaternion value, float maxDelta);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    static extern void INTERNAL_CALL_Serializev(BitStream self, ref Vector3 value, float maxDelta);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    static extern void INTERNAL_CALL_Serializen(BitStream self, ref NetworkViewID viewID);
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
    public extern void Serialize(ref string value);
  }
}

namespace BrimoEngine
{
  public partial struct NetworkMessageInfo
  {
    // When the state or call was sent, in seconds of the network clock; -1
    // while this peer writes a state.
    public double timestamp { get { return m_TimeStamp; } }
    // Who sent it; -1 while this peer writes a state.
    public NetworkPlayer sender { get { return m_Sender; } }
  }
}

namespace BrimoEngine
{
  public sealed partial class NetworkView
  {
    // Calls the method name, with the RPC attribute, on the scripts of this
    // view's game object on the peers the mode names.
    public void RPC(string name, RPCMode mode, params object[] args)
    {
      Internal_RPC(name, (int)mode, args);
    }

    // Calls it on one player's copy of this view only.
    public void RPC(string name, NetworkPlayer target, params object[] args)
    {
      Internal_RPC_Target(name, target.index, args);
    }

    // The id every peer knows this view by.
    public NetworkViewID viewID
    {
      get
      {
        NetworkViewID id;
        Internal_GetViewID(out id);
        return id;
      }
      set { Internal_SetViewID(value); }
    }
  }
}
