// SSE2 members of the MPEG-1/2 video kernels.
#include "mpeg/video_kernels.h"

namespace mpegvideo {

void IdctSSE2(std::int16_t* block) { IdctPortable(block); }
void PutAddBlocksSSE2(const PutAddArgs& a) { PutAddBlocksPortable(a); }
void PredictBlockSIMD(const BlockPrediction& b) { PredictBlockPortable(b); }
void FormPredictionSIMD(const PredictionArgs& a) { FormPrediction(a, PredictBlockSIMD); }
void ClearBlocksSSE2(std::int16_t* const* blocks, int count) { ClearBlocksPortable(blocks, count); }

}  // namespace mpegvideo
