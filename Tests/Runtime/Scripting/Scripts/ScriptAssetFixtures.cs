// Script classes whose message methods the script asset checks, and a method
// that throws for the exception log. The exception tests name the line of the
// throw below: keep it on line 12.
using System;
using System.Collections;
using BrimoEngine;

namespace BrimoTests
{
  public class Thrower : MonoBehaviour
  {
    public void Throw() { throw new InvalidOperationException("thrown on purpose"); }
  }

  public class CoroutineStart : MonoBehaviour
  {
    IEnumerator Start() { yield return null; }
  }

  public class PlainStart : MonoBehaviour
  {
    void Start() {}
  }

  public class CoroutineUpdate : MonoBehaviour
  {
    IEnumerator Update() { yield return null; }
  }

  public class UpdateWithParameter : MonoBehaviour
  {
    void Update(int frame) {}
  }

  public class RenderImageOneParameter : MonoBehaviour
  {
    void OnRenderImage(RenderTexture source) {}
  }

  public class RenderImageWrongType : MonoBehaviour
  {
    void OnRenderImage(RenderTexture source, Texture2D destination) {}
  }

  public class SerializeWithStream : MonoBehaviour
  {
    void OnSerializeNetworkView(BitStream stream) {}
  }

  public class SerializeWithoutParameters : MonoBehaviour
  {
    void OnSerializeNetworkView() {}
  }

  public class BaseUpdater : MonoBehaviour
  {
    void Update() {}
  }

  public class InheritsUpdate : BaseUpdater {}

  public class HidesUpdate : BaseUpdater
  {
    void Update() {}
  }

  public class MessageReceivers : MonoBehaviour
  {
    void TakesInt(int value) {}
    void TakesObject(object value) {}
    void TakesFloat(float value) {}
    void TakesNothing() {}
    void TakesTwo(int a, int b) {}
  }

  public abstract class AbstractScript : MonoBehaviour {}

  public class PlainClass {}

  public class ScriptAsset : ScriptableObject {}
}
