// The audio kind handler: the audio probe registry names the format (a
// ".LPCM" name decides alone), and the result of that format is created
// with its source location set. Nothing is parsed here; the result parses
// on its first getter. The classes come from an AudioClasses table handed
// in by whoever makes the handler (the module's is media/audio_classes.h);
// an empty entry counts as a refusal.
#pragma once

#include <functional>

#include "engine/media_handler.h"

// Makes one audio result, not yet given a source location, with one
// reference.
using AudioClassCreator = std::function<HRESULT(IEngMediaObj** object)>;

// One entry per engine audio code.
struct AudioClasses {
    AudioClassCreator mpeg;  // MPEGAdoFileObj, VTL_ADO_MPEGA
    AudioClassCreator ac3;   // AC3FileObj, VTL_ADO_AC3
    AudioClassCreator ape;   // APEFileObj, kAdoTypeAPE
    AudioClassCreator m4a;   // M4AFileObj, VTL_ADO_M4A
    AudioClassCreator amr;   // AMRFileObj, kAdoTypeAMR
    AudioClassCreator wma;   // WMAFileObj, VTL_ADO_WMA
    AudioClassCreator lpcm;  // LPCMFileObj, VTL_ADO_LPCM
    AudioClassCreator wav;   // WAVFileObj, VTL_ADO_WAV
    AudioClassCreator dts;   // DTSFileObj, kAdoTypeDTS
    AudioClassCreator eac3;  // EC3FileObj, kAdoTypeEAC3
    AudioClassCreator mlp;   // MLPFileObj, kAdoTypeMLP
    AudioClassCreator aac;   // AACFileObj, VTL_ADO_AAC
};

class AudioHandler : public MediaHandler {
public:
    // classes: where the results come from; with null every file is refused.
    AudioHandler(IUnknown* outer, const AudioClasses* classes);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

    // The engine audio type of a file (VTL_AdoType numbering and the
    // engine's own codes); E_FAIL and 0 when nothing recognises it.
    static HRESULT GetAudioType(const EngineString& path, VTL_AdoType* type);

protected:
    ~AudioHandler() override = default;

private:
    // The entry of an engine audio type; null for a type without one.
    const AudioClassCreator* ClassOf(VTL_AdoType type) const;

    const AudioClasses* classes_;
};
