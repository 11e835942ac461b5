// Whole-process thumbnail through the image reader: decodes FILE into a
// picture fitted in WxH and writes it as a binary PPM (or nothing when no
// output is named). Used by bench_image.sh beside ImageMagick.
#include <cstdio>
#include <cstdlib>

#include "image/image_file.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE WxH [OUT.ppm]\n", argv[0]);
        return 2;
    }
    int w = 0, h = 0;
    if (std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "bad size %s\n", argv[2]);
        return 2;
    }
    ImageReader reader;
    reader.Open(argv[1]);
    ImageDecodeRequest req;
    req.width = w;
    req.height = h;
    req.bitCount = 24;
    req.keepAspect = 1;
    if (reader.CreateImage(&req) != S_OK) {
        std::fprintf(stderr, "no picture from %s\n", argv[1]);
        return 1;
    }
    ImageBuffer* pic = req.image;
    if (argc > 3) {
        std::FILE* out = std::fopen(argv[3], "wb");
        if (!out) return 1;
        std::fprintf(out, "P6\n%d %d\n255\n", pic->width, pic->height);
        std::uint8_t* bits = nullptr;
        pic->Lock(&bits);
        for (int y = 0; y < pic->height; ++y)
            for (int x = 0; x < pic->width; ++x) {
                const std::uint8_t* p = bits + y * pic->pitch + 3 * x;
                const unsigned char rgb[3] = {p[2], p[1], p[0]};
                std::fwrite(rgb, 1, 3, out);
            }
        pic->Unlock();
        std::fclose(out);
    }
    pic->AsInterface()->Release();
    return 0;
}
