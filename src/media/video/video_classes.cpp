/*
 * Builds a table of factory functions, one per video class, so that a caller holding the table can
 * create an object without naming its C++ type.
 */
#include "media/video_classes.h"

#include "media/video/avi_obj.h"
#include "media/video/h264_obj.h"
#include "media/video/mov_obj.h"
#include "media/video/mp4_obj.h"
#include "media/video/mpeg_obj.h"
#include "media/video/rm_obj.h"
#include "media/video/vc1_obj.h"
#include "media/video/wmv_obj.h"

namespace {

template <class T>
HRESULT CreateVideoClass(IEngMediaObj** object) {
    return CreateEngObject<T>(object);
}

}  // namespace

const VideoClasses& VideoResultClasses() {
    // The lambda runs on the first call; later calls return a reference to the same const table.
    static const VideoClasses classes = [] {
        VideoClasses c;
        c.avi = CreateVideoClass<AVIFileObj>;
        c.vc1 = CreateVideoClass<VC1FileObj>;
        c.rm = CreateVideoClass<RMFileObj>;
        c.mov = CreateVideoClass<MOVFileObj>;
        c.mpeg = CreateVideoClass<MPEGFileObj>;
        c.h264 = CreateVideoClass<H264FileObj>;
        c.wmv = CreateVideoClass<WMVFileObj>;
        c.mp4 = CreateVideoClass<MP4FileObj>;
        return c;
    }();
    return classes;
}
