/*
 * Parses the MPEG-4 visual headers bit by bit and dumps them as XML. A sequence header makes its
 * visual object, which in turn makes the signal type, user data and object layer it finds.
 * MakeChild builds each child at the source's current position and reads it at once, so the one
 * shared bit position carries the parse from header to header and the order of reads is the order
 * in the stream. Earlier values decide which later fields exist, so a condition changed in a Read
 * usually needs the same change in its PrintBody.
 */
#include "mp4/visual_headers.h"

#include "mp4/byte_source.h"

namespace mp4 {

namespace {

// Shape values of video_object_layer_shape.
constexpr int kRectangular = 0;
constexpr int kBinary = 1;
constexpr int kBinaryOnly = 2;
constexpr int kGrayscale = 3;

// sprite_enable values.
constexpr int kSpriteStatic = 1;
// This kind carries no sprite size, position or low-latency flag; just the warping fields follow
// it.
constexpr int kSpriteGmc = 2;

// The aspect ratio code that announces an explicit width and height, 8 bits each.
constexpr int kExtendedPar = 15;

// n must not exceed 8, or the upper bits are lost in the cast.
std::uint8_t Bits8(MP4ByteSource& s, int n) { return static_cast<std::uint8_t>(s.ReadBits(n)); }

// The code comes from 4 bits: 0 to 5 have names, 15 is the explicit ratio, and 6 to 14 come out as
// reserved.
const char* AspectRatioName(std::int32_t v) {
    static const char* const kNames[] = {"forbidden", "1:1,square", "12:11", "10:11", "16:11", "40:33"};
    if (v >= 0 && v <= 5) return kNames[v];
    return v == kExtendedPar ? "extended PAR" : "reserved";
}

// A quantiser matrix: up to 64 values, ending after a 0.
void ReadMatrix(MP4ByteSource& s, std::uint8_t* out) {
    // Values 8, 17, 0 take 24 bits and stop there, with the 0 stored as the end mark that
    // PrintBody looks for; entries behind it keep what they held. A null out still consumes the
    // bits, so the fields after the matrix are found.
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t v = Bits8(s, 8);
        if (out) out[i] = v;
        if (v == 0) break;
    }
}

}  // namespace

// Opening and closing are separate calls, which leaves room for the children's output between
// them.
void VisualHeader::PrintOpen(XmlWriter& w) {
    w.Printf("<%s", name.c_str());
    w.Printf(" offset=\"%lld\" >\n", static_cast<long long>(offset));
    PrintBody(w);
}

void VisualHeader::PrintClose(XmlWriter& w) { w.Printf("</%s>\n", name.c_str()); }

// Replaces the child kept in held, so reading a header again does not pile up children. The result
// is null if AddChild refuses the new one. The child's own Read result is not passed on: a child
// whose Read returned -1 stays in the tree with whatever it had read by then.
template <class T>
T* VisualHeader::MakeChild(T*& held, MP4BoxReader& source) {
    if (held) RemoveChild(held);
    // Cleared before the new child is tried, so that a refusal does not leave held pointing at the
    // removed one.
    held = nullptr;
    auto* child = new T(source.Tell(), this);
    if (!AddChild(child)) return nullptr;
    child->Read(source);
    held = child;
    return child;
}

// ---------------------------------------------------------------------------
// Visual object sequence, visual object, video signal type, user data

int VisualObjectSequence::Read(MP4BoxReader& source) {
    // NextStartCode yields the code's last byte, hence the comparison with 0xB0 and not 0x1B0.
    start_code_value = source.NextStartCode();
    if (start_code_value != 0xB0) return -1;
    profile_and_level_indication = Bits8(source, 8);
    // Peeked and not read, because UserData::Read takes these 32 bits itself. Without user data
    // the visual object starts right here.
    if (source.PeekBits(32) == 0x1B2) MakeChild(userData, source);
    MakeChild(visualObject, source);
    return 0;
}

void VisualObjectSequence::PrintBody(XmlWriter& w) {
    w.Printf("<visual_object_sequence_start_code val=\"0x%x\"/>\n", start_code_value);
    w.Printf("<profile_and_level_indication val=\"0x%x\"/>\n", profile_and_level_indication);
}

int VisualObject::Read(MP4BoxReader& source) {
    start_code = source.ReadBits(32);
    // The whole 32-bit code has been read, but its last byte alone is tested, as in 0x000001B5.
    if ((start_code & 0xFF) != 0xB5) return -1;
    is_visual_object_identifier = Bits8(source, 1);
    if (is_visual_object_identifier) {
        visual_object_verid = Bits8(source, 4);
        visual_object_priority = Bits8(source, 3);
    } else {
        // Version 1 is the default when the stream names none. The object layer inherits this
        // value and picks its bit layout by it, so it must be set before that child is made.
        visual_object_verid = 1;
    }
    visual_object_type = Bits8(source, 4);
    // Types 1 and 2 carry a signal type; for others the next start code is looked for straight
    // away.
    if (visual_object_type == 1 || visual_object_type == 2) MakeChild(videoSignalType, source);
    if (source.AlignedNextStartCode() == 0xB2) {
        MakeChild(userData, source);
        // UserData stops in front of the start code that ended it. These 32 bits take that code,
        // so that the layer begins reading at its own.
        source.ReadBits(32);
    }
    // The layer looks up the version through its parent, so this object's fields must be complete
    // by now.
    if (visual_object_type == 1) MakeChild(videoObjectLayer, source);
    return 0;
}

void VisualObject::PrintBody(XmlWriter& w) {
    w.Printf("<visual_object_start_code val=\"0x%x\"/>\n", start_code);
    w.Printf("<is_visual_object_identifier val=\"0x%x\"/>\n", is_visual_object_identifier);
    if (is_visual_object_identifier) {
        w.Printf("<visual_object_verid val=\"0x%x\"/>\n", visual_object_verid);
        w.Printf("<visual_object_priority val=\"0x%x\"/>\n", visual_object_priority);
    }
    w.Printf("<visual_object_type val=\"0x%x(%s)\"/>\n", visual_object_type,
             visual_object_type == 1 ? "Video ID" : "Unknown");
}

// Each flag opens the next group, so the header takes 1 bit, 6 bits, or 30 with the colour
// description. Fields of a closed group keep their earlier values, and PrintBody leaves them out
// by the same two tests.
int VideoSignalType::Read(MP4BoxReader& source) {
    video_signal_type = Bits8(source, 1);
    if (video_signal_type) {
        video_format = Bits8(source, 3);
        video_range = Bits8(source, 1);
        colour_description = Bits8(source, 1);
        if (colour_description) {
            colour_primaries = Bits8(source, 8);
            transfer_characteristics = Bits8(source, 8);
            matrix_coefficients = Bits8(source, 8);
        }
    }
    return 0;
}

void VideoSignalType::PrintBody(XmlWriter& w) {
    w.Printf("<video_signal_type val=\"0x%x\"/>\n", video_signal_type);
    if (!video_signal_type) return;
    w.Printf("<video_format val=\"0x%x\"/>\n", video_format);
    w.Printf("<video_range val=\"0x%x\"/>\n", video_range);
    w.Printf("<colour_description val=\"0x%x\"/>\n", colour_description);
    if (!colour_description) return;
    w.Printf("<colour_primaries val=\"0x%x\"/>\n", colour_primaries);
    w.Printf("<transfer_characteristics val=\"0x%x\"/>\n", transfer_characteristics);
    w.Printf("<matrix_coefficients val=\"0x%x\"/>\n", matrix_coefficients);
}

// Takes 32 bits as they come, then skips byte by byte until the next 24 bits are the start code
// prefix 0x000001 or the data ends. The prefix is just peeked, so the caller still finds it in
// place. The skipped text is not stored.
int UserData::Read(MP4BoxReader& source) {
    first = source.ReadBits(32);
    while (source.Tell() < source.GetSize() && source.PeekBits(24) != 1) source.ReadBits(8);
    return 0;
}

// ---------------------------------------------------------------------------
// Video object layer

int VideoObjectLayer::Read(MP4BoxReader& source) {
    // 0x12F is the last of the object layer start codes. The test peeks, so a refusal leaves the
    // source where it was.
    if (source.PeekBits(32) > 0x12F) return -1;
    auto bits = [&](int n) { return source.ReadBits(n); };
    auto bits8 = [&](int n) { return Bits8(source, n); };
    // Marker bits stop long runs of zeros from imitating a start code. They must be consumed to
    // keep later fields in step; the value is kept in one member that the next marker overwrites,
    // and it decides nothing here.
    auto markerBit = [&] { marker = bits(1); };

    start_code = bits(32);
    random_accessible_vol = bits(1);
    video_object_type_indication = bits(8);
    is_object_layer_identifier = bits(1);
    if (is_object_layer_identifier) {
        video_object_layer_verid = bits8(4);
        video_object_layer_priority = bits8(3);
    } else {
        // Without its own identifier the layer takes the version of the visual object above it. A
        // parent of another type gives 0, which the tests below treat like a version later than 1.
        const auto* vo = dynamic_cast<const VisualObject*>(parent);
        video_object_layer_verid = vo ? vo->visual_object_verid : 0;
    }
    // This decides the layout from here on: version 1 has a one-bit sprite_enable and lacks the
    // shape extension, sadct, quarter-sample, newpred and reduced-resolution fields.
    const bool verid1 = video_object_layer_verid == 1;
    aspect_ratio_info = bits(4);
    if (aspect_ratio_info == kExtendedPar) {
        par_width = bits(8);
        par_height = bits(8);
    }
    vol_control_parameters = bits(1);
    if (vol_control_parameters) {
        chroma_format = bits8(2);
        low_delay = bits8(1);
        vbv_parameters = bits8(1);
        if (vbv_parameters) {
            // Rate, buffer size and occupancy are each split in two, with markers between, and
            // stay split in the members. The buffer size has 15 upper and 3 lower bits, so its
            // full value would be first * 8 + latter. The block takes 79 bits including its
            // markers.
            first_half_bit_rate = bits(15);
            markerBit();
            latter_half_bit_rate = bits(15);
            markerBit();
            first_half_vbv_buffer_size = bits(15);
            markerBit();
            latter_half_vbv_buffer_size = bits(3);
            first_half_vbv_occupancy = bits(11);
            markerBit();
            latter_half_vbv_occupancy = bits(15);
            markerBit();
        }
    }
    video_object_layer_shape = bits(2);
    if (video_object_layer_shape == kGrayscale && !verid1) video_object_layer_shape_extension = bits8(4);
    markerBit();
    vop_time_increment_resolution = bits(16);
    markerBit();
    fixed_vop_rate = bits(1);
    if (fixed_vop_rate) {
        // Finds the smallest width from 1 to 16 bits with 2^n at least the resolution. A
        // resolution of 30 gives n = 5, since 32 >= 30, and 30000 gives 15; 0 and 1 stay at 1 bit.
        // A wrong width would shift each field after this one.
        int n = 1;
        while (n < 16 && (1 << n) < vop_time_increment_resolution) ++n;
        fixed_vop_time_increment = bits(n);
    }

    // A layer of pure shape ends early: no size, sprite, quantiser or complexity fields follow.
    // Those members keep their earlier values, and PrintBody returns at the same point.
    if (video_object_layer_shape == kBinaryOnly) {
        if (!verid1) {
            scalability = bits(1);
            if (scalability) {
                ref_layer_id = bits8(4);
                shape_hor_sampling_factor_n = bits8(5);
                shape_hor_sampling_factor_m = bits8(5);
                shape_vert_sampling_factor_n = bits8(5);
                shape_vert_sampling_factor_m = bits8(5);
            }
        }
        resync_marker_disable = bits(1);
        return 0;
    }

    // Other shapes have no size in this header, so width and height are read for rectangular
    // layers alone. At 13 bits each they reach 8191 at most.
    if (video_object_layer_shape == kRectangular) {
        markerBit();
        video_object_layer_width = bits(13);
        markerBit();
        video_object_layer_height = bits(13);
        markerBit();
    }
    interlaced = bits(1);
    obmc_disable = bits(1);
    // With one bit the value can be 0 or 1, so kSpriteGmc cannot occur in a version 1 layer.
    sprite_enable = bits(verid1 ? 1 : 2);
    if (sprite_enable == kSpriteStatic || sprite_enable == kSpriteGmc) {
        // A static sprite adds its size and position here, four 13-bit values with a marker each,
        // 56 bits in all.
        if (sprite_enable != kSpriteGmc) {
            sprite_width = bits(13);
            markerBit();
            sprite_height = bits(13);
            markerBit();
            sprite_left_coordinate = bits(13);
            markerBit();
            sprite_top_coordinate = bits(13);
            markerBit();
        }
        no_of_sprite_warping_points = bits(6);
        sprite_warping_accuracy = bits(2);
        sprite_brightness_change = bits(1);
        if (sprite_enable != kSpriteGmc) low_latency_sprite_enable = bits(1);
    }
    if (!verid1 && video_object_layer_shape != kRectangular) sadct_disable = bits(1);
    not_8_bit = bits(1);
    // The precision and pixel depth are present just when the flag is set; otherwise the members
    // are left as they were.
    if (not_8_bit) {
        quant_precision = bits(4);
        bits_per_pixel = bits(4);
    }
    if (video_object_layer_shape == kGrayscale) {
        no_gray_quant_update = bits(1);
        composition_method = bits(1);
        linear_composition = bits(1);
    }
    quant_type = bits(1);
    if (quant_type) {
        load_intra_quant_mat = bits(1);
        if (load_intra_quant_mat) ReadMatrix(source, intra_quant_mat);
        // The matrix is not kept, but its bits still have to be consumed or the fields behind it
        // would be read from the wrong place.
        if (bits(1)) ReadMatrix(source, nullptr);  // load_nonintra_quant_mat: not kept
        if (video_object_layer_shape == kGrayscale) {
            // Each pass writes the same flags and matrices, so what remains afterwards belongs to
            // the last component.
            for (int i = 0; i < aux_comp_count; ++i) {
                load_intra_quant_mat_grayscale = bits(1);
                if (load_intra_quant_mat_grayscale) ReadMatrix(source, intra_quant_mat_grayscale);
                load_nonintra_quant_mat_grayscale = bits(1);
                if (load_nonintra_quant_mat_grayscale) ReadMatrix(source, nonintra_quant_mat_grayscale);
            }
        }
    }
    if (!verid1) quarter_sample = bits(1);
    complexity_estimation_disable = bits(1);
    // The flag is a disable bit: 0 means that the complexity header follows.
    if (!complexity_estimation_disable) ReadComplexity(source);
    resync_marker_disable = bits(1);
    data_partitioned = bits(1);
    if (data_partitioned) reversible_vlc = bits(1);
    if (!verid1) {
        newpred_enable = bits(1);
        if (newpred_enable) {
            requested_upstream_message_type = bits(2);
            newpred_segment_type = bits(1);
        }
        reduced_resolution_vop_enable = bits(1);
    }
    scalability = bits(1);
    // The enhancement layer fields take 27 bits. A binary shape with hierarchy_type 0 adds 22
    // more, and its shape factors go to the same members as in the kBinaryOnly branch above.
    if (scalability) {
        hierarchy_type = bits8(1);
        ref_layer_id = bits8(4);
        ref_layer_sampling_direc = bits8(1);
        hor_sampling_factor_n = bits8(5);
        hor_sampling_factor_m = bits8(5);
        vert_sampling_factor_n = bits8(5);
        vert_sampling_factor_m = bits8(5);
        enhancement_type = bits8(1);
        if (video_object_layer_shape == kBinary && hierarchy_type == 0) {
            use_ref_shape = bits8(1);
            use_ref_texture = bits8(1);
            shape_hor_sampling_factor_n = bits8(5);
            shape_hor_sampling_factor_m = bits8(5);
            shape_vert_sampling_factor_n = bits8(5);
            shape_vert_sampling_factor_m = bits8(5);
        }
    }
    return 0;
}

namespace {

// define_vop_complexity_estimation_header(): groups of one-bit flags, each
// behind a disable bit, some followed by a marker bit.
using CE = ComplexityEstimation;
// Pairs the XML name with a pointer to the member, so reading and printing run over one table and
// cannot differ in names or order.
struct ComplexityFlag {
    const char* name;
    std::uint8_t CE::*field;
};
// disable is read ahead of the flags, and markerAfter says whether a marker bit closes the group.
struct ComplexityGroup {
    const char* disableName;
    std::uint8_t CE::*disable;
    std::initializer_list<ComplexityFlag> flags;
    bool markerAfter;
};
// The order of groups and of flags is the order of the bits in the stream as well as of the dump.
// Moving, adding or removing an entry shifts everything read after it.
const ComplexityGroup kComplexityGroups[] = {
    {"shape_complexity_estimation_disable",
     &CE::shape_complexity_estimation_disable,
     {{"opaque", &CE::opaque},
      {"transparent", &CE::transparent},
      {"intra_cae", &CE::intra_cae},
      {"inter_cae", &CE::inter_cae},
      {"no_update", &CE::no_update},
      {"upsampling", &CE::upsampling}},
     false},
    {"texture_complexity_estimation_set_1_disable",
     &CE::texture_complexity_estimation_set_1_disable,
     {{"intra_blocks", &CE::intra_blocks},
      {"inter_blocks", &CE::inter_blocks},
      {"inter4v_blocks", &CE::inter4v_blocks},
      {"not_coded_blocks", &CE::not_coded_blocks}},
     true},
    {"texture_complexity_estimation_set_2_disable",
     &CE::texture_complexity_estimation_set_2_disable,
     {{"dct_coefs", &CE::dct_coefs},
      {"dct_lines", &CE::dct_lines},
      {"vlc_symbols", &CE::vlc_symbols},
      {"vlc_bits", &CE::vlc_bits}},
     false},
    {"motion_compensation_complexity_disable",
     &CE::motion_compensation_complexity_disable,
     {{"apm", &CE::apm},
      {"npm", &CE::npm},
      {"interpolate_mc_q", &CE::interpolate_mc_q},
      {"forw_back_mc_q", &CE::forw_back_mc_q},
      {"halfpel2", &CE::halfpel2},
      {"halfpel4", &CE::halfpel4}},
     true},
};
// Only with estimation_method 1.
const ComplexityGroup kVersion2Group = {"version2_complexity_estimation_disable",
                                        &CE::version2_complexity_estimation_disable,
                                        {{"sadct", &CE::sadct}, {"quarterpel", &CE::quarterpel}},
                                        false};

}  // namespace

void VideoObjectLayer::ReadComplexity(MP4ByteSource& s) {
    CE& c = complexity;
    c.estimation_method = Bits8(s, 2);
    // Methods 2 and 3 have no known layout here, so nothing beyond the two method bits is
    // consumed. PrintComplexity stops on the same test.
    if (c.estimation_method != 0 && c.estimation_method != 1) return;
    auto read = [&](const ComplexityGroup& g) {
        c.*g.disable = Bits8(s, 1);
        // A disabled group has no flag bits in the stream: its members are set to 0 without
        // reading.
        for (const ComplexityFlag& f : g.flags) c.*f.field = c.*g.disable ? 0 : Bits8(s, 1);
        // The marker is there even when the group is disabled. With method 0 the header thus takes
        // 8 bits if each group is disabled and 28 if none is.
        if (g.markerAfter) marker = s.ReadBits(1);
    };
    for (const ComplexityGroup& g : kComplexityGroups) read(g);
    if (c.estimation_method == 1) read(kVersion2Group);
}

// Relies on ReadComplexity having filled the members. Of a disabled group it prints the disable
// flag alone.
void VideoObjectLayer::PrintComplexity(XmlWriter& w) {
    const CE& c = complexity;
    w.Printf("<estimation_method val=\"%d\"/>\n", c.estimation_method);
    if (c.estimation_method != 0 && c.estimation_method != 1) return;
    auto print = [&](const ComplexityGroup& g) {
        w.Printf("<%s val=\"%d\"/>\n", g.disableName, c.*g.disable);
        if (c.*g.disable) return;
        for (const ComplexityFlag& f : g.flags) w.Printf("<%s val=\"%d\"/>\n", f.name, c.*f.field);
    };
    for (const ComplexityGroup& g : kComplexityGroups) print(g);
    if (c.estimation_method == 1) print(kVersion2Group);
}

// Repeats the branches of Read, using the stored members in place of the stream. The buffer model
// halves and the marker are read but not shown.
void VideoObjectLayer::PrintBody(XmlWriter& w) {
    const bool verid1 = video_object_layer_verid == 1;
    w.Printf("<video_object_layer_start_code val=\"0x%x\"/>\n", start_code);
    w.Printf("<random_accessible_vol val=\"0x%x\"/>\n", random_accessible_vol);
    w.Printf("<video_object_type_indication val=\"0x%x\"/>\n", video_object_type_indication);
    w.Printf("<is_object_layer_identifier val=\"0x%x\"/>\n", is_object_layer_identifier);
    if (is_object_layer_identifier) {
        w.Printf("<object_layer_identifier>\n");
        w.Printf("<video_object_layer_verid val=\"0x%x\"/>\n", video_object_layer_verid);
        w.Printf("<video_object_layer_priority val=\"0x%x\"/>\n", video_object_layer_priority);
        w.Printf("</object_layer_identifier>\n");
    }
    w.Printf("<aspect_ratio_info val=\"0x%x(%s)\"/>\n", aspect_ratio_info, AspectRatioName(aspect_ratio_info));
    if (aspect_ratio_info == kExtendedPar) {
        w.Printf("<par_width val=\"0x%x\"/>\n", par_width);
        w.Printf("<par_height val=\"0x%x\"/>\n", par_height);
    }
    w.Printf("<vol_control_parameters val=\"0x%x\"/>\n", vol_control_parameters);
    if (vol_control_parameters) {
        w.Printf("<chroma_format val=\"0x%x\"/>\n", chroma_format);
        w.Printf("<low_delay val=\"0x%x\"/>\n", low_delay);
        w.Printf("<vbv_parameters val=\"0x%x\"/>\n", vbv_parameters);
    }
    w.Printf("<video_object_layer_shape val=\"0x%x\"/>\n", video_object_layer_shape);
    // Printed for each layer, whether or not the stream had the field; if it was absent, the
    // member's existing value appears. The same holds for fixed_vop_time_increment below.
    w.Printf("<video_object_layer_shape_extension val=\"%d\"/>\n", video_object_layer_shape_extension);
    w.Printf("<vop_time_increment_resolution val=\"%d\"/>\n", vop_time_increment_resolution);
    w.Printf("<fixed_vop_rate val=\"%d\"/>\n", fixed_vop_rate);
    w.Printf("<fixed_vop_time_increment val=\"%d\"/>\n", fixed_vop_time_increment);

    // Shared by the two places where Read can fill these members: the kBinaryOnly branch and the
    // scalability block.
    auto shapeFactors = [&] {
        w.Printf("<shape_hor_sampling_factor_n val=\"%d\"/>\n", shape_hor_sampling_factor_n);
        w.Printf("<shape_hor_sampling_factor_m val=\"%d\"/>\n", shape_hor_sampling_factor_m);
        w.Printf("<shape_vert_sampling_factor_n val=\"%d\"/>\n", shape_vert_sampling_factor_n);
        w.Printf("<shape_vert_sampling_factor_m val=\"%d\"/>\n", shape_vert_sampling_factor_m);
    };
    if (video_object_layer_shape == kBinaryOnly) {
        if (!verid1) {
            w.Printf("<scalability val=\"%d\"/>\n", scalability);
            if (scalability) {
                w.Printf("<ref_layer_id val=\"%d\"/>\n", ref_layer_id);
                shapeFactors();
            }
        }
        // Matches the early return of Read, so that members this shape did not fill are not
        // printed.
        return;
    }

    if (video_object_layer_shape == kRectangular) {
        w.Printf("<video_object_layer_width val=\"%d\"/>\n", video_object_layer_width);
        w.Printf("<video_object_layer_height val=\"%d\"/>\n", video_object_layer_height);
    }
    w.Printf("<interlaced val=\"%d\"/>\n", interlaced);
    w.Printf("<obmc_disable val=\"%d\"/>\n", obmc_disable);
    w.Printf("<sprite_enable val=\"%d\"/>\n", sprite_enable);
    if (sprite_enable == kSpriteStatic) {
        w.Printf("<sprite_width val=\"%d\"/>\n", sprite_width);
        w.Printf("<sprite_height val=\"%d\"/>\n", sprite_height);
        w.Printf("<sprite_left_coordinate val=\"%d\"/>\n", sprite_left_coordinate);
        w.Printf("<sprite_top_coordinate val=\"%d\"/>\n", sprite_top_coordinate);
    }
    // The warping fields are common to both sprite kinds, while size, position and the low-latency
    // flag are shown for a static sprite alone.
    if (sprite_enable == kSpriteStatic || sprite_enable == kSpriteGmc) {
        w.Printf("<no_of_sprite_warping_pints val=\"%d\"/>\n", no_of_sprite_warping_points);
        w.Printf("<sprite_warping_accuracy val=\"%d\"/>\n", sprite_warping_accuracy);
        w.Printf("<sprite_brightness_change val=\"%d\"/>\n", sprite_brightness_change);
        if (sprite_enable == kSpriteStatic)
            w.Printf("<low_latency_sprite_enable val=\"%d\"/>\n", low_latency_sprite_enable);
    }
    if (!verid1 && video_object_layer_shape != kRectangular)
        w.Printf("<sadct_disable val=\"%d\"/>\n", sadct_disable);
    w.Printf("<not_8_bit val=\"%d\"/>\n", not_8_bit);
    if (not_8_bit) {
        w.Printf("<not_8_bit>\n");
        w.Printf("<quant_precision val=\"%d\"/>\n", quant_precision);
        w.Printf("<bits_per_pixel val=\"%d\"/>\n", bits_per_pixel);
        w.Printf("</not_8_bit>\n");
    }
    if (video_object_layer_shape == kGrayscale) {
        w.Printf("<no_gray_quant_update val=\"%d\"/>\n", no_gray_quant_update);
        w.Printf("<composition_method val=\"%d\"/>\n", composition_method);
        w.Printf("<linear_composition val=\"%d\"/>\n", linear_composition);
    }

    w.Printf("<quant_type val=\"%d\"/>\n", quant_type);
    if (quant_type) {
        w.Printf("<quant_type>\n");
        w.Printf("<load_intra_quant_mat val=\"%d\"/>\n", load_intra_quant_mat);
        if (load_intra_quant_mat) {
            w.Printf("<data>\n");
            // Stops at the 0 that ReadMatrix stored, so 8, 17, 0 prints two values. The bound of
            // 64 covers a full matrix, which has no end mark.
            for (int i = 0; i < 64 && intra_quant_mat[i] != 0; ++i) w.Printf("0x%x", intra_quant_mat[i]);
            w.Printf("\n</data>\n");
        }
        for (int i = 0; i < aux_comp_count; ++i) {
            w.Printf("<load_intra_quant_mat_grayscale val=\"%d\"/>\n", load_intra_quant_mat_grayscale);
            w.Printf("<load_nonintra_quant_mat_grayscale val=\"%d\"/>\n", load_nonintra_quant_mat_grayscale);
        }
        w.Printf("</quant_type>\n");
    }

    if (!verid1) w.Printf("<quarter_sample val=\"%d\"/>\n", quarter_sample);
    w.Printf("<complexity_estimation_disable val=\"%d\"/>\n", complexity_estimation_disable);
    // The inverted flag again: the estimation fields were read just when it is 0.
    if (!complexity_estimation_disable) PrintComplexity(w);

    w.Printf("<resync_marker_disable val=\"%d\"/>\n", resync_marker_disable);
    w.Printf("<data_partitioned val=\"%d\"/>\n", data_partitioned);
    if (data_partitioned) w.Printf("<reversible_vlc val=\"%d\"/>\n", reversible_vlc);
    if (!verid1) {
        w.Printf("<newpred_enable val=\"%d\"/>\n", newpred_enable);
        if (newpred_enable) {
            w.Printf("<requested_upstream_message_type val=\"%d\"/>\n", requested_upstream_message_type);
            w.Printf("<newpred_segment_type val=\"%d\"/>\n", newpred_segment_type);
        }
        w.Printf("<reduced_resolution_vop_enable val=\"%d\"/>\n", reduced_resolution_vop_enable);
    }

    w.Printf("<scalability val=\"%d\"/>\n", scalability);
    if (scalability) {
        w.Printf("<hierachy_type val=\"%d\"/>\n", hierarchy_type);
        w.Printf("<ref_layer_id val=\"%d\"/>\n", ref_layer_id);
        w.Printf("<ref_layer_sampling_direc val=\"%d\"/>\n", ref_layer_sampling_direc);
        w.Printf("<hor_sampling_factr_n val=\"%d\"/>\n", hor_sampling_factor_n);
        w.Printf("<hor_sampling_factr_m val=\"%d\"/>\n", hor_sampling_factor_m);
        w.Printf("<vert_sampling_factr_n val=\"%d\"/>\n", vert_sampling_factor_n);
        w.Printf("<vert_sampling_factr_m val=\"%d\"/>\n", vert_sampling_factor_m);
        w.Printf("<enhancement_type val=\"%d\"/>\n", enhancement_type);
        // use_ref_shape and the shape factors were read under this same test; for other layers
        // they would show values not taken from this block.
        if (video_object_layer_shape == kBinary && hierarchy_type == 0) {
            w.Printf("<use_ref_shape val=\"%d\"/>\n", use_ref_shape);
            w.Printf("<use_ref_texture val=\"%d\"/>\n", use_ref_texture);
            shapeFactors();
        }
    }
}

}  // namespace mp4
