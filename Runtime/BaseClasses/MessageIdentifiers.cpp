/*
 * Defines the engine's own messages and hands them to the global identifier list and the message
 * handler. Each message is a compile-time constant that does not file itself;
 * FileEngineMessageIdentifiers appends the addresses of all of them to a list that is being made.
 * NumberMessageIdentifiers later passes the global list to the message handler, which writes ids
 * back through those same pointers. So a new message needs its definition here, its extern
 * declaration in the header and an entry in the table.
 */
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include <iterator>

// Constants, filed in this order by the identifier list when it is made.
// Class ids used as parameter kinds: 1 GameObject, 2 Component, 56 Collider.
namespace
{
// The tag selects the constexpr constructor. Without it a definition would pick the constructor
// that files the identifier itself; that one is not constexpr, so constinit would refuse to
// compile it.
constexpr MessageIdentifier::EngineTag kEngine = MessageIdentifier::kEngine;
}
constinit MessageIdentifier kOnTriggerEnter(kEngine, "OnTriggerEnter", kMessageSendToScripts, 56);
constinit MessageIdentifier kOnTriggerExit(kEngine, "OnTriggerExit", kMessageSendToScripts, 56);
constinit MessageIdentifier kOnTriggerStay(kEngine, "OnTriggerStay", kMessageSendToScripts, 56);
constinit MessageIdentifier kOnCollisionEnter(kEngine, "OnCollisionEnter", kMessageSendToScripts,
                                              kMessageParameterCollision);
constinit MessageIdentifier kOnCollisionExit(kEngine, "OnCollisionExit", kMessageSendToScripts,
                                             kMessageParameterCollision);
constinit MessageIdentifier kOnCollisionStay(kEngine, "OnCollisionStay", kMessageSendToScripts,
                                             kMessageParameterCollision);
constinit MessageIdentifier kOnJointBreak(kEngine, "OnJointBreak", kMessageSendToScripts, kMessageParameterFloat);
// Options are 0, so scripts do not hear this one; the 0 has to be written because the parameter
// kind comes after it.
constinit MessageIdentifier kOnTransformChanged(kEngine, "OnTransformChanged", 0, kMessageParameterInt);
constinit MessageIdentifier kOnParticleCollision(kEngine, "OnParticleCollision", kMessageSendToScripts, 1);
constinit MessageIdentifier kOnDidModifyMeshValidity(kEngine, "OnDidModifyMeshValidity");
constinit MessageIdentifier kOnDidModifyMeshDelete(kEngine, "OnDidModifyMeshDelete");
constinit MessageIdentifier kOnDidModifyMeshBounds(kEngine, "OnDidModifyMeshBounds");
constinit MessageIdentifier kOnDidModifyMesh(kEngine, "OnDidModifyMesh");
constinit MessageIdentifier kOnLayersChanged(kEngine, "OnLayersChanged");
// Filed in the list like the others, because the notification manager finds its notifications
// there, but left out of the numbering by its option.
constinit MessageIdentifier kOnDestroyedComponent(kEngine, "OnDestroyedComponent", kMessageUseNotificationManager);
constinit MessageIdentifier kOnDidAddComponent(kEngine, "OnDidAddComponent", 0, 2);
constinit MessageIdentifier kOnBecameVisible(kEngine, "OnBecameVisible", kMessageSendToScripts);
constinit MessageIdentifier kOnBecameInvisible(kEngine, "OnBecameInvisible", kMessageSendToScripts);
// 1 | 4 gives 5: script behaviours receive it, except the disabled ones. The next three messages
// combine the same bits.
constinit MessageIdentifier kOnWillRenderObject(kEngine, "OnWillRenderObject",
                                                kMessageSendToScripts | kMessageDontSendToDisabled);
constinit MessageIdentifier kOnPreCull(kEngine, "OnPreCull", kMessageSendToScripts | kMessageDontSendToDisabled);
constinit MessageIdentifier kOnPostRender(kEngine, "OnPostRender", kMessageSendToScripts | kMessageDontSendToDisabled);
constinit MessageIdentifier kOnPreRender(kEngine, "OnPreRender", kMessageSendToScripts | kMessageDontSendToDisabled);
constinit MessageIdentifier kOnControllerColliderHit(kEngine, "OnControllerColliderHit", kMessageSendToScripts,
                                                     kMessageParameterManagedObject);
constinit MessageIdentifier kForceRecreateCollider(kEngine, "ForceRecreateCollider");
constinit MessageIdentifier kShiftLightmapIndex(kEngine, "ShiftLightmapIndex", kMessageSendToScripts,
                                                kMessageParameterInt);
// Sent as a plain int, while the type name demands that a script method taking it declares a
// NetworkPlayer parameter. kOnLevelWasLoaded also carries an int but names no type, so its
// parameter type is left open.
constinit MessageIdentifier kOnServerInitialized(kEngine, "OnServerInitialized", kMessageSendToScripts,
                                                 kMessageParameterInt, "NetworkPlayer");
constinit MessageIdentifier kOnPlayerConnected(kEngine, "OnPlayerConnected", kMessageSendToScripts,
                                               kMessageParameterInt, "NetworkPlayer");
constinit MessageIdentifier kOnConnectedToServer(kEngine, "OnConnectedToServer", kMessageSendToScripts);
constinit MessageIdentifier kOnPlayerDisconnected(kEngine, "OnPlayerDisconnected", kMessageSendToScripts,
                                                  kMessageParameterInt, "NetworkPlayer");
constinit MessageIdentifier kOnDisconnectedFromServer(kEngine, "OnDisconnectedFromServer", kMessageSendToScripts,
                                                      kMessageParameterInt, "NetworkDisconnection");
constinit MessageIdentifier kOnFailedToConnect(kEngine, "OnFailedToConnect", kMessageSendToScripts,
                                               kMessageParameterInt, "NetworkConnectionError");
constinit MessageIdentifier kOnFailedToConnectToMasterServer(kEngine, "OnFailedToConnectToMasterServer",
                                                             kMessageSendToScripts, kMessageParameterInt,
                                                             "NetworkConnectionError");
constinit MessageIdentifier kOnDisconnectedFromMasterServer(kEngine, "OnDisconnectedFromMasterServer",
                                                            kMessageSendToScripts, kMessageParameterInt,
                                                            "NetworkDisconnection");
constinit MessageIdentifier kOnMasterServerEvent(kEngine, "OnMasterServerEvent", kMessageSendToScripts,
                                                 kMessageParameterInt, "MasterServerEvent");
constinit MessageIdentifier kOnLevelWasLoaded(kEngine, "OnLevelWasLoaded", kMessageSendToScripts, kMessageParameterInt);
constinit MessageIdentifier kOnApplicationPause(kEngine, "OnApplicationPause", kMessageSendToScripts,
                                                kMessageParameterBool);
constinit MessageIdentifier kOnApplicationFocus(kEngine, "OnApplicationFocus", kMessageSendToScripts,
                                                kMessageParameterBool);
constinit MessageIdentifier kOnApplicationQuit(kEngine, "OnApplicationQuit", kMessageSendToScripts);
constinit MessageIdentifier kOnTerrainChanged(kEngine, "OnTerrainChanged", kMessageSendToScripts, kMessageParameterInt,
                                              "TerrainChangedFlags");
constinit MessageIdentifier kSetLightmapIndex(kEngine, "SetLightmapIndex", kMessageSendToScripts, kMessageParameterInt);

// Appends pointers to the globals, not copies, so an id written through the list is the one that
// code using kOnTriggerEnter and the rest sees.
void FileEngineMessageIdentifiers(MessageIdentifierList &list)
{
  // The pointers are constant addresses, so the table is ready even when another file's static
  // constructor causes the list to be made. A message left out of it would still compile and link,
  // yet would not enter the list and so would get no id.
  static MessageIdentifier *const kEngineMessages[] = {
      &kOnTriggerEnter,
      &kOnTriggerExit,
      &kOnTriggerStay,
      &kOnCollisionEnter,
      &kOnCollisionExit,
      &kOnCollisionStay,
      &kOnJointBreak,
      &kOnTransformChanged,
      &kOnParticleCollision,
      &kOnDidModifyMeshValidity,
      &kOnDidModifyMeshDelete,
      &kOnDidModifyMeshBounds,
      &kOnDidModifyMesh,
      &kOnLayersChanged,
      &kOnDestroyedComponent,
      &kOnDidAddComponent,
      &kOnBecameVisible,
      &kOnBecameInvisible,
      &kOnWillRenderObject,
      &kOnPreCull,
      &kOnPostRender,
      &kOnPreRender,
      &kOnControllerColliderHit,
      &kForceRecreateCollider,
      &kShiftLightmapIndex,
      &kOnServerInitialized,
      &kOnPlayerConnected,
      &kOnConnectedToServer,
      &kOnPlayerDisconnected,
      &kOnDisconnectedFromServer,
      &kOnFailedToConnect,
      &kOnFailedToConnectToMasterServer,
      &kOnDisconnectedFromMasterServer,
      &kOnMasterServerEvent,
      &kOnLevelWasLoaded,
      &kOnApplicationPause,
      &kOnApplicationFocus,
      &kOnApplicationQuit,
      &kOnTerrainChanged,
      &kSetLightmapIndex,
  };
  // Adds to whatever the list holds and does not look for duplicates: a second call on the same
  // list would file every message twice, so it belongs to the making of a new list.
  list.insert(list.end(), std::begin(kEngineMessages), std::end(kEngineMessages));
}

// Works on the identifiers filed by the time of the call; one constructed later keeps the id -1
// until the numbering runs again. It therefore has to come after static construction and before
// code relies on messageID.
void NumberMessageIdentifiers() { GetMessageHandler().NumberMessages(GetMessageIdentifierList()); }
