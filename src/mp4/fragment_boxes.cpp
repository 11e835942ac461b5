/*
 * Turns the fragment boxes into tree nodes and prints their fields. The container boxes walk their
 * children, choose a node class by type code and read each child from the same source. The leaf
 * boxes read version and flags first, then their fields in file order. Headers and defaults are
 * held once, so a second one ends the walk, while trun and traf may repeat and leave the last one
 * in the pointer. The held pointers are shortcuts to nodes that also hang in the parent's child
 * list.
 */
#include "mp4/fragment_boxes.h"

namespace mp4 {

namespace {

// A child held once: a second one ends the walk refused.
template <class T>
int HoldOnce(MP4Box& parent, T*& held, T* child, MP4BoxReader& source) {
    if (held) {
        // The caller has already allocated the child and no parent has taken it yet, so it must be
        // deleted here or it would leak.
        delete child;
        return kRefused;
    }
    // A null result leaves the slot empty, so a later box of the same type is still accepted. The
    // child's own read result is not passed on.
    held = AddAndRead(parent, child, source);
    return 0;
}

}  // namespace

int MehdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    value = source.ReadU32();
    return 0;
}

void MehdBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    // One class serves two types, so the type stored at construction picks the tag: a mehd box
    // holding 7 prints it as fragment_duration, an mfhd box as sequence_number.
    w.WriteU32(type == FourCC("mehd") ? "<fragment_duration val=\"%d\"/>\n" : "<sequence_number val=\"%d\"/>\n",
               value);
}

int TrexBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    // The five fields take 20 bytes after version and flags. Each read moves the source on, so the
    // order of these lines is the file layout.
    track_ID = source.ReadU32();
    default_sample_description_index = source.ReadU32();
    default_sample_duration = source.ReadU32();
    default_sample_size = source.ReadU32();
    default_sample_flags = source.ReadU32();
    return 0;
}

void TrexBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<TRACK_ID>%d</TRACK_ID>\n", track_ID);
    w.WriteU32("<DEFAULT_SAMPLE_DESCRIPTION_INDEX>%d</DEFAULT_SAMPLE_DESCRIPTION_INDEX>\n",
               default_sample_description_index);
    w.WriteU32("<DEFAULT_SAMPLE_DURATION>%d</DEFAULT_SAMPLE_DURATION>\n", default_sample_duration);
    w.WriteU32("<DEFAULT_SAMPLE_SIZE>%d</DEFAULT_SAMPLE_SIZE>\n", default_sample_size);
    w.WriteU32("<DEFAULT_SAMPLE_FLAGS>%d</DEFAULT_SAMPLE_FLAGS>\n", default_sample_flags);
}

int TfhdBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    track_ID = source.ReadU32();
    // The only 64-bit field here, which makes the fixed run 28 bytes long: 4 + 8 + 4 * 4.
    base_data_offset = source.ReadU64();
    sample_description_index = source.ReadU32();
    default_sample_duration = source.ReadU32();
    default_sample_size = source.ReadU32();
    default_sample_flags = source.ReadU32();
    return 0;
}

void TfhdBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<TRACK_ID>%d</TRACK_ID>\n", track_ID);
    w.WriteU64("<BASE_DATA_OFFSET>%d</BASE_DATA_OFFSET>\n", base_data_offset);
    w.WriteU32("<SAMPLE_DESCRIPTION_INDEX>%d</SAMPLE_DESCRIPTION_INDEX>\n", sample_description_index);
    w.WriteU32("<DEFAULT_SAMPLE_DURATION>%d</DEFAULT_SAMPLE_DURATION>\n", default_sample_duration);
    w.WriteU32("<DEFAULT_SAMPLE_SIZE>%d</DEFAULT_SAMPLE_SIZE>\n", default_sample_size);
    // Printed in hex, while trex prints its flags in decimal: 65536 shows as 0x10000 here and as
    // 65536 there.
    w.WriteU32("<DEFAULT_SAMPLE_FLAGS>0x%x</DEFAULT_SAMPLE_FLAGS>\n", default_sample_flags);
}

int TrunBox::Read(MP4BoxReader& source) {
    if (ReadVersionAndFlags(source) != 0) return -1;
    // The list order is the file order. Eight fields make 32 bytes whatever sample_count holds,
    // since the count is stored and not used as a loop bound.
    for (std::uint32_t* v : {&sample_count, &data_offset, &first_sample_flags, &sample_duration, &sample_size,
                             &sample_flags, &sample_composition_time_offset, &sample_degradation_priority})
        *v = source.ReadU32();
    return 0;
}

void TrunBox::PrintBody(XmlWriter& w) {
    FullBoxPrint(w, version, flags);
    w.WriteU32("<SAMPLE_COUNT>%d</SAMPLE_COUNT>\n", sample_count);
    w.WriteU32("<DATA_OFFSET>%d</DATA_OFFSET>\n", data_offset);
    w.WriteU32("<FIRST_SAMPLE_FLAGS>%d</FIRST_SAMPLE_FLAGS>\n", first_sample_flags);
    w.WriteU32("<SAMPLE_DURATION>%d</SAMPLE_DURATION>\n", sample_duration);
    w.WriteU32("<SAMPLE_SIZE>%d</SAMPLE_SIZE>\n", sample_size);
    w.WriteU32("<SAMPLE_FLAGS>0x%x</SAMPLE_FLAGS>\n", sample_flags);
    w.WriteU32("<SAMPLE_COMPOSITION_TIME_OFFSET>%d</SAMPLE_COMPOSITION_TIME_OFFSET>\n",
               sample_composition_time_offset);
    w.WriteU32("<SAMPLE_DEGRADATION_PRIORITY>%d</SAMPLE_DEGRADATION_PRIORITY>\n", sample_degradation_priority);
}

int MvexBox::Read(MP4BoxReader& source) {
    // Children start after the 8 bytes of size and type. A nonzero return from the callback ends
    // the walk, which is how HoldOnce refuses a duplicate.
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("mehd"): return HoldOnce(*this, mehd, new MehdBox(type, pos, sz, this), source);
            case FourCC("trex"): return HoldOnce(*this, trex, new TrexBox(pos, sz, this), source);
            default: AddPlainBox(*this, type, pos, sz, source); return 0;
        }
    });
}

int TrafBox::Read(MP4BoxReader& source) {
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            case FourCC("tfhd"): return HoldOnce(*this, tfhd, new TfhdBox(pos, sz, this), source);
            case FourCC("trun"):
                // Earlier trun boxes stay in the tree. The test keeps the previous pointer when
                // the new box could not be added.
                if (TrunBox* t = AddAndRead(*this, new TrunBox(pos, sz, this), source)) trun = t;
                return 0;
            default: AddPlainBox(*this, type, pos, sz, source); return 0;
        }
    });
}

int MoofBox::Read(MP4BoxReader& source) {
    return WalkChildren(source, *this, offset + 8, [&](std::int64_t pos, std::int32_t sz, std::uint32_t type) {
        switch (type) {
            // The type is passed on because MehdBox is shared and needs it later to choose its
            // tag.
            case FourCC("mfhd"): return HoldOnce(*this, mfhd, new MehdBox(type, pos, sz, this), source);
            case FourCC("traf"):
                if (TrafBox* t = AddAndRead(*this, new TrafBox(pos, sz, this), source)) traf = t;
                return 0;
            default: return 0;  // skipped without a node
        }
    });
}

}  // namespace mp4
