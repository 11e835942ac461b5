// Decoded audio: the WMA decoder's creation, decode steps and PCM.
#include "asf/asf_data_common.h"

bool asf_create_wma(AsfReader*, AsfAudioStream*) { return false; }

AsfStatus asf_decode_audio_step(AsfReader*, AsfAudioStream*, std::uint32_t* info, bool) {
    *info = 0;
    return ASF_OK;
}

AsfStatus asf_get_pcm(AsfReader*, AsfAudioStream*, std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint32_t* count) {
    *count = 0;
    return ASF_OK;
}

std::int32_t asf_supply_audio_data(const std::uint8_t** data, std::uint32_t* length, AsfReader* reader) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (!data || !length || !reader) return static_cast<std::int32_t>(0x80070057u);
    return 3;
}

void asf_reset_wma(AsfAudioStream*) {}
