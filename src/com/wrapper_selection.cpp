/*
 * Maps engine ids to the factories that build the matching public wrappers. The table pairs each
 * id with a class name for text use and an instance of one creation template, so adding a format
 * means adding a row and raising the row count. Order matters, because a result may answer several
 * ids and the first match decides.
 */
#include "com/wrapper_selection.h"

#include "com/audio_wrappers.h"
#include "com/image_wrappers.h"
#include "com/video_wrappers.h"
#include "com/vtl_acd_obj.h"
#include "engine/eng_ids.h"

namespace {

// T must derive from VTLMediaObj, since the new object is handed out through that base. No
// reference is taken here: the caller has to add the first one.
template <class T>
HRESULT Create(VTLMediaObj** out) {
    *out = nullptr;
    ComObject<T>* p = nullptr;
    const HRESULT hr = ComObject<T>::CreateInstance(&p);
    // Whatever the creation error was, callers see the single code that WrapperRow promises, and
    // *out is already null.
    if (FAILED(hr)) return E_OUTOFMEMORY;
    *out = p;
    return S_OK;
}

}  // namespace

// The MPEG file result answers the MPEG audio, AC-3, AAC and LPCM ids too,
// and the WMV result the WMA id: their rows come first.
const WrapperRow kWrapperRows[kWrapperRowCount] = {
    {&IID_IEngACDObj, "VTLACDObj", Create<VTLACDObj>},
    {&IID_IEngMPEGVdo, "VTLMPEGSystemObj", Create<VTLMPEGSystemObj>},
    {&IID_IEngMPEGAdo, "VTLMPEGAdoObj", Create<VTLMPEGAdoObj>},
    {&IID_IEngWMV, "VTLWMVObj", Create<VTLWMVObj>},
    {&IID_IEngWMA, "VTLWMAObj", Create<VTLWMAObj>},
    {&IID_IEngVC1, "VTLVC1Obj", Create<VTLVC1Obj>},
    {&IID_IEngRM, "VTLRMObj", Create<VTLRMObj>},
    {&IID_IEngAVI, "VTLAVIObj", Create<VTLAVIObj>},
    {&IID_IEngJPEG, "VTLJPEGObj", Create<VTLJPEGObj>},
    {&IID_IEngPNG, "VTLPNGObj", Create<VTLPNGObj>},
    {&IID_IEngBMP, "VTLBMPObj", Create<VTLBMPObj>},
    {&IID_IEngGIF, "VTLGIFObj", Create<VTLGIFObj>},
    {&IID_IEngTIF, "VTLTIFObj", Create<VTLTIFObj>},
    {&IID_IEngAAC, "VTLAACObj", Create<VTLAACObj>},
    {&IID_IEngMPEG4, "VTLMPEG4Obj", Create<VTLMPEG4Obj>},
    {&IID_IEngMOV, "VTLMOVObj", Create<VTLMOVObj>},
    {&IID_IEngM4A, "VTLM4AObj", Create<VTLM4AObj>},
    {&IID_IEngH264, "VTLH264Obj", Create<VTLH264Obj>},
    {&IID_IEngPCX, "VTLPCXObj", Create<VTLPCXObj>},
    {&IID_IEngTGA, "VTLTGAObj", Create<VTLTGAObj>},
    {&IID_IEngAC3, "VTLAC3Obj", Create<VTLAC3Obj>},
    {&IID_IEngWAV, "VTLWAVObj", Create<VTLWAVObj>},
};
