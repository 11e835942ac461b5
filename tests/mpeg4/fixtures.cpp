/*
 * Loads test streams whole and inflates their reference pictures in 64 KB pieces, throwing when a
 * reference cannot be opened.
 */
#include "mpeg4/fixtures.h"

#include <zlib.h>

#include <stdexcept>

#include "support/test_support.h"

namespace mpeg4test {

std::vector<std::uint8_t> Fixture(const std::string& name) {
    return testsupport::ReadFile(testsupport::DataDir() / "mpeg4" / name);
}

std::vector<std::uint8_t> Reference(const std::string& stream_name) {
    // The extension is optional: "p176.m4v" and "p176" both lead to p176.yuv.gz, since a name
    // without a dot is kept whole.
    std::string base = stream_name.substr(0, stream_name.rfind('.'));
    std::string path = (testsupport::DataDir() / "mpeg4" / (base + ".yuv.gz")).string();
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("missing " + path);
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

}  // namespace mpeg4test
