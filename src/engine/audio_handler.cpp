/*
 * Turns a read-only request for an audio file into a result object of the matching class. Handle
 * takes the path from the request, GetAudioType finds the engine audio code for it, and ClassOf
 * looks up the creator held for that code. TypeOfKind translates between the probe registry's
 * kinds and the engine's codes. The creators sit in a table the handler points to but does not
 * own, so the table must outlive the handler.
 */
#include "engine/audio_handler.h"

#include "engine/eng_ref.h"
#include "engine/media_cmd.h"
#include "audio/audio_probe_registry.h"

namespace {

// Used in place of a null table, so classes_ can be followed without a check; its creators are all
// empty.
const AudioClasses kNoClasses;

// The engine audio type of a registry probe kind.
VTL_AdoType TypeOfKind(std::uint32_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3:
        case 4:
            return VTL_ADO_MPEGA;
        case kAudioKindWav:
            return VTL_ADO_WAV;
        case kAudioKindWma:
            return VTL_ADO_WMA;
        case kAudioKindAac:
            return VTL_ADO_AAC;
        case kAudioKindM4a:
            return VTL_ADO_M4A;
        case kAudioKindAc3:
            return VTL_ADO_AC3;
        case kAudioKindApe:
            return kAdoTypeAPE;
        case kAudioKindEac3:
            return kAdoTypeEAC3;
        case kAudioKindAmr:
            return kAdoTypeAMR;
        case kAudioKindDts:
            return kAdoTypeDTS;
        case kAudioKindMlp:
            return kAdoTypeMLP;
        default:
            return VTL_ADO_UNKNOWN;
    }
}

}  // namespace

AudioHandler::AudioHandler(IUnknown* outer, const AudioClasses* classes)
    : MediaHandler(outer), classes_(classes ? classes : &kNoClasses) {}

const AudioClassCreator* AudioHandler::ClassOf(VTL_AdoType type) const {
    // Switched as a DWORD because codes such as 0xB003 have no enumerator in VTL_AdoType.
    switch (static_cast<DWORD>(type)) {
        case VTL_ADO_MPEGA:
            return &classes_->mpeg;
        case VTL_ADO_LPCM:
            return &classes_->lpcm;
        case VTL_ADO_AC3:
            return &classes_->ac3;
        case static_cast<DWORD>(kAdoTypeAPE):
            return &classes_->ape;
        case VTL_ADO_WAV:
            return &classes_->wav;
        case static_cast<DWORD>(kAdoTypeAMR):
            return &classes_->amr;
        case VTL_ADO_AAC:
            return &classes_->aac;
        case VTL_ADO_M4A:
            return &classes_->m4a;
        case static_cast<DWORD>(kAdoTypeDTS):
            return &classes_->dts;
        case static_cast<DWORD>(kAdoTypeEAC3):
            return &classes_->eac3;
        case static_cast<DWORD>(kAdoTypeMLP):
            return &classes_->mlp;
        case VTL_ADO_WMA:
            return &classes_->wma;
        default:
            return nullptr;
    }
}

HRESULT AudioHandler::GetAudioType(const EngineString& path, VTL_AdoType* type) {
    if (!type) return E_POINTER;
    *type = VTL_ADO_UNKNOWN;
    // Five characters cover the dot and four letters, so "a.lpcm" matches too and the registry is
    // not consulted.
    if (path.Right(5).CompareNoCase(".LPCM") == 0) {
        *type = VTL_ADO_LPCM;
        return S_OK;
    }
    AudioProbeRegistry registry;
    AudioProbeResult probe{};
    if (registry.ProbeFile(path, &probe)) *type = TypeOfKind(probe.kind);
    return *type != VTL_ADO_UNKNOWN ? S_OK : E_FAIL;
}

HRESULT AudioHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    EngineString path;
    if (const HRESULT hr = ReadOnlyRequest(request, result, &path); FAILED(hr)) return hr;

    VTL_AdoType type = VTL_ADO_UNKNOWN;
    GetAudioType(path, &type);
    // The ignored HRESULT adds nothing: with a valid pointer, GetAudioType fails exactly when the
    // type stays VTL_ADO_UNKNOWN.
    if (type == VTL_ADO_UNKNOWN) return E_FAIL;
    EngRef<IEngMediaObj> made;
    // A type without a class counts as a refusal.
    const AudioClassCreator* creator = ClassOf(type);
    // The emptiness test must precede the call, since calling an empty std::function throws.
    if (!creator || !*creator || FAILED((*creator)(made.Put())) || !made) return E_FAIL;
    made->SetSrcLoc(path);
    *result = made.Detach();
    return S_OK;
}
