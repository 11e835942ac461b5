/*
 * Supplies the table of creation functions, one for each image result class, all made from the
 * same template. The table is built on the first call and the same object is returned from then
 * on; the language runs a local static's initialiser only once.
 */
#include "media/image_classes.h"

#include "media/image/bmp_obj.h"
#include "media/image/gif_obj.h"
#include "media/image/jpeg_obj.h"
#include "media/image/pcx_obj.h"
#include "media/image/png_obj.h"
#include "media/image/tga_obj.h"
#include "media/image/tiff_obj.h"

namespace {

template <class T>
HRESULT CreateImageClass(IEngMediaObj** object) {
    return CreateEngObject<T>(object);
}

}  // namespace

const ImageClasses& ImageResultClasses() {
    static const ImageClasses classes = [] {
        ImageClasses c;
        c.bmp = CreateImageClass<BMPFileObj>;
        c.jpeg = CreateImageClass<JPEGFileObj>;
        c.pcx = CreateImageClass<PCXFileObj>;
        c.png = CreateImageClass<PNGFileObj>;
        c.gif = CreateImageClass<GIFFileObj>;
        c.tga = CreateImageClass<TGAFileObj>;
        c.tif = CreateImageClass<TIFFileObj>;
        return c;
    }();
    return classes;
}
