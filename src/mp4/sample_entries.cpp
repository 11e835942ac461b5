/*
 * Reads and prints the sample entries for audio, H.263 video and timed text, together with the
 * small codec boxes inside them. Each entry's Read takes its fixed fields in file order from
 * offset + 8, then reads the header that follows and, if the type fits, makes the child through
 * AddEntryChild. The audio entries accept a missing child, while the H.263 and text entries return
 * -1. Every Read has to consume exactly its fields, because the child's place is a fixed distance
 * from the entry's start. The print methods write out the values stored by Read.
 */
#include "mp4/sample_entries.h"

namespace mp4 {

namespace {

// The one child box that follows an entry's fields: made whatever its
// size, read only when it can hold its own header.
template <class T>
T* AddEntryChild(MP4Box& parent, std::int64_t pos, std::int32_t sz, MP4BoxReader& source) {
    T* child = new T(pos, sz, &parent);
    // A refused child comes back as null, so the entry holds no pointer to a box outside the tree.
    if (!parent.AddChild(child)) return nullptr;
    // The child's own result is ignored: a damaged child stays in the tree with what it could
    // read, and the entry still succeeds.
    if (sz >= kBoxHeaderSize) child->Read(source);
    return child;
}

void PrintLeadingGroup(XmlWriter& w, const std::uint8_t (&reserved)[6], std::uint16_t dataReferenceIndex) {
    w.PrintTag("<reserved>");
    for (std::uint8_t b : reserved) w.WriteU8("%d ", b);
    w.PrintTag("</reserved>\n");
    w.WriteU16("<data_reference_index val=\"%d\"/>\n", dataReferenceIndex);
}

}  // namespace

// ---------------------------------------------------------------------------
// mp4a, samr, damr

int AudioSampleEntry::ReadAudioFields(MP4BoxReader& source) {
    source.Seek(offset + 8);
    // Only this read is checked, so a source that ends later does not make the entry fail here.
    if (source.ReadBytes(reserved0, 6) < 6) return -1;
    data_reference_index = source.ReadU16();
    for (auto& v : reserved1) v = source.ReadU32();
    channelcount = source.ReadU16();
    samplesize = source.ReadU16();
    pre_defined = source.ReadU16();
    reserved2 = source.ReadU16();
    sampleratehi = source.ReadU16();
    sampleratelo = source.ReadU16();
    return 0;
}

void AudioSampleEntry::PrintAudioFields(XmlWriter& w, bool samrReserved) {
    PrintLeadingGroup(w, reserved0, data_reference_index);
    // The two forms differ in the tag name and in the first two words, which samr also shows in
    // hex; the closing tag below has to follow the same choice.
    if (samrReserved)
        w.Printf("<reserved2>0x%x,0x%x\n", reserved1[0], reserved1[1]);
    else
        w.Printf("<reserved>\n");
    for (std::uint32_t v : reserved1) w.WriteU32(nullptr, v);
    w.PrintTag(samrReserved ? "</reserved2>\n" : "</reserved>\n");
    w.WriteU16("<channelcount val=\"%d\"/>\n", channelcount);
    w.WriteU16("<samplesize val=\"%d\"/>\n", samplesize);
    w.WriteU16("<pre_defined val=\"%d\"/>\n", pre_defined);
    w.WriteU16("<reserved val=\"%d\"/>\n", reserved2);
    w.WriteU16("<sampleratehi val=\"%d\"/>\n", sampleratehi);
    w.WriteU16("<sampleratelo val=\"%d\"/>\n", sampleratelo);
}

Mp4aBox::Mp4aBox(std::int64_t off, std::int32_t sz, MP4Box* p) : AudioSampleEntry(FourCC("mp4a"), off, sz, p) {
    // Until Read replaces them, the fields describe 16-bit stereo at 16000 Hz.
    data_reference_index = 1;
    channelcount = 2;
    samplesize = 16;
    sampleratehi = 16000;
}

int Mp4aBox::Read(MP4BoxReader& source) {
    if (ReadAudioFields(source) != 0) return -1;
    // Files marked as Mobile MP4 count their data references from 0.
    if (source.mobileMp4Mark) ++data_reference_index;
    // The child follows 8 bytes of box header and 28 of audio fields. The explicit seek keeps this
    // right wherever the field reads stopped.
    source.Seek(offset + 36);
    std::int32_t sz = 0;
    // Unlike an mp4v entry, this one succeeds when another box follows; esds is then null and the
    // audio fields are still valid.
    if (ReadBoxHeader(source, &sz) == FourCC("esds")) esds = AddEntryChild<EsdsBox>(*this, offset + 36, sz, source);
    return 0;
}

int SamrBox::Read(MP4BoxReader& source) {
    if (ReadAudioFields(source) != 0) return -1;
    source.Seek(offset + 36);
    std::int32_t sz = 0;
    // Without a damr box the pointer stays null, and GetTrackSummary leaves the AMR bit rate at 0.
    if (ReadBoxHeader(source, &sz) == FourCC("damr")) damr = AddEntryChild<DamrBox>(*this, offset + 36, sz, source);
    return 0;
}

int DamrBox::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    vendor = source.ReadU32();
    decoder_version = source.ReadU8();
    // AmrBitRate turns this mask into a rate: 0x0080 gives 12200, and a mask with several bits
    // gives 0.
    mode_set = source.ReadU16();
    mode_change_period = source.ReadU8();
    frames_per_sample = source.ReadU8();
    return 0;
}

void DamrBox::PrintBody(XmlWriter& w) {
    w.WriteU32("<vendor val=\"%d\"/>\n", vendor);
    w.WriteU8("<decoder_version val=\"%d\"/>\n", decoder_version);
    w.WriteU16("<mode_set val=\"%d\"/>\n", mode_set);
    w.WriteU8("<mode_change_period val=\"%d\"/>\n", mode_change_period);
    w.WriteU8("<frames_per_sample val=\"%d\"/>\n", frames_per_sample);
}

// ---------------------------------------------------------------------------
// s263, d263, bitr

int S263Box::Read(MP4BoxReader& source) {
    if (ReadVisualFields(source) != 0) return -1;
    std::int32_t sz = 0;
    // The source already stands at offset + 86 after the visual fields, so the header is read
    // without a seek. A different box fails the entry, and d263 stays null.
    if (ReadBoxHeader(source, &sz) != FourCC("d263")) return -1;
    // The child is made even when its size is below 8, so a search for d263 still finds it;
    // FindTrak accepts an H.263 track by that box.
    d263 = AddEntryChild<D263Box>(*this, offset + 86, sz, source);
    return 0;
}

void S263Box::PrintBody(XmlWriter& w) {
    PrintLeadingGroup(w, reserved0, data_reference_index);
    w.WriteU16("<pre_defined val=\"%d\"/>\n", pre_defined1);
    w.WriteU16("<reserved val=\"%d\"/>\n", reserved1);
    w.PrintTag("<reserved>");
    for (std::uint32_t v : pre_defined2) w.WriteU32("%d ", v);
    w.PrintTag("</reserved>\n");
    w.WriteU16("<width val=\"%d\"/>\n", width);
    w.WriteU16("<height val=\"%d\"/>\n", height);
    w.WriteU32("<hor_resolution val=\"%d\"/>\n", horizresolution);
    w.WriteU32("<vert_resolution val=\"%d\"/>\n", vertresolution);
    w.WriteU32("<reserved val=\"%d\"/>\n", reserved2);
    w.WriteU16("<pre_defined val=\"%d\"/>\n", frame_count);
    // Keeps the name terminated for the %s below, whatever was written to the buffer.
    compressorname[32] = 0;
    w.WriteString("<compressor_name val=\"%s\"/>\n", compressorname);
    w.WriteU16("<depth val=\"%d\"/>\n", depth);
    w.WriteU16("<pre_defined val=\"%d\"/>\n", pre_defined3);
}

int D263Box::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    vendor = source.ReadU32();
    decoder_version = source.ReadU8();
    h263_level = source.ReadU8();
    h263_profile = source.ReadU8();
    std::int32_t sz = 0;
    // The bit rate box is optional: with another type or a size below 8, bitr stays null and Read
    // still succeeds.
    if (ReadBoxHeader(source, &sz) == FourCC("bitr") && sz >= kBoxHeaderSize) {
        // 15 is the 8-byte header plus a 4-byte vendor and three single bytes.
        bitr = new BitrBox(offset + 15, sz, this);
        if (AddChild(bitr))
            bitr->Read(source);
        else
            bitr = nullptr;
    }
    return 0;
}

void D263Box::PrintBody(XmlWriter& w) {
    w.WriteU32("<vendor val=\"%d\"/>\n", vendor);
    w.WriteU8("<decoder_version val=\"%d\"/>\n", decoder_version);
    w.WriteU8("<h263_level val=\"%d\"/>\n", h263_level);
    w.WriteU8("<h263_profile val=\"%d\"/>\n", h263_profile);
}

int BitrBox::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    avg_bitrate = source.ReadU32();
    max_bitrate = source.ReadU32();
    return 0;
}

void BitrBox::PrintBody(XmlWriter& w) {
    w.WriteU32("<avg_bitrate val=\"%d\"/>\n", avg_bitrate);
    w.WriteU32("<max_bitrate val=\"%d\"/>\n", max_bitrate);
}

// ---------------------------------------------------------------------------
// tx3g, ftab

int Tx3gBox::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    if (source.ReadBytes(reserved0, 6) < 6) return -1;
    data_reference_index = source.ReadU16();
    displayFlags = source.ReadU32();
    horizontal_justification = source.ReadU8();
    vertical_justification = source.ReadU8();
    if (source.ReadBytes(background_color_rgba, 4) < 4) return -1;
    // The order of this list is the order in the file: four box edges, then the start of the style
    // record. Swapping two names would swap their values without any error.
    for (std::uint16_t* v : {&top, &left, &bottom, &right, &startChar, &endChar, &font_ID}) *v = source.ReadU16();
    face_style_flags = source.ReadU8();
    font_size = source.ReadU8();
    if (source.ReadBytes(text_color_rgba, 4) < 4) return -1;
    std::int32_t sz = 0;
    // The font table is required. On -1 the fields above keep what was read.
    if (ReadBoxHeader(source, &sz) != FourCC("ftab")) return -1;
    // 46 is the 8-byte header plus the 38 bytes of fields read above; a field added or dropped
    // there moves this number too.
    ftab = AddEntryChild<FtabBox>(*this, offset + 46, sz, source);
    return 0;
}

void Tx3gBox::PrintBody(XmlWriter& w) {
    PrintLeadingGroup(w, reserved0, data_reference_index);
    w.WriteU32("<displayflags val=\"%d\"/>\n", displayFlags);
    w.WriteU8("<horizontal_justification val=\"%d\"/>\n", horizontal_justification);
    w.WriteU8("<vertical_justification val=\"%d\"/>\n", vertical_justification);
    w.PrintTag("<background_color_rgba>");
    for (std::uint8_t b : background_color_rgba) w.WriteU8("%d ", b);
    w.PrintTag("</background_color_rgba>\n");
    w.WriteU16("<BoxRecord top=\"%d\"/>\n", top);
    w.WriteU16("<BoxRecord left=\"%d\"/>\n", left);
    w.WriteU16("<BoxRecord bottom=\"%d\"/>\n", bottom);
    w.WriteU16("<BoxRecord right=\"%d\"/>\n", right);
    w.PrintTag("<StyleRecord>\n");
    w.WriteU16("<startchar val=\"%d\"/>\n", startChar);
    w.WriteU16("<endchar val=\"%d\"/>\n", endChar);
    w.WriteU16("<font_id val=\"%d\"/>\n", font_ID);
    w.WriteU8("<face_style_flags val=\"%d\"/>\n", face_style_flags);
    w.WriteU8("<font_size val=\"%d\"/>\n", font_size);
    w.PrintTag("<text_color_rgba>");
    for (std::uint8_t b : text_color_rgba) w.WriteU8("%d ", b);
    w.PrintTag("</text_color_rgba>\n");
    w.PrintTag("</StyleRecord>\n");
}

int FtabBox::Read(MP4BoxReader& source) {
    source.Seek(offset + 8);
    entry_count = source.ReadU16();
    font_id = source.ReadU16();
    font_name_length = source.ReadU8();
    // A length of 0 or a short read then leaves an empty name, not one from an earlier read.
    font_name.clear();
    if (font_name_length >= 1) {
        // The length comes from a single byte, so at most 255 bytes are read and the buffer always
        // suffices. No terminator is needed, since assign is given the length.
        char name[256];
        if (source.ReadBytes(name, font_name_length) < font_name_length) return -1;
        font_name.assign(name, font_name_length);
    }
    return 0;
}

void FtabBox::PrintBody(XmlWriter& w) {
    w.WriteU16("<entry_count val=\"%d\"/>\n", entry_count);
    w.PrintTag("<FontRecord>\n");
    w.WriteU16("<font_id val=\"%d\"/>\n", font_id);
    w.WriteU8("<font_name_length val=\"%d\"/>\n", font_name_length);
    // Printing through c_str stops at a zero byte inside the name, so the text can be shorter than
    // font_name_length.
    if (font_name_length >= 1) w.WriteString("<font val=\"%s\"/>\n", font_name.c_str());
    w.PrintTag("</FontRecord>\n");
}

}  // namespace mp4
