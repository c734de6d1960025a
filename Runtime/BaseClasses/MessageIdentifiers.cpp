#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/MessageHandler.h"

// Built before the program's entry, in this order. Class ids used as
// parameter kinds: 1 GameObject, 2 Component, 56 Collider.
MessageIdentifier kOnTriggerEnter("OnTriggerEnter", kMessageSendToScripts, 56);
MessageIdentifier kOnTriggerExit("OnTriggerExit", kMessageSendToScripts, 56);
MessageIdentifier kOnTriggerStay("OnTriggerStay", kMessageSendToScripts, 56);
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", kMessageSendToScripts, kMessageParameterCollision);
MessageIdentifier kOnCollisionExit("OnCollisionExit", kMessageSendToScripts, kMessageParameterCollision);
MessageIdentifier kOnCollisionStay("OnCollisionStay", kMessageSendToScripts, kMessageParameterCollision);
MessageIdentifier kOnJointBreak("OnJointBreak", kMessageSendToScripts, kMessageParameterFloat);
MessageIdentifier kOnTransformChanged("OnTransformChanged", 0, kMessageParameterInt);
MessageIdentifier kOnParticleCollision("OnParticleCollision", kMessageSendToScripts, 1);
MessageIdentifier kOnDidModifyMeshValidity("OnDidModifyMeshValidity");
MessageIdentifier kOnDidModifyMeshDelete("OnDidModifyMeshDelete");
MessageIdentifier kOnDidModifyMeshBounds("OnDidModifyMeshBounds");
MessageIdentifier kOnDidModifyMesh("OnDidModifyMesh");
MessageIdentifier kOnLayersChanged("OnLayersChanged");
MessageIdentifier kOnDestroyedComponent("OnDestroyedComponent", kMessageUseNotificationManager);
MessageIdentifier kOnDidAddComponent("OnDidAddComponent", 0, 2);
MessageIdentifier kOnBecameVisible("OnBecameVisible", kMessageSendToScripts);
MessageIdentifier kOnBecameInvisible("OnBecameInvisible", kMessageSendToScripts);
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", kMessageSendToScripts | kMessageDontSendToDisabled);
MessageIdentifier kOnPreCull("OnPreCull", kMessageSendToScripts | kMessageDontSendToDisabled);
MessageIdentifier kOnPostRender("OnPostRender", kMessageSendToScripts | kMessageDontSendToDisabled);
MessageIdentifier kOnPreRender("OnPreRender", kMessageSendToScripts | kMessageDontSendToDisabled);
MessageIdentifier kOnControllerColliderHit("OnControllerColliderHit", kMessageSendToScripts, kMessageParameterManagedObject);
MessageIdentifier kForceRecreateCollider("ForceRecreateCollider");
MessageIdentifier kShiftLightmapIndex("ShiftLightmapIndex", kMessageSendToScripts, kMessageParameterInt);
MessageIdentifier kOnServerInitialized("OnServerInitialized", kMessageSendToScripts, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnPlayerConnected("OnPlayerConnected", kMessageSendToScripts, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnConnectedToServer("OnConnectedToServer", kMessageSendToScripts);
MessageIdentifier kOnPlayerDisconnected("OnPlayerDisconnected", kMessageSendToScripts, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnDisconnectedFromServer("OnDisconnectedFromServer", kMessageSendToScripts, kMessageParameterInt,
                                            "NetworkDisconnection");
MessageIdentifier kOnFailedToConnect("OnFailedToConnect", kMessageSendToScripts, kMessageParameterInt,
                                     "NetworkConnectionError");
MessageIdentifier kOnFailedToConnectToMasterServer("OnFailedToConnectToMasterServer", kMessageSendToScripts,
                                                   kMessageParameterInt, "NetworkConnectionError");
MessageIdentifier kOnDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", kMessageSendToScripts,
                                                  kMessageParameterInt, "NetworkDisconnection");
MessageIdentifier kOnMasterServerEvent("OnMasterServerEvent", kMessageSendToScripts, kMessageParameterInt,
                                       "MasterServerEvent");
MessageIdentifier kOnLevelWasLoaded("OnLevelWasLoaded", kMessageSendToScripts, kMessageParameterInt);
MessageIdentifier kOnApplicationPause("OnApplicationPause", kMessageSendToScripts, kMessageParameterBool);
MessageIdentifier kOnApplicationFocus("OnApplicationFocus", kMessageSendToScripts, kMessageParameterBool);
MessageIdentifier kOnApplicationQuit("OnApplicationQuit", kMessageSendToScripts);
MessageIdentifier kOnTerrainChanged("OnTerrainChanged", kMessageSendToScripts, kMessageParameterInt, "TerrainChangedFlags");
MessageIdentifier kSetLightmapIndex("SetLightmapIndex", kMessageSendToScripts, kMessageParameterInt);

// Defined beside the identifiers: whoever numbers the messages links this
// file in, so a static library never drops them.
void NumberMessageIdentifiers()
{
  GetMessageHandler().NumberMessages(GetMessageIdentifierList());
}
