/*
 * Parses an in-memory AVI file by recursive descent. ReadAviVideo checks the outer header and
 * starts Reader::Walk, which descends into nested lists and gathers format, frames and key flags
 * into one shared AviVideo. Chunk order matters, because a stream header decides whether the
 * format chunk after it is used.
 */
#include "wmv/support/avi_frames.h"

#include <cstring>

namespace wmvtest {

namespace {

std::uint32_t Le32(const testsupport::Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool Tag(const testsupport::Bytes& b, std::size_t at, const char* tag) { return std::memcmp(&b[at], tag, 4) == 0; }

struct Reader {
    const testsupport::Bytes& b;
    AviVideo v;
    bool have_format = false;
    bool in_video = false;

    // Walks the chunks of [begin, end).
    bool Walk(std::size_t begin, std::size_t end) {
        std::size_t at = begin;
        while (at + 8 <= end) {
            const std::uint32_t size = Le32(b, at + 4);
            // Subtracting from end cannot wrap, as the loop condition guarantees at + 8 <= end.
            // One oversized chunk fails the whole walk, through every level of recursion.
            if (size > end - at - 8) return false;
            const std::size_t body = at + 8;
            if (Tag(b, at, "LIST") || Tag(b, at, "RIFF")) {
                // The body starts with a four-byte list type, so child chunks begin at body + 4.
                if (size < 4 || !Walk(body + 4, body + size)) return false;
            } else if (Tag(b, at, "strh") && size >= 8) {
                in_video = Tag(b, body, "vids");
            } else if (Tag(b, at, "strf") && in_video && !have_format && size >= 40) {
                v.width = static_cast<int>(Le32(b, body + 4));
                v.height = static_cast<int>(Le32(b, body + 8));
                v.fourcc = Le32(b, body + 16);
                v.private_data.assign(b.begin() + static_cast<std::ptrdiff_t>(body + 40),
                                      b.begin() + static_cast<std::ptrdiff_t>(body + size));
                have_format = true;
            } else if (b[at] == '0' && b[at + 1] == '0' && b[at + 2] == 'd' && (b[at + 3] == 'c' || b[at + 3] == 'b')) {
                v.frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(body),
                                      b.begin() + static_cast<std::ptrdiff_t>(body + size));
            } else if (Tag(b, at, "idx1")) {
                // Index entries are 16 bytes, with flags at offset 4, where 0x10 marks a key
                // frame.
                for (std::size_t e = body; e + 16 <= body + size; e += 16)
                    if (b[e] == '0' && b[e + 1] == '0' && b[e + 2] == 'd') v.keys.push_back((Le32(b, e + 4) & 0x10) != 0);
            }
            // Chunks are padded to even length: a 5-byte body at 108 puts the next chunk at 114.
            at = body + size + (size & 1);
        }
        return true;
    }
};

}  // namespace

std::optional<AviVideo> ReadAviVideo(const testsupport::Bytes& file) {
    if (file.size() < 12 || !Tag(file, 0, "RIFF") || !Tag(file, 8, "AVI ")) return std::nullopt;
    Reader r{file, {}};
    const std::size_t end = 8 + static_cast<std::size_t>(Le32(file, 4));
    // Clamping to the file size keeps Walk inside the buffer when the RIFF size overstates it.
    if (!r.Walk(12, end < file.size() ? end : file.size()) || !r.have_format) return std::nullopt;
    // Flags pair with frames by position, so on a count mismatch all become false.
    if (r.v.keys.size() != r.v.frames.size()) r.v.keys.assign(r.v.frames.size(), false);
    return r.v;
}

}  // namespace wmvtest
