/*
 * Builds MP4 files in memory, has the parser read them, and checks its answers and its XML dump.
 * The byte builders nest outwards: descriptors and tables go into boxes, boxes into tracks, and
 * tracks into the files of HandMadeFiles. TextWriter receives the parser's printing and escapes
 * the values in it, and CheckXml then tests the collected text. Walker lists the boxes of a file
 * from the raw bytes, without the parser's classes, which gives a second opinion on the tree.
 * Exercise runs a parsed file through queries, track reads and a dump.
 */
#include "mp4_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "mp4/fragment_boxes.h"
#include "mp4/mp4_track.h"
#include "support/test_support.h"

namespace mp4test {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Text writer

namespace {

// A newline passes unchanged, and other bytes outside printable ASCII become a visible code: 0x09
// turns into the four characters \x09. The loop variable is unsigned so that a byte such as 0xC4
// compares as 196 and not as a negative number.
void AppendEscaped(std::string& out, const std::string& text) {
    for (unsigned char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
                    out += static_cast<char>(c);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                }
        }
    }
}

// One argument of a conversion, however the caller hands it over.
struct Arg {
    // An integer argument is stored in both s and u, so Format can pick the signed or the unsigned
    // view by conversion letter.
    std::int64_t s = 0;
    std::uint64_t u = 0;
    const char* str = nullptr;
};

// printf-style formatting where only the converted values are escaped;
// `next(conversion, long long?)` yields the argument of each conversion.
template <class Next>
void Format(std::string& out, const char* format, Next next) {
    // The format's own text is copied as it stands because it carries the markup; escaping it
    // would destroy the tags. Only what a conversion produces can hold bytes that need escaping.
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        std::string spec = "%";
        ++p;
        while (*p && std::strchr("-+ #0123456789", *p)) spec += *p++;
        // Length modifiers are dropped from the spec and only the number of l's is passed on, for
        // fetching the argument. The value is 64 bits wide by then, so the spec is rebuilt with
        // ll: "%08x" becomes "%08llx". An h needs no count, since short arguments arrive as int.
        int longs = 0;
        while (*p == 'l' || *p == 'h') {
            if (*p == 'l') ++longs;
            ++p;
        }
        // A format that ends inside a conversion is treated as 'd', which keeps p on the
        // terminating zero.
        const char conv = *p ? *p++ : 'd';
        // This must run exactly once per conversion and in format order, because the callback of
        // VPrintf takes the next variadic argument on each call.
        const Arg a = next(conv, longs);
        char buf[64];
        switch (conv) {
            case 'd':
            case 'i':
                std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(a.s));
                out += buf;
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), static_cast<unsigned long long>(a.u));
                out += buf;
                break;
            case 'c': AppendEscaped(out, std::string(1, static_cast<char>(a.u))); break;
            case 's': AppendEscaped(out, a.str ? a.str : "(null)"); break;
            default: ADD_FAILURE() << "unknown conversion in " << format;
        }
    }
}

}  // namespace

void TextWriter::VPrintf(const char* format, std::va_list args) {
    std::va_list ap;
    // Format consumes a copy, so the caller's args stay where they were. The callback holds the
    // copy by reference, so each conversion continues where the last one stopped.
    va_copy(ap, args);
    Format(out, format, [&ap](char conv, int longs) {
        Arg a;
        if (conv == 's') {
            a.str = va_arg(ap, const char*);
        } else if (conv == 'd' || conv == 'i') {
            // The type given to va_arg has to match the one passed, hence the choice by the number
            // of l's. A plain int is widened with its sign, while the branch below reads 32
            // unsigned bits, so -1 prints as ffffffff under %x and not as sixteen f's.
            a.s = longs >= 2 ? va_arg(ap, long long) : longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
            a.u = static_cast<std::uint64_t>(a.s);
        } else {
            a.u = longs >= 2 ? va_arg(ap, unsigned long long)
                             : longs == 1 ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
            a.s = static_cast<std::int64_t>(a.u);
        }
        return a;
    });
    va_end(ap);
}

void TextWriter::Value(const char* format, std::int64_t asSigned, std::uint64_t asUnsigned) {
    // Without a format the value is printed in decimal with a space after it, so consecutive
    // values form a list: 149 and 196 give "149 196 ".
    if (!format) {
        out += std::to_string(asSigned) + " ";
        return;
    }
    int used = 0;
    Format(out, format, [&](char, int) {
        // There is one value to hand out. A second conversion would print it again, so the test is
        // failed instead.
        if (used++) ADD_FAILURE() << "a value format with two conversions: " << format;
        Arg a;
        a.s = asSigned;
        a.u = asUnsigned;
        return a;
    });
}

void TextWriter::WriteU64(const char* format, std::uint64_t value) {
    Value(format, static_cast<std::int64_t>(value), value);
}

void TextWriter::WriteString(const char* format, const char* value) {
    // A missing format means a plain "%s", which still goes through Format, so the string is
    // escaped; a null value prints as "(null)".
    Format(out, format ? format : "%s", [value](char, int) {
        Arg a;
        a.str = value;
        return a;
    });
}

void TextWriter::WriteBytes(const std::uint8_t* bytes, int count) {
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    // The text written so far decides what the bytes are: straight after "<" or "</" they are an
    // element name, elsewhere they are content. A '<' that came from a string value cannot be
    // mistaken for a tag, since it was stored as "&lt;".
    const bool name = !out.empty() && (out.back() == '<' || (out.size() >= 2 && out.compare(out.size() - 2, 2, "</") == 0));
    if (name)
        out += ElementName(text);
    else
        AppendEscaped(out, text);
}

std::string ElementName(const std::string& fourChars) {
    std::string name;
    for (unsigned char c : fourChars) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        // Each input character gives one output character, so the length is kept. A digit is
        // replaced only in first place, where XML does not allow it: "url " becomes "url_", "3gp4"
        // becomes "_gp4", and "s263" stays.
        name += (letter || (digit && !name.empty())) ? static_cast<char>(c) : '_';
    }
    return name;
}

std::string ElementName(std::uint32_t type) {
    // The bytes go highest first, the order they have in a file. The explicit length of 4 below
    // keeps zero bytes in the string, and each of them then becomes '_'.
    const char b[4] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                       static_cast<char>(type)};
    return ElementName(std::string(b, 4));
}

std::string Dump(mp4::MP4File& file) {
    TextWriter w;
    mp4::PrintTree(file.root, w);
    return w.out;
}

// ---------------------------------------------------------------------------
// XML checker

namespace {

// These three cover the ASCII part of XML names and white space. '_' may start a name, which
// ElementName relies on when it replaces a first character.
bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool Space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Text between tags: entities only, and nothing outside the root but space.
std::string CheckText(const std::string& text, bool insideRoot) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // White space is the only text allowed before or after the root. The message quotes at
        // most 40 characters.
        if (!insideRoot && !Space(c)) return "text outside the root: " + text.substr(0, 40);
        if (c == '&') {
            const std::size_t semi = text.find(';', i);
            if (semi == std::string::npos) return "bare '&'";
            const std::string entity = text.substr(i + 1, semi - i - 1);
            static const std::set<std::string> known = {"lt", "gt", "amp", "quot", "apos"};
            // A numeric reference is accepted by its '#' alone; its digits are not examined.
            if (!known.count(entity) && (entity.empty() || entity[0] != '#')) return "unknown entity &" + entity;
            i = semi;
        }
    }
    return "";
}

}  // namespace

// Returns an empty string for well-formed text, or a description of the first fault. `open` is the
// stack of elements not yet closed, so its size is the depth of the next one, 0 for the root.
// Elements are added in document order, and after a fault the list holds those completed before
// it; the pointer may be null.
std::string CheckXml(const std::string& xml, std::vector<Element>* elements) {
    std::vector<std::string> open;
    bool rootSeen = false;
    std::size_t i = 0;
    const std::size_t n = xml.size();
    // Moves i past a name and stores it. If no name starts at i, it returns false and leaves i
    // alone.
    auto name = [&](std::string* out) {
        if (i >= n || !NameStart(xml[i])) return false;
        const std::size_t start = i;
        while (i < n && NameChar(xml[i])) ++i;
        *out = xml.substr(start, i - start);
        return true;
    };
    while (i < n) {
        if (xml[i] != '<') {
            const std::size_t next = xml.find('<', i);
            const std::string text = xml.substr(i, next == std::string::npos ? std::string::npos : next - i);
            const std::string fault = CheckText(text, !open.empty());
            if (!fault.empty()) return fault + " at " + std::to_string(i);
            i = next == std::string::npos ? n : next;
            continue;
        }
        ++i;
        if (i < n && xml[i] == '/') {
            ++i;
            std::string closing;
            if (!name(&closing)) return "bad closing tag at " + std::to_string(i);
            while (i < n && Space(xml[i])) ++i;
            if (i >= n || xml[i] != '>') return "unterminated closing tag at " + std::to_string(i);
            ++i;
            // A closing tag has to match the innermost open element, so "<a><b></a>" fails at
            // "</a>".
            if (open.empty() || open.back() != closing)
                return "</" + closing + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
            open.pop_back();
            continue;
        }
        Element e;
        // Declarations, comments and CDATA sections also end up here as faults, since '?' and '!'
        // cannot start a name.
        if (!name(&e.name)) return "bad tag name at " + std::to_string(i);
        if (open.empty() && rootSeen) return "a second root <" + e.name + ">";
        e.depth = static_cast<int>(open.size());
        bool empty = false;
        for (;;) {
            // An attribute needs white space before it, so a="1"b="2" is a fault, while a '>' or
            // "/>" may follow a value directly.
            const bool spaced = i < n && Space(xml[i]);
            while (i < n && Space(xml[i])) ++i;
            if (i >= n) return "unterminated tag <" + e.name + ">";
            if (xml[i] == '>') {
                ++i;
                break;
            }
            if (xml[i] == '/' && i + 1 < n && xml[i + 1] == '>') {
                i += 2;
                empty = true;
                break;
            }
            std::string attr;
            if (!spaced || !name(&attr)) return "bad attribute in <" + e.name + "> at " + std::to_string(i);
            if (i >= n || xml[i] != '=' || i + 1 >= n || xml[i + 1] != '"')
                return "attribute " + attr + " of <" + e.name + "> without a quoted value";
            i += 2;
            const std::size_t close = xml.find('"', i);
            if (close == std::string::npos) return "unterminated attribute value";
            const std::string value = xml.substr(i, close - i);
            if (value.find('<') != std::string::npos) return "'<' in an attribute value";
            if (e.attrs.count(attr)) return "attribute " + attr + " twice in <" + e.name + ">";
            e.attrs[attr] = value;
            i = close + 1;
        }
        // This is set only after the whole tag has been read. A root that closes itself counts as
        // well, so nothing but white space may follow it.
        rootSeen = true;
        if (elements) elements->push_back(e);
        // An element closed by its own "/>" never goes on the stack; otherwise the next closing
        // tag would be compared with it and not with its parent.
        if (!empty) open.push_back(e.name);
    }
    if (!open.empty()) return "<" + open.back() + "> not closed";
    if (!rootSeen) return "no root";
    return "";
}

// ---------------------------------------------------------------------------
// The tests' own box walk

namespace {

std::uint32_t Be32(const Bytes& b, std::int64_t at) {
    // Reading outside the file gives 0. The callers that need a size of at least 8 take this as
    // the end of the walk, so they need no bounds check of their own.
    if (at < 0 || at + 4 > static_cast<std::int64_t>(b.size())) return 0;
    const auto* p = b.data() + at;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::string TypeAt(const Bytes& b, std::int64_t at) {
    if (at < 0 || at + 4 > static_cast<std::int64_t>(b.size())) return "ivld";
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

struct Walker {
    // A reference, so the bytes must outlive the walker. Boxes are added to `out` before their
    // children, which gives file order with parents first.
    const Bytes& b;
    std::vector<WalkedBox> out;

    void Emit(const std::string& type, std::int64_t at, std::int64_t size) { out.push_back({type, at, size}); }

    // A single child at a fixed place after an entry's fields.
    void FixedChild(std::int64_t at, const std::string& wanted, bool needsHeaderSize) {
        // The size is taken as signed, so 2^31 and above become negative and fail the test for 8.
        // Without needsHeaderSize, a matching type is enough and the box is listed whatever its
        // size.
        const std::int64_t size = static_cast<std::int32_t>(Be32(b, at));
        if (TypeAt(b, at + 4) != wanted || (needsHeaderSize && size < 8)) return;
        Emit(wanted, at, size);
        // In a d263 the bitr follows 8 header bytes and 7 bytes of fields, at 15, as D263 builds
        // it.
        if (wanted == "d263" && size >= 8) FixedChild(at + 15, "bitr", true);
    }

    // As many entries as the count says and the smallest entries could fill.
    void Entries(std::int64_t first, std::int64_t count, std::int64_t end) {
        // An entry takes at least 8 bytes, so the bytes left limit the loop however large the
        // count is. With a count of 0x7FFFFFFF over one url of 12 bytes, 12 / 8 = 1 entry is
        // tried.
        const std::int64_t most = (std::min<std::int64_t>(end, static_cast<std::int64_t>(b.size())) - first) / 8;
        std::int64_t pos = first;
        for (std::int64_t i = 0; i < count && i < most; ++i) {
            const std::int64_t size = static_cast<std::int32_t>(Be32(b, pos));
            if (size < 8) return;
            const std::string type = TypeAt(b, pos + 4);
            Emit(type, pos, size);
            // The positions count from the start of the entry, header included. Mp4v and S263
            // write 78 bytes of fields and Mp4a and Samr 28, so the children start at 8 + 78 = 86
            // and 8 + 28 = 36.
            if (type == "mp4v") FixedChild(pos + 86, "esds", true);
            if (type == "mp4a") FixedChild(pos + 36, "esds", false);
            if (type == "samr") FixedChild(pos + 36, "damr", false);
            if (type == "s263") FixedChild(pos + 86, "d263", false);
            if (type == "tx3g") FixedChild(pos + 46, "ftab", false);
            pos += size;
        }
    }

    void Children(const std::string& parent, std::int64_t start, std::int64_t end) {
        // Each row names the child types to descend into. at() throws for a parent without a row,
        // so a type added to a set, or passed in by Top, needs a row of its own even if that row
        // is empty.
        static const std::map<std::string, std::set<std::string>> kContainers = {
            {"moov", {"trak", "udta", "mvex"}}, {"trak", {"mdia", "udta"}}, {"mdia", {"minf"}},
            {"minf", {"dinf", "stbl"}},         {"moof", {"traf"}},         {"udta", {}},
            {"mvex", {}},                       {"traf", {}},               {"dinf", {}},
            {"stbl", {}}};
        const auto& containers = kContainers.at(parent);
        // Four bytes left are enough to read a size. A child may claim to run past the file: Be32
        // then gives 0 for the next size and the walk ends.
        for (std::int64_t pos = start; pos + 3 < end;) {
            const std::int64_t size = static_cast<std::int32_t>(Be32(b, pos));
            if (size < 8) return;
            const std::string type = TypeAt(b, pos + 4);
            // Of the children of a moof only mfhd and traf are listed; others are stepped over by
            // their size.
            if (parent != "moof" || type == "mfhd" || type == "traf") Emit(type, pos, size);
            if (containers.count(type)) Children(type, pos + 8, pos + size);
            // After the 8 header bytes and 4 of version and flags, the count is at 12 and the
            // first entry at 16. The stsd in the next line has the same layout.
            if (parent == "dinf" && type == "dref") Entries(pos + 16, static_cast<std::int32_t>(Be32(b, pos + 12)), pos + size);
            if (parent == "stbl" && type == "stsd") Entries(pos + 16, static_cast<std::int32_t>(Be32(b, pos + 12)), pos + size);
            pos += size;
        }
    }

    void Top() {
        bool guard = false;
        const auto fileSize = static_cast<std::int64_t>(b.size());
        // The comparison is strict, so a last box that is exactly 8 bytes long is not listed. A
        // file consisting of one empty free box therefore has no boxes at all.
        for (std::int64_t pos = 0; pos + 8 < fileSize;) {
            const std::int64_t size = static_cast<std::int32_t>(Be32(b, pos));
            if (size < 8) return;
            const std::string type = TypeAt(b, pos + 4);
            if (type == "uuid" && TypeAt(b, pos + 8) == "cpgd") guard = true;
            // Unless a cpgd box came first, the first moov is preceded by a uuid entry at offset 0
            // with size 10, which has no bytes in the file. The flag is then set, so this happens
            // at most once per file.
            if (type == "moov" && !guard) {
                Emit("uuid", 0, 10);
                guard = true;
            }
            Emit(type, pos, size);
            if (type == "moov" || type == "moof" || type == "udta") Children(type, pos + 8, pos + size);
            pos += size;
        }
    }
};

// Descriptor header at `at`: tag, length, payload position.
bool DescriptorAt(const Bytes& b, std::int64_t at, std::uint8_t* tag, std::int64_t* length, std::int64_t* payload) {
    // The length is stored 7 bits to a byte, for at most four bytes, with the top bit set on all
    // but the last. 0x81 0x48 gives 1 * 128 + 72 = 200, and 0x80 0x80 0x80 0x05 gives 5.
    if (at >= static_cast<std::int64_t>(b.size())) return false;
    *tag = b[static_cast<std::size_t>(at)];
    *length = 0;
    std::int64_t p = at + 1;
    for (int i = 0; i < 4 && p < static_cast<std::int64_t>(b.size()); ++i) {
        const std::uint8_t c = b[static_cast<std::size_t>(p++)];
        *length = (*length << 7) | (c & 0x7F);
        if (!(c & 0x80)) break;
    }
    *payload = p;
    return true;
}

}  // namespace

std::vector<WalkedBox> WalkBoxes(const Bytes& file) {
    Walker w{file, {}};
    w.Top();
    return w.out;
}

Bytes FindDecoderSpecificInfo(const Bytes& file, const std::string& handler) {
    const std::vector<WalkedBox> boxes = WalkBoxes(file);
    // The box list is flat, so the track is followed by state: a trak clears the flag and an hdlr
    // of the wanted type sets it. This works only when the hdlr comes before the esds of its
    // track.
    bool inTrack = false;
    for (const WalkedBox& box : boxes) {
        if (box.type == "trak") inTrack = false;
        // The handler type follows 8 header bytes, 4 of version and flags and a 4-byte field,
        // hence 16.
        if (box.type == "hdlr" && TypeAt(file, box.offset + 16) == handler) inTrack = true;
        if (box.type != "esds" || !inTrack) continue;
        std::uint8_t tag;
        std::int64_t length, payload;
        if (!DescriptorAt(file, box.offset + 12, &tag, &length, &payload) || tag != 3) return {};
        // The payload of the ES descriptor starts with a 2-byte ID and a flag byte. Three of the
        // flags each announce an optional field that must be skipped to reach the next descriptor:
        // 2 bytes, a string with its length in front, and 2 bytes.
        std::int64_t p = payload + 2;
        const std::uint8_t flags = file[static_cast<std::size_t>(p++)];
        if (flags & 0x80) p += 2;
        if (flags & 0x40) p += 1 + file[static_cast<std::size_t>(p)];
        if (flags & 0x20) p += 2;
        if (!DescriptorAt(file, p, &tag, &length, &payload) || tag != 4) return {};
        // The decoder configuration has 13 bytes of fixed fields (1 + 1 + 3 + 4 + 4) before its
        // nested descriptor. When Esds was given no info, tag 6 is found here instead of 5 and the
        // result is empty.
        if (!DescriptorAt(file, payload + 13, &tag, &length, &payload) || tag != 5) return {};
        return Bytes(file.begin() + payload, file.begin() + payload + length);
    }
    return {};
}

// ---------------------------------------------------------------------------
// Builders

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The size field counts its own 4 bytes and the type, so an empty box has size 8 and one with 4
// bytes of payload has 12.
Bytes Box(const std::string& type, const Bytes& payload) {
    return Builder().be32(static_cast<std::uint32_t>(payload.size() + 8)).str(type).bytes(payload).build();
}

Bytes Box(const std::string& type, std::initializer_list<Bytes> parts) { return Box(type, Cat(parts)); }

Bytes FullBox(const std::string& type, std::uint8_t version, std::uint32_t flags, const Bytes& payload) {
    return Box(type, Builder().u8(version).be24(flags).bytes(payload).build());
}

// A payload over 127 bytes, or longLength, gets the four-byte form of the length, padded with
// leading 0x80 bytes: 200 is written as 0x80 0x80 0x81 0x48. Four groups of 7 bits hold lengths
// below 2^28.
Bytes Descriptor(std::uint8_t tag, const Bytes& payload, bool longLength) {
    Builder b;
    b.u8(tag);
    const auto n = static_cast<std::uint32_t>(payload.size());
    if (longLength || n > 0x7F)
        b.u8(0x80 | ((n >> 21) & 0x7F)).u8(0x80 | ((n >> 14) & 0x7F)).u8(0x80 | ((n >> 7) & 0x7F)).u8(n & 0x7F);
    else
        b.u8(n);
    return b.bytes(payload).build();
}

// The box is 16 bytes plus 4 for each compatible brand. Tests work out offsets from this, and each
// brand string has to be four characters long for it to hold.
Bytes Ftyp(const std::string& major, std::initializer_list<std::string> compatible) {
    Builder b;
    b.str(major).be32(0x200);
    for (const std::string& c : compatible) b.str(c);
    return Box("ftyp", b.build());
}

// The box is 108 bytes long, and the offset check for 129 children depends on it. The nine matrix
// values are the identity: 0x10000 is 1.0 in 16.16 and 0x40000000 is 1.0 in 2.30.
Bytes Mvhd(std::uint32_t timescale, std::uint32_t duration) {
    Builder b;
    b.be32(0).be32(0).be32(timescale).be32(duration).be32(0x10000).be16(0x100).be16(0).zeros(8);
    for (std::uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.be32(m);
    b.zeros(24).be32(2);
    return FullBox("mvhd", 0, 0, b.build());
}

Bytes Tkhd(std::uint32_t trackId) {
    Builder b;
    b.be32(0).be32(0).be32(trackId).be32(0).be32(0).zeros(8).be32(0).be16(0).be16(0);
    for (std::uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.be32(m);
    b.be32(0).be32(0);
    return FullBox("tkhd", 0, 3, b.build());
}

Bytes Mdhd(std::uint32_t timescale, std::uint32_t duration) {
    return FullBox("mdhd", 0, 0, Builder().be32(0).be32(0).be32(timescale).be32(duration).be16(0x55C4).be16(0).build());
}

Bytes Hdlr(const std::string& handler, const std::string& name) {
    return FullBox("hdlr", 0, 0, Builder().be32(0).str(handler).zeros(12).str(name).u8(0).build());
}

// The nesting is 3 { ID, flags, 4 { config, 5 { info } }, 6 }. Inner descriptors are built first,
// since each length depends on the finished payload. An empty info leaves tag 5 out altogether
// rather than writing one of length 0.
Bytes Esds(std::uint8_t objectType, const Bytes& decSpecificInfo, std::uint8_t streamType) {
    Builder config;
    // The stream type sits in the upper six bits and the lowest bit is set to 1, so type 5 gives 5
    // << 2 | 1 = 0x15.
    config.u8(objectType).u8(static_cast<std::uint8_t>(streamType << 2 | 1)).be24(0).be32(64000).be32(64000);
    if (!decSpecificInfo.empty()) config.bytes(Descriptor(5, decSpecificInfo));
    const Bytes es = Cat({Builder().be16(1).u8(0).build(), Descriptor(4, config.build()), Descriptor(6, {2})});
    return FullBox("esds", 0, 0, Descriptor(3, es));
}

Bytes Mp4v(std::uint16_t width, std::uint16_t height, const Bytes& esds) {
    Builder b;
    b.zeros(6).be16(1).be16(0).be16(0).zeros(12).be16(width).be16(height).be32(0x480000).be32(0x480000).be32(0);
    b.be16(1).zeros(32).be16(24).be16(0xFFFF).bytes(esds);
    return Box("mp4v", b.build());
}

Bytes Mp4a(std::uint16_t channels, std::uint16_t sampleSize, std::uint32_t rate, const Bytes& esds) {
    Builder b;
    // The rate is 16.16 fixed point with the whole hertz in the upper half, so it must stay below
    // 65536; 44100 << 16 still fits the unsigned field.
    b.zeros(6).be16(1).zeros(8).be16(channels).be16(sampleSize).be16(0).be16(0).be32(rate << 16).bytes(esds);
    return Box("mp4a", b.build());
}

Bytes Damr(std::uint16_t modeSet) {
    return Box("damr", Builder().str("FFMP").u8(0).be16(modeSet).u8(0).u8(1).build());
}

Bytes Samr(const Bytes& damr) {
    Builder b;
    b.zeros(6).be16(1).zeros(8).be16(1).be16(16).be16(0).be16(0).be32(8000u << 16).bytes(damr);
    return Box("samr", b.build());
}

Bytes Stsd(std::initializer_list<Bytes> entries) {
    Builder b;
    b.be32(static_cast<std::uint32_t>(entries.size()));
    for (const Bytes& e : entries) b.bytes(e);
    return FullBox("stsd", 0, 0, b.build());
}

Bytes Stts(const Tables& t) {
    Builder b;
    b.be32(static_cast<std::uint32_t>(t.stts.size()));
    for (auto [count, delta] : t.stts) b.be32(count).be32(delta);
    return FullBox("stts", 0, 0, b.build());
}

Bytes Stsc(const Tables& t) {
    Builder b;
    b.be32(static_cast<std::uint32_t>(t.stsc.size()));
    for (const auto& row : t.stsc) b.be32(row[0]).be32(row[1]).be32(row[2]);
    return FullBox("stsc", 0, 0, b.build());
}

Bytes Stsz(const Tables& t) {
    Builder b;
    b.be32(t.sampleSize);
    // A nonzero sampleSize applies to all samples, so only the count is written and t.sizes is
    // ignored. With 0, the count comes from t.sizes and t.sampleCount is ignored.
    if (t.sampleSize != 0) {
        b.be32(t.sampleCount);
    } else {
        b.be32(static_cast<std::uint32_t>(t.sizes.size()));
        for (std::uint32_t s : t.sizes) b.be32(s);
    }
    return FullBox("stsz", 0, 0, b.build());
}

Bytes Stco(const Tables& t) {
    Builder b;
    b.be32(static_cast<std::uint32_t>(t.chunkOffsets.size()));
    for (std::uint32_t o : t.chunkOffsets) b.be32(o);
    return FullBox("stco", 0, 0, b.build());
}

// The extra bytes go after the five usual tables. They must be whole boxes, such as the stss of
// tables.mp4, and an empty value adds nothing.
Bytes Stbl(const Bytes& stsd, const Tables& t, const Bytes& extra) {
    return Box("stbl", {stsd, Stts(t), Stsc(t), Stsz(t), Stco(t), extra});
}

Bytes Trak(const std::string& handler, const Bytes& stsd, const Tables& t, std::uint32_t timescale,
           std::uint32_t duration, const Bytes& extraStbl) {
    // The media header box depends on the handler; anything other than "vide" or "soun" gets an
    // nmhd. Tkhd(1) below gives each track the ID 1, so in a file with two tracks the handler is
    // what tells them apart.
    const Bytes header = handler == "vide"   ? FullBox("vmhd", 0, 1, Builder().zeros(8).build())
                         : handler == "soun" ? FullBox("smhd", 0, 0, Builder().zeros(4).build())
                                             : FullBox("nmhd", 0, 0, {});
    const Bytes dinf = Box("dinf", FullBox("dref", 0, 0, Cat({Builder().be32(1).build(), FullBox("url ", 0, 1, {})})));
    const Bytes minf = Box("minf", {header, dinf, Stbl(stsd, t, extraStbl)});
    return Box("trak", {Tkhd(1), Box("mdia", {Mdhd(timescale, duration), Hdlr(handler), minf})});
}

// The ftyp takes 20 bytes and the mdat header 8, so the media starts at offset 28; chunk offsets
// in moovPayload have to count from there.
Bytes FileWithMedia(const Bytes& media, const Bytes& moovPayload) {
    return Cat({Ftyp("isom", {"isom"}), Box("mdat", media), Box("moov", moovPayload)});
}

Bytes Bitr(std::uint32_t avg, std::uint32_t max) { return Box("bitr", Builder().be32(avg).be32(max).build()); }

Bytes D263(const Bytes& bitr, std::uint8_t level) {
    return Box("d263", Builder().str("FFMP").u8(0).u8(level).u8(0).bytes(bitr).build());
}

Bytes S263(std::uint16_t width, std::uint16_t height, const Bytes& d263) {
    Builder b;
    b.zeros(6).be16(1).be16(0).be16(0).zeros(12).be16(width).be16(height).be32(0x480000).be32(0x480000).be32(0);
    // The compressor name is a fixed field of 32 bytes with its length in front: 1 + 4 + 27. A
    // longer name needs fewer zeros, or the d263 moves away from byte 86.
    b.be16(1).u8(4).str("H263").zeros(27).be16(24).be16(0xFFFF).bytes(d263);
    return Box("s263", b.build());
}

Bytes Uuid(const std::string& name, const Bytes& fields, bool knownTail) {
    Builder b;
    b.str(name);
    // The four characters of the name and the 12 bytes chosen here form the 16-byte extended type
    // of the box. With the filler tail the name alone no longer identifies it, which gives the
    // case of an unrecognised uuid.
    if (knownTail)
        b.bytes({0xA8, 0x8C, 0x11, 0xD4, 0x81, 0x97, 0x00, 0x90, 0x27, 0x08, 0x77, 0x03});
    else
        b.fill(12, 0x11);
    return Box("uuid", b.u8(0).be24(0).bytes(fields).build());
}

Bytes QcelpConfig() {
    Builder b;
    // The chunk length must match what follows: 2 + 16 + 2 + 80 + 10 + 4 + 16 + 20 = 150 bytes.
    // The name is padded with zeros to its full 80 bytes for the same reason.
    b.str("QLCM").str("fmt ").le32(150).u8(1).u8(0);
    for (int i = 0; i < 16; ++i) b.u8(0x40 + i);  // codec GUID
    b.le16(2);
    std::string name = "Qcelp 13K";
    name.resize(80, '\0');
    b.str(name).le16(14000).le16(35).le16(160).le16(8000).le16(16).le32(5);
    // The 5 written just before counts the pairs in use. Eight pairs are written regardless,
    // because the table has a fixed size of 16 bytes.
    for (auto [size, octets] : {std::pair{34, 4}, {16, 3}, {7, 2}, {3, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}})
        b.u8(size).u8(octets);
    b.zeros(20);
    return b.build();
}

Bytes VisualConfig() {
    testsupport::BitWriter w;
    w.put(0x1B0, 32).put(0x08, 8);
    w.put(0x1B2, 32);
    for (char c : std::string("XviD0046")) w.put(static_cast<unsigned char>(c), 8);
    // Visual object: identifier with verid 2, priority 1; video; signal type
    // 5 (unspecified) with colour description 1, 1, 1.
    w.put(0x1B5, 32).put(1, 1).put(2, 4).put(1, 3).put(1, 4);
    w.put(1, 1).put(5, 3).put(0, 1).put(1, 1).put(1, 8).put(1, 8).put(1, 8);
    // A zero followed by ones up to the byte boundary is the MPEG-4 stuffing. The start codes have
    // to begin on a whole byte, so this padding comes before the next one.
    w.put(0, 1);
    while (w.bits() % 8) w.put(1, 1);
    w.put(0x100, 32);
    // Video object layer, verid taken from the visual object.
    w.put(0x120, 32).put(0, 1).put(1, 8).put(0, 1).put(1, 4);
    w.put(1, 1).put(1, 2).put(1, 1).put(0, 1);  // vol_control: 4:2:0, low delay, no VBV
    // The increment field is as wide as values below the resolution need: 30000 lies between 2^14
    // and 2^15, hence 15 bits. 30000 / 1001 is about 29.97 frames a second.
    w.put(0, 2).put(1, 1).put(30000, 16).put(1, 1).put(1, 1).put(1001, 15);
    w.put(1, 1).put(352, 13).put(1, 1).put(288, 13).put(1, 1);
    // sprite_enable takes two bits because the visual object has verid 2; with verid 1 it would
    // take one. For the same reason the quarter_sample, newpred and reduced resolution bits
    // further down are present.
    w.put(0, 1).put(1, 1).put(0, 2).put(0, 1);  // interlaced, obmc_disable, sprite_enable, not_8_bit
    // The 0 after 8, 16 and 24 ends the matrix early, so the remaining values are not sent. The
    // last bit says that no second matrix follows.
    w.put(1, 1).put(1, 1).put(8, 8).put(16, 8).put(24, 8).put(0, 8).put(0, 1);  // quant_type, intra matrix
    w.put(0, 1).put(1, 1).put(1, 1).put(0, 1);  // quarter_sample, complexity off, resync off, no partitions
    w.put(0, 1).put(0, 1).put(0, 1);            // newpred, reduced resolution, scalability
    w.put(0, 1);
    while (w.bits() % 8) w.put(1, 1);
    w.put(0x1B6, 32);
    return w.build();
}

namespace {

// ftyp, the `before` boxes, an mdat holding `media`, then the moov that
// `moov` makes for the media's offset.
template <class F>
Bytes Layout(const Bytes& ftyp, const Bytes& before, const Bytes& media, F moov) {
    // The moov comes after the mdat, so its size cannot move the media and the offset is known
    // before the moov is built. Anything in `before` shifts the media by its length.
    const auto mediaOffset = static_cast<std::uint32_t>(ftyp.size() + before.size() + 8);
    return Cat({ftyp, before, Box("mdat", media), Box("moov", moov(mediaOffset))});
}

// One chunk at `offset` holding samples of the given sizes.
Tables OneChunk(std::uint32_t offset, std::vector<std::uint32_t> sizes, std::uint32_t delta) {
    Tables t;
    // The sample count is read here and in the next line, so both must come before `sizes` is
    // moved from below.
    t.stts = {{static_cast<std::uint32_t>(sizes.size()), delta}};
    t.stsc = {{{1, static_cast<std::uint32_t>(sizes.size()), 1}}};
    t.sizes = std::move(sizes);
    t.chunkOffsets = {offset};
    return t;
}

}  // namespace

std::vector<NamedFile> HandMadeFiles() {
    std::vector<NamedFile> files;
    const Bytes isom = Ftyp("isom", {"isom"});

    // H.263 with a bit-rate box and AMR audio (damr mode_set 0x80).
    files.push_back({"h263-amr.3gp", Layout(Ftyp("3gp4", {"3gp4", "3gp5"}), {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                            [](std::uint32_t at) {
                                                // The ten media bytes are split between the tracks:
                                                // the video takes 3 + 3 at `at`, the audio 2 + 2 at
                                                // `at + 6`. Durations agree with the tables, 2 *
                                                // 1000 = 2000 and 2 * 160 = 320.
                                                return Cat({Mvhd(1000, 2000),
                                                            Trak("vide", Stsd({S263(176, 144, D263(Bitr(48000, 64000)))}),
                                                                 OneChunk(at, {3, 3}, 1000), 25000, 2000),
                                                            Trak("soun", Stsd({Samr(Damr(0x80))}),
                                                                 OneChunk(at + 6, {2, 2}, 160), 8000, 320)});
                                            })});

    // The operator extensions: uuid boxes, iods, drm, copyright and the
    // Mobile MP4 info boxes.
    {
        const Bytes es = Cat({Builder().be16(3).u8(0).build(),
                              Descriptor(4, Builder().u8(0x40).u8(0x15).be24(0).be32(0).be32(0).build()),
                              Descriptor(6, {2})});
        const Bytes ipmp = Descriptor(0x0B, Builder().u8(7).be16(1).bytes({9, 8, 7, 6}).build());
        const Bytes iod = Descriptor(2, Cat({Builder().be16(0x004F).bytes({0xFF, 0xFF, 0x0F, 0x7F, 0xFF}).build(),
                                             Descriptor(3, es), ipmp}));
        const Bytes udta = Box("udta", {FullBox("cprt", 0, 0, Builder().be16(0x15C7).str("abc").u8(0).build()),
                                        Box("auth", Builder().str("x").build()), Box("titl", {}), Box("dscp", {}),
                                        Box("meta", Builder().be32(0).build())});
        // These go in front of the mdat, and the cpgd box among them keeps Walker from putting an
        // extra uuid entry before the moov.
        const Bytes uuids =
            Cat({Uuid("cpgd", Builder().be32(1).be32(2).be32(3).be32(4).build()),
                 Uuid("mvml", Builder().be24(0x123456).u8(2).be32(0x01020304).build()),
                 Uuid("enci", Builder().str("DEVICE01").str("MODEL002").str("ENCODER3").str("MUXER004").build()),
                 Uuid("prop", {}), Uuid("abcd", Builder().be32(7).build(), false)});
        files.push_back({"operator.mp4", Layout(isom, uuids, {0xAA, 0xBB, 0xCC, 0xDD}, [&](std::uint32_t at) {
                             return Cat({Mvhd(1000, 1000), FullBox("iods", 0, 0, iod),
                                         Box("drm ", Builder().bytes({1, 2, 3, 4, 5}).build()),
                                         Trak("soun", Stsd({Mp4a(2, 16, 44100, Esds(0x40, {0x12, 0x10}, 5))}),
                                              OneChunk(at, {4}, 1024), 44100, 1024),
                                         udta});
                         })});
    }

    // A Mobile MP4 file: the udta that names it comes before the movie. Its
    // ES descriptor's flag byte says URL (0x40); a Mobile MP4 reader takes no
    // flags. Its data_reference_index is 0, counted from 0.
    {
        const Bytes es = Cat({Builder().be16(1).u8(0x40).build(),
                              Descriptor(4, Builder().u8(0x40).u8(0x15).be24(0).be32(0).be32(0).build()),
                              Descriptor(6, {2})});
        Bytes mp4a = Mp4a(1, 16, 8000, FullBox("esds", 0, 0, Descriptor(3, es)));
        // Bytes 14 and 15 hold the data_reference_index, after the 8-byte box header and 6 zero
        // bytes. It is patched here because Mp4a always writes 1.
        mp4a[14] = mp4a[15] = 0;
        // Read as a child box, "pvmm" is the size, 0x70766D6D, and "info" the type. Walker thus
        // lists one child that runs far past the udta and then stops.
        const Bytes mobile = Box("udta", Builder().str("pvmm").str("info").zeros(8).build());
        files.push_back({"mobile.mp4", Layout(isom, mobile, {0x21, 0x22}, [&](std::uint32_t at) {
                             return Cat({Mvhd(1000, 1000),
                                         Trak("soun", Stsd({mp4a}), OneChunk(at, {2}, 1024), 8000, 1024)});
                         })});
    }

    // QCELP audio with its codec-information chunk, MPEG-4 visual with its
    // headers.
    files.push_back({"qcelp-visual.mp4", Layout(isom, {}, {0x01, 0x02}, [](std::uint32_t at) {
                         return Cat({Mvhd(1000, 100),
                                     Trak("vide", Stsd({Mp4v(352, 288, Esds(0x20, VisualConfig()))}),
                                          OneChunk(at, {1}, 100), 30000, 100),
                                     Trak("soun", Stsd({Mp4a(1, 16, 8000, Esds(0xE1, QcelpConfig(), 5))}),
                                          OneChunk(at + 1, {1}, 100), 8000, 100)});
                     })});

    // Sample tables that break every check of the dump, and a media header
    // that disagrees with its time-to-sample total.
    {
        Tables t;
        // The counts add up to 3 + 0 + 3 = 6 samples, as many as there are sizes, but the total
        // time is 3 * 100 = 300 against the 1234 in the media header.
        t.stts = {{3, 100}, {0, 100}, {3, 0}};
        t.stsc = {{{0, 2, 0}}, {{2, 0, 1}}};
        // Two pairs straddle round limits: 15360 is 15 * 1024 and 1048576 is 1024 * 1024, each
        // followed by the value one higher. The chunk offsets below go back from 500 to 300, and
        // the stss names sample 5 twice.
        t.sizes = {15360, 15361, 1048576, 1048577, 0, 7};
        t.chunkOffsets = {100, 500, 300};
        const Bytes stss = FullBox("stss", 0, 0, Builder().be32(3).be32(1).be32(5).be32(5).build());
        files.push_back({"tables.mp4", Layout(isom, {}, Bytes(16, 0x55), [&](std::uint32_t) {
                             return Cat({Mvhd(1000, 100),
                                         Trak("vide", Stsd({Mp4v(64, 48, Esds(0x20, {}))}), t, 1000, 1234, stss)});
                         })});
    }

    // Chunk offsets of 64 bits and compact sample sizes: boxes not read.
    files.push_back({"co64-stz2.mp4", Layout(isom, {}, {0x31, 0x32}, [](std::uint32_t at) {
                         const Tables t = OneChunk(at, {2}, 100);
                         const Bytes co64 = FullBox("co64", 0, 0, Builder().be32(1).be64(at).build());
                         const Bytes stz2 = FullBox("stz2", 0, 0, Builder().be24(0).u8(8).be32(1).u8(2).build());
                         // Trak always writes an stsz and an stco, so these tracks are put
                         // together by hand. The video has a co64 in place of the stco, the audio
                         // an stz2 in place of the stsz.
                         const auto track = [&](const std::string& handler, const Bytes& stsd, const Bytes& stbl) {
                             const Bytes dinf = Box(
                                 "dinf", FullBox("dref", 0, 0, Cat({Builder().be32(1).build(), FullBox("url ", 0, 1, {})})));
                             return Box("trak", {Tkhd(1), Box("mdia", {Mdhd(1000, 100), Hdlr(handler),
                                                                       Box("minf", {dinf, Box("stbl", Cat({stsd, stbl}))})})});
                         };
                         return Cat({Mvhd(1000, 100),
                                     track("vide", Stsd({Mp4v(64, 48, Esds(0x20, {}))}),
                                           Cat({Stts(t), Stsc(t), Stsz(t), co64})),
                                     track("soun", Stsd({Mp4a(1, 16, 8000, Esds(0x40, {0x12, 0x10}, 5))}),
                                           Cat({Stts(t), Stsc(t), stz2, Stco(t)}))});
                     })});

    // A movie box with 129 children: the last is not held.
    {
        Bytes moov = Mvhd(1000, 0);
        for (int i = 0; i < 128; ++i) moov = Cat({moov, Box("free", {})});
        files.push_back({"129-children.mp4", Cat({Ftyp("isom", {}), Box("moov", moov)})});
    }
    return files;
}

Bytes HandMade(const std::string& name) {
    // The vector is built anew for each call and lives until the loop ends, so the bytes can be
    // moved out of it. An unknown name fails the test and yields no bytes.
    for (NamedFile& f : HandMadeFiles())
        if (f.name == name) return std::move(f.bytes);
    ADD_FAILURE() << "no hand-made file " << name;
    return {};
}

// ---------------------------------------------------------------------------
// Parsed files

Parsed ParseBytes(const Bytes& bytes, const std::string& name) {
    Parsed p;
    p.path = testsupport::TempDir() / name;
    testsupport::WriteFile(p.path, bytes);
    p.file = std::make_unique<mp4::MP4File>(p.path.c_str());
    // The result is stored, not asserted, so that tests of broken input can examine both the code
    // and the partial tree.
    p.result = p.file->Parse();
    return p;
}

Parsed ParseFile(const fs::path& path) {
    Parsed p;
    p.path = path;
    p.file = std::make_unique<mp4::MP4File>(path.c_str());
    p.result = p.file->Parse();
    return p;
}

fs::path Fixture(const std::string& name) { return testsupport::DataDir() / "video" / "mp4" / name; }

void Exercise(mp4::MP4File& file, int piece) {
    // The cast gives null when there is no ftyp or the box found is of another class, and the
    // queries are then skipped. The indexes include -1 and 2^20 to try both ends of the range.
    if (auto* ftyp = dynamic_cast<mp4::FtypBox*>(file.FindBox(mp4::FourCC("ftyp"))))
        for (int which = 0; which < 4; ++which)
            for (int index : {-1, 0, 1, 1 << 20}) ftyp->GetBrandField(which, index);
    file.HasMPEG4OrH263Video();
    file.HasH263Video();
    file.HasAmrAudio();
    file.HasAlawAudio();
    file.HasUlawAudio();
    const std::int64_t fileSize = file.GetSize();
    for (std::uint32_t handler : {mp4::kHandlerVideo, mp4::kHandlerSound, mp4::FourCC("text")}) {
        file.GetObjectTypeIndication(handler);
        mp4::MP4TrackSummary summary;
        file.GetTrackSummary(&summary, handler);
        std::unique_ptr<mp4::MP4Track> track(file.CreateTrack(handler));
        if (!track) continue;
        // The unique_ptr takes ownership of the returned object, as it does for the track above.
        std::unique_ptr<mp4::DecoderInfoVisitor> info(track->GetDecoderSpecificInfo());
        if (info) {
            EXPECT_EQ(info->length, static_cast<std::int32_t>(info->bytes.size()));
        }
        track->FindChunk(-1);
        // Going to the end first tests that position; the Seek back to 0 is needed for the loop
        // below to read the whole track.
        track->Seek(track->totalSize);
        track->Seek(0);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
        // Chunks may overlap: a track can name more bytes than the file
        // holds, but never more than each chunk reading the whole file.
        const std::int64_t budget = (fileSize + 1) * (track->chunkCount + 1);
        std::int64_t total = 0;
        for (;;) {
            const std::int32_t got = track->Read(buffer.data(), piece);
            if (got < 1) break;
            ASSERT_LE(got, piece);
            total += got;
            // The assertion returns from Exercise, so a Read that kept on delivering bytes ends in
            // a failure and not in an endless loop. Such assertions need a function that returns
            // void.
            ASSERT_LE(total, budget) << "a track read that does not end";
        }
        EXPECT_LE(track->position, track->totalSize);
    }
    std::vector<Element> elements;
    // The dump is made after the queries and reads, so it also covers a tree that has been in use.
    // An empty fault means well-formed output.
    const std::string fault = CheckXml(Dump(file), &elements);
    EXPECT_EQ(fault, "");
}

}  // namespace mp4test
