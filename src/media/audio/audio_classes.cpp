/*
 * Supplies a table with one creation function per audio format.
 */
#include "media/audio_classes.h"

#include "media/audio/audio_file_objs.h"
#include "media/audio/lpcm_obj.h"

namespace {

// Fixes T at compile time, giving every class a plain function of the same signature for the table
// to hold.
template <class T>
HRESULT CreateAudioClass(IEngMediaObj** object) {
    return CreateEngObject<T>(object);
}

}  // namespace

const AudioClasses& AudioResultClasses() {
    // Built on the first call and shared afterwards; C++ runs this initialisation once even when
    // threads arrive together.
    static const AudioClasses classes = [] {
        AudioClasses c;
        c.mpeg = CreateAudioClass<MPEGAdoFileObj>;
        c.ac3 = CreateAudioClass<AC3FileObj>;
        c.ape = CreateAudioClass<APEFileObj>;
        c.m4a = CreateAudioClass<M4AFileObj>;
        c.amr = CreateAudioClass<AMRFileObj>;
        c.wma = CreateAudioClass<WMAFileObj>;
        c.lpcm = CreateAudioClass<LPCMFileObj>;
        c.wav = CreateAudioClass<WAVFileObj>;
        c.dts = CreateAudioClass<DTSFileObj>;
        c.eac3 = CreateAudioClass<EC3FileObj>;
        c.mlp = CreateAudioClass<MLPFileObj>;
        c.aac = CreateAudioClass<AACFileObj>;
        return c;
    }();
    return classes;
}
