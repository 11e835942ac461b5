/*
 * Reads the chain of boxes that leads from a sample table to a track's codec settings. StblBox
 * dispatches its children by type, StsdBox creates one box per sample entry, Mp4vBox reads its
 * fixed fields and then its esds child, and EsdsBox picks out the ES descriptor. Each level adds
 * the child to the tree and also keeps a typed pointer to it, which stays null when the child is
 * absent. The object type getters at the end follow those pointers.
 */
#include "mp4/sample_description.h"

#include "mp4/descriptors.h"
#include "mp4/sample_entries.h"
#include "mp4/sample_tables.h"

namespace mp4 {

int StblBox::Read(MP4BoxReader& source) {
    // The children start right behind the 8-byte box header, as stbl has no fields of its own.
    // Types without a case are still added to the tree, so a search by type can find them.
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("stsd"): ReplaceChild(*this, stsd, new StsdBox(pos, sz, this), source); break;
            case FourCC("stts"): ReplaceChild(*this, stts, new SttsBox(pos, sz, this), source); break;
            case FourCC("stsc"): ReplaceChild(*this, stsc, new StscBox(pos, sz, this), source); break;
            case FourCC("stsz"): ReplaceChild(*this, stsz, new StszBox(pos, sz, this), source); break;
            case FourCC("stco"): ReplaceChild(*this, stco, new StcoBox(pos, sz, this), source); break;
            case FourCC("stss"): ReplaceChild(*this, stss, new StssBox(pos, sz, this), source); break;
            default: AddPlainBox(*this, type, pos, sz, source); break;
        }
        return 0;
    });
}

int StsdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    entry_count = static_cast<std::int32_t>(source.ReadU32());
    entries.clear();
    // The entries start at offset + 16: 8 bytes of box header, 4 of version and flags, 4 of entry
    // count.
    return WalkEntries(source, *this, offset + 16, entry_count,
                       [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
                           MP4Box* entry;
                           switch (type) {
                               case FourCC("mp4v"): entry = new Mp4vBox(pos, sz, this); break;
                               case FourCC("s263"): entry = new S263Box(pos, sz, this); break;
                               case FourCC("mp4a"): entry = new Mp4aBox(pos, sz, this); break;
                               case FourCC("samr"): entry = new SamrBox(pos, sz, this); break;
                               case FourCC("tx3g"): entry = new Tx3gBox(pos, sz, this); break;
                               // alaw, ulaw and the rest: found by their type only.
                               default: entry = new MP4Box(type, pos, sz, this); break;
                           }
                           // Only an entry that AddAndRead hands back is listed; after a failure
                           // the pointer is not used again.
                           if (AddAndRead(*this, entry, source)) entries.push_back(entry);
                       });
}

void StsdBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<entry_count val=\"%d\"/>\n", static_cast<std::uint32_t>(entry_count));
}

int EsdsBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    const std::int64_t end = DataEnd(*this, source);
    // Descriptors start at offset + 12, behind the box header and the version and flags, and end
    // bounds the walk.
    WalkDescriptors(source, offset + 12, end, 0, [&](const DescriptorHeader& h) {
        if (h.tag == kESDescrTag) {
            // If the box holds several ES descriptors the last one wins; the earlier one leaves
            // the tree before es is overwritten.
            if (es) RemoveChild(es);
            es = AddAndRead(*this, new ESDescriptor(h.length, h.payload, nullptr, this, end), source);
        }
        return true;
    });
    // Success even without an ES descriptor: es is then null and GetEsdsObjectType gives -1.
    return 0;
}

int VisualSampleEntry::ReadVisualFields(MP4ByteSource& source) {
    // The reads below have to keep this order and total: they take 78 bytes, which brings the
    // source to offset + 86, and the callers read the child's header from there without seeking.
    source.Seek(offset + 8);
    if (source.ReadBytes(reserved0, 6) < 6) return -1;
    data_reference_index = source.ReadU16();
    pre_defined1 = source.ReadU16();
    reserved1 = source.ReadU16();
    for (auto& v : pre_defined2) v = source.ReadU32();
    width = source.ReadU16();
    height = source.ReadU16();
    horizresolution = source.ReadU32();
    vertresolution = source.ReadU32();
    reserved2 = source.ReadU32();
    frame_count = source.ReadU16();
    // Fills 32 of the 33 bytes, so the closing zero stays.
    if (source.ReadBytes(compressorname, 32) < 32) return -1;
    depth = source.ReadU16();
    pre_defined3 = source.ReadU16();
    return 0;
}

Mp4vBox::Mp4vBox(std::int64_t off, std::int32_t sz, MP4Box* p) : VisualSampleEntry(FourCC("mp4v"), off, sz, p) {
    // Values for an entry not read yet. Read replaces them one by one, and a read that fails early
    // leaves the rest.
    data_reference_index = 1;
    horizresolution = 0x480000;
    vertresolution = 0x480000;
    frame_count = 1;
    depth = 24;
    pre_defined3 = 0xFFFF;
}

int Mp4vBox::Read(MP4BoxReader& source) {
    if (ReadVisualFields(source) != 0) return -1;
    std::int32_t sz = 0;
    // Any other box here fails the entry, but the visual fields read so far remain usable.
    if (ReadBoxHeader(source, &sz) != FourCC("esds")) return -1;
    // A size that cannot hold a header gives no esds and still counts as success; the object type
    // is then -1.
    if (sz < kBoxHeaderSize) return 0;
    esds = AddAndRead(*this, new EsdsBox(offset + 86, sz, this), source);
    return 0;
}

void Mp4vBox::PrintBody(XmlWriter& w) {
    w.Printf("<reserved>");
    for (std::uint8_t b : reserved0) w.WriteU8("%d ", b);
    w.Printf("</reserved>\n");
    w.WriteU16("<data_reference_index val=\"%d\"/>\n", data_reference_index);
    w.WriteU16("<pre_defined val=\"%d\"/>\n", pre_defined1);
    w.WriteU16("<reserved val=\"%d\"/>\n", reserved1);
    w.Printf("<reserved>\n");
    for (std::uint32_t v : pre_defined2) w.WriteU32("0x%x", v);
    w.Printf("</reserved>\n");
    w.WriteU16("<width val=\"%d\"/>\n", width);
    w.WriteU16("<height val=\"%d\"/>\n", height);
    w.WriteU32("<hor_resolution val=\"0x%x\"/>\n", horizresolution);
    w.WriteU32("<vert_resolution val=\"0x%x\"/>\n", vertresolution);
    w.WriteU32("<reserved val=\"%d\"/>\n", reserved2);
    w.WriteU16("<pre_defined val=\"%d\"/>\n", frame_count);
    // Restores the terminator that %s below depends on, as the member is public and a full 32-byte
    // name has no zero of its own.
    compressorname[32] = 0;
    w.Printf("<compressor_name val=\"%s\">\n", compressorname);
    for (int i = 0; i < 32; ++i) w.WriteU8(nullptr, static_cast<std::uint8_t>(compressorname[i]));
    w.Printf("</compressor_name>\n");
    w.WriteU16("<depth val=\"%d\"/>\n", depth);
    w.WriteU16("<pre_defined val=\"%d\"/>\n", pre_defined3);
}

int GetEsdsObjectType(const EsdsBox* esds) {
    // Any link of the chain may be missing, and esds itself may be null, so callers can pass a
    // search result unchecked.
    if (!esds || !esds->es || !esds->es->decoderConfig) return -1;
    return esds->es->decoderConfig->objectTypeIndication;
}

int GetMp4vObjectType(const Mp4vBox* mp4v) { return mp4v ? GetEsdsObjectType(mp4v->esds) : -1; }

}  // namespace mp4
