#pragma once
// The stored layout of an audio clip of versions 1 to 3, for tests and fuzz
// targets that read older data. No test framework is used.
//
// Versions 1 and 2 held raw samples: a legacy format index, the frequency
// ("m_Freq" in version 1, "m_Frequency" in 2), "m_Size" and that many bytes
// of "audio data", then "m_DecompressOnLoad". Version 3 held an encoded file
// with its format and type, the 3D flag and "m_DecompressOnLoad".

#include <cstdint>
#include <string>
#include <vector>

struct StoredLegacyAudioClip
{
  static const char* GetClassStringStatic() { return "AudioClip"; }

  int32_t version = 1;
  std::string name = "legacy";
  int32_t format = 0; // the legacy index in versions 1 and 2
  int32_t type = 0;
  bool threeD = true;
  int32_t frequency = 22050;
  uint32_t size = 0; // written as given, so a test can make it lie
  std::vector<uint8_t> audioData;
  bool decompressOnLoad = true;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(name, "m_Name");
    transfer.Align();
    transfer.DeclareVersion(version);
    transfer.TransferWithTypeString(format, "m_Format", version >= 3 ? "SInt32" : "int");
    if (version >= 3)
    {
      transfer.TransferWithTypeString(type, "m_Type", "SInt32");
      transfer.Transfer(threeD, "m_3D");
      transfer.Align();
      transfer.Transfer(audioData, "m_AudioData");
      transfer.Align();
    }
    else
    {
      transfer.Transfer(frequency, version == 1 ? "m_Freq" : "m_Frequency");
      transfer.Transfer(size, "m_Size");
      uint32_t stored = uint32_t(audioData.size());
      transfer.TransferTypeless(&stored, "audio data");
      transfer.TransferTypelessData(stored, audioData.data());
    }
    transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
    transfer.Align();
  }
};
