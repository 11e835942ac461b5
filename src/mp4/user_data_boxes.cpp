/*
 * Reads and dumps user data, uuid and DRM boxes. UdtaBox walks its children, builds a box for each
 * by type and may set the Mobile MP4 mark on the shared source. UuidBox reads the usertype first,
 * since KindOf must name the extension before the fields after it can be understood; the kind
 * stored by Read then steers PrintBody. DrmBox takes its content as one block of bytes. Boxes
 * flagged notLoaded leave the uuid and DRM dumps empty.
 */
#include "mp4/user_data_boxes.h"

#include <cstring>

namespace mp4 {

namespace {

// The twelve bytes that follow the name in the usertype of each known
// extension.
constexpr std::uint8_t kUsertypeTail[12] = {0xA8, 0x8C, 0x11, 0xD4, 0x81, 0x97,
                                            0x00, 0x90, 0x27, 0x08, 0x77, 0x03};

// Indexed by UuidKind, so the order must follow the enum. Entry 0 is null and must not reach
// memcmp or memcpy, which is why both users start at kUuidCpgd.
const char* const kKindNames[] = {nullptr, "cpgd", "mvml", "enci", "prop"};

// A known usertype is a four-letter name followed by the shared tail, so the tail is tested first
// and then the names: "cpgd" plus the tail gives 1. The search ends at kUuidEnci, so a prop
// usertype gives kUuidOther.
UuidKind KindOf(const std::uint8_t (&usertype)[16]) {
    if (std::memcmp(usertype + 4, kUsertypeTail, 12) != 0) return kUuidOther;
    for (int k = kUuidCpgd; k <= kUuidEnci; ++k)
        if (std::memcmp(usertype, kKindNames[k], 4) == 0) return static_cast<UuidKind>(k);
    return kUuidOther;
}

// Terminates the text even after a short read, so out can be printed as a C string whatever the
// result. False means fewer than 8 bytes were left.
bool ReadText8(MP4ByteSource& source, char (&out)[9]) {
    const bool whole = source.ReadBytes(out, 8) == 8;
    out[8] = 0;
    return whole;
}

}  // namespace

// ---------------------------------------------------------------------------
// udta, cprt, auth/titl/dscp

int UdtaBox::Read(MP4BoxReader& source) {
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("cprt"):
                // One cprt is accepted; a second one makes the callback return kRefused to the
                // walk.
                if (cprt) return kRefused;
                cprt = AddAndRead(*this, new CprtBox(pos, sz, this), source);
                return 0;
            case FourCC("auth"):
            case FourCC("titl"):
            case FourCC("dscp"):
                AddAndRead(*this, new MobileInfoBox(type, pos, sz, this), source);
                return 0;
            default: {
                // A Mobile MP4 file names itself in the first bytes of the udta.
                source.Seek(offset + 8);
                // These four bytes lie where the first child's size field stands, so they are
                // compared as raw bytes and not as a box type. The test runs for children of the
                // types not listed above, and the mark is set but not cleared here.
                std::uint8_t mark[4];
                if (source.ReadBytes(mark, 4) == 4 && std::memcmp(mark, "pvmm", 4) == 0)
                    source.mobileMp4Mark = true;
                AddPlainBox(*this, type, pos, sz, source);
                return 0;
            }
        }
    });
}

int CprtBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    // The sign extension shows in the dump: 0x55C4 prints as 0x55c4, but 0x8001 as 0xffff8001.
    language = static_cast<std::int16_t>(source.ReadU16());
    notice.clear();
    const std::int64_t stop = DataEnd(*this, source);
    // DataEnd bounds the loop when the notice has no closing zero. A zero that is found is
    // consumed but not stored.
    while (source.Tell() < stop) {
        const std::uint8_t c = source.ReadU8();
        if (c == 0) break;
        notice.push_back(static_cast<char>(c));
    }
    return 0;
}

void CprtBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<LANGUAGE>0x%x</LANGUAGE>\n", static_cast<std::uint32_t>(language));
}

void MobileInfoBox::PrintBody(XmlWriter& w) { w.Printf("<info>DoCoMo's Mobile MP4 extension.</info>\n"); }

// ---------------------------------------------------------------------------
// uuid

UuidBox::UuidBox(UuidKind k, std::int64_t off, std::int32_t sz) : MP4Box(FourCC("uuid"), off, sz, nullptr) {
    kind = k;
    // Other kinds, kUuidOther among them, leave the usertype zeroed and must not index kKindNames.
    if (k >= kUuidCpgd && k <= kUuidProp) {
        std::memcpy(usertype, kKindNames[k], 4);
        std::memcpy(usertype + 4, kUsertypeTail, 12);
    }
}

int UuidBox::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    if (source.ReadBytes(usertype, 16) < 16) return -1;
    // Version and flags are taken before the kind is known, so an unknown extension has these four
    // bytes consumed as well.
    version = source.ReadU8();
    flags = source.ReadU24();
    switch (KindOf(usertype)) {
        case kUuidCpgd:
            copy_guard_attribute = source.ReadU32();
            limit_date = source.ReadU32();
            limit_period = source.ReadU32();
            limit_count = source.ReadU32();
            kind = kUuidCpgd;
            break;
        case kUuidMvml:
            permission = source.ReadU24();
            rec_mode = source.ReadU8();
            rec_date = source.ReadU32();
            kind = kUuidMvml;
            break;
        case kUuidEnci:
            // Four fixed fields of 8 bytes in file order. A short one ends the read before kind is
            // set, so the box does not pass for a complete enci.
            for (char(*text)[9] : {&device, &model, &encoder, &multiplexer})
                if (!ReadText8(source, *text)) return -1;
            kind = kUuidEnci;
            break;
        default:
            notLoaded = true;
            break;
    }
    return 0;
}

void UuidBox::PrintBody(XmlWriter& w) {
    if (notLoaded) return;
    const bool text = w.IsText();
    w.PrintTag("<usertype>\n");
    // The name goes out as letters and the tail as hex, giving "cpgd A8 8C" and so on.
    for (int i = 0; i < 4; ++i) w.WriteU8("%c", usertype[i]);
    for (int i = 4; i < 16; ++i) w.WriteU8(" %02X", usertype[i]);
    w.PrintTag("</usertype>\n");
    w.WriteU8("<version val=\"%d\" />\n", version);
    if (text)
        w.Printf("<flags val=\"0x%x\" />\n", flags);
    else
        w.WriteU24(nullptr, flags);
    switch (kind) {
        case kUuidCpgd:
            w.WriteU32("<copy_guard_attribute val=\"%d\" />\n", copy_guard_attribute);
            w.WriteU32("<limit_date val=\"%d\" />\n", limit_date);
            w.WriteU32("<limit_period val=\"%d\" />\n", limit_period);
            w.WriteU32("<limit_count val=\"%d\" />\n", limit_count);
            break;
        case kUuidMvml:
            if (text)
                w.Printf("<permission val=\"0x%x\" />\n", permission);
            else
                w.WriteU24(nullptr, permission);
            w.WriteU8("<rec_mode val=\"%d\" />\n", rec_mode);
            w.WriteU32("<rec_date val=\"0x%x\" />\n", rec_date);
            break;
        case kUuidEnci:
            if (text) {
                w.WriteString("<device val=\"%s\" />\n", device);
                w.WriteString("<model val=\"%s\" />\n", model);
                w.WriteString("<encoder val=\"%s\" />\n", encoder);
                w.WriteString("<multiplexer val=\"%s\" />\n", multiplexer);
            } else {
                // Each text is written at its full 8 bytes, including bytes after an inner zero,
                // where the %s of the text form would stop.
                for (const char* t : {device, model, encoder, multiplexer})
                    w.WriteRaw(reinterpret_cast<const std::uint8_t*>(t), 8);
            }
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// drm

int DrmBox::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    // What the box claims after its 8-byte header: size 108 gives 100. It keeps that value when
    // the read fails, while payload is then empty.
    payloadLength = size - 8;
    payload.clear();
    if (payloadLength < 1) return 0;
    // Only what the file holds is allocated.
    if (payloadLength > DataEnd(*this, source) - (offset + 8)) return -1;
    payload.resize(static_cast<std::size_t>(payloadLength));
    if (source.ReadBytes(payload.data(), payloadLength) == payloadLength) return 0;
    // A partial payload is dropped, so payload holds either the whole content or nothing.
    payload.clear();
    return -1;
}

void DrmBox::PrintBody(XmlWriter& w) {
    if (notLoaded) return;
    w.Printf("<data len=\"%d\">\n", payloadLength);
    for (std::uint8_t b : payload) w.WriteU8("0x%x,", b);
    w.Printf("</data>\n");
}

}  // namespace mp4
