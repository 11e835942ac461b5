// The MPEG-4 visual header objects of an MPEG-4 visual decoder-specific
// info (ISO/IEC 14496-2): visual object sequence, visual object, video
// signal type, user data and video object layer. They exist for the dump:
// each reads its header through the bit reader of a memory reader over the
// payload and prints itself as one element.
#pragma once

#include <cstdint>
#include <string>

#include "mp4/xml_node.h"

namespace mp4 {

class MP4ByteSource;

// The kind given to XmlNode makes BoxVisitor route these nodes to VisitVisualHeader and
// LeaveVisualHeader. Those receive a plain XmlNode, so a visitor that needs code or name must cast
// it itself.
class VisualHeader : public XmlNode {
public:
    VisualHeader(std::uint32_t c, const char* n, std::int64_t off, XmlNode* p)
        : XmlNode(kVisualHeaderNode), code(c), parent(p), name(n) {
        // Assigned in the body because offset belongs to the base class and cannot stand in this
        // initializer list. Passing p does not add the node to p's children; that takes AddChild.
        offset = off;
    }
    void PrintOpen(XmlWriter& w) override;
    void PrintClose(XmlWriter& w) override;

    std::uint32_t code;  // the start-code value it stands for
    XmlNode* parent;     // not owned
    std::string name;

protected:
    // Replaces a child of one kind: made at the source's position, read,
    // added.
    template <class T>
    T* MakeChild(T*& held, MP4BoxReader& source);
};

class UserData : public VisualHeader {
public:
    UserData(std::int64_t off, XmlNode* p) : VisualHeader(0xB2, "user_data", off, p) {}
    int Read(MP4BoxReader& source) override;

    std::int32_t first = 0;  // the first 32 bits
};

class VideoSignalType : public VisualHeader {
public:
    VideoSignalType(std::int64_t off, XmlNode* p) : VisualHeader(0xB3, "video_signal_type", off, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    // Fields start at zero, so a zero alone does not tell an absent value from one coded as zero.
    // Check video_signal_type, then colour_description, before relying on the values that depend
    // on them.
    std::uint8_t video_signal_type = 0;
    std::uint8_t video_format = 0;
    std::uint8_t video_range = 0;
    std::uint8_t colour_description = 0;
    std::uint8_t colour_primaries = 0;
    std::uint8_t transfer_characteristics = 0;
    std::uint8_t matrix_coefficients = 0;
};

// define_vop_complexity_estimation_header().
struct ComplexityEstimation {
    std::uint8_t estimation_method = 0;
    // The disable flags work in reverse: 0 means that the flags of the group are coded. Since 0 is
    // also the start value, a struct that was not filled looks like one with its groups enabled
    // and no estimate selected.
    std::uint8_t shape_complexity_estimation_disable = 0;
    std::uint8_t opaque = 0, transparent = 0, intra_cae = 0, inter_cae = 0, no_update = 0, upsampling = 0;
    std::uint8_t texture_complexity_estimation_set_1_disable = 0;
    std::uint8_t intra_blocks = 0, inter_blocks = 0, inter4v_blocks = 0, not_coded_blocks = 0;
    std::uint8_t texture_complexity_estimation_set_2_disable = 0;
    std::uint8_t dct_coefs = 0, dct_lines = 0, vlc_symbols = 0, vlc_bits = 0;
    std::uint8_t motion_compensation_complexity_disable = 0;
    std::uint8_t apm = 0, npm = 0, interpolate_mc_q = 0, forw_back_mc_q = 0, halfpel2 = 0, halfpel4 = 0;
    std::uint8_t version2_complexity_estimation_disable = 0;
    std::uint8_t sadct = 0, quarterpel = 0;
};

class VideoObjectLayer : public VisualHeader {
public:
    // The standard gives layers the start codes 0x20 to 0x2F. The fixed 0x20 therefore marks the
    // kind of header and does not tell which layer number the stream used.
    VideoObjectLayer(std::int64_t off, XmlNode* p) : VisualHeader(0x20, "video_object_layer", off, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t start_code = 0;
    std::int32_t random_accessible_vol = 0;
    std::int32_t video_object_type_indication = 0;
    std::int32_t is_object_layer_identifier = 0;
    std::uint8_t video_object_layer_verid = 0;
    std::uint8_t video_object_layer_priority = 0;
    // The standard codes par_width and par_height just for the value 15, the extended ratio. For
    // other values they can be zero, so do not divide by them without checking this field.
    std::int32_t aspect_ratio_info = 0;
    std::int32_t par_width = 0;
    std::int32_t par_height = 0;
    std::int32_t vol_control_parameters = 0;
    std::uint8_t chroma_format = 0;
    std::uint8_t low_delay = 0;
    std::uint8_t vbv_parameters = 0;
    // The standard splits these numbers so that a marker bit can stand between the halves, and the
    // latter halves differ in width: 15 bits for the bit rate, 3 for the buffer size, 15 for the
    // occupancy. Halves 1 and 5 thus join to 1 * 32768 + 5 = 32773 as a bit rate, but to 1 * 8 + 5
    // = 13 as a buffer size.
    std::int32_t first_half_bit_rate = 0, latter_half_bit_rate = 0;
    std::int32_t first_half_vbv_buffer_size = 0, latter_half_vbv_buffer_size = 0;
    std::int32_t first_half_vbv_occupancy = 0, latter_half_vbv_occupancy = 0;
    std::int32_t video_object_layer_shape = 0;
    std::uint8_t video_object_layer_shape_extension = 0;
    std::int32_t vop_time_increment_resolution = 0;
    std::int32_t fixed_vop_rate = 0;
    // Its width in the stream depends on vop_time_increment_resolution: as many bits as the values
    // from 0 to resolution - 1 need, and at least one. A resolution of 25 gives 5 bits, so the
    // resolution has to be known before this can be read.
    std::int32_t fixed_vop_time_increment = 0;
    std::int32_t video_object_layer_width = 0;
    std::int32_t video_object_layer_height = 0;
    std::int32_t interlaced = 0;
    std::int32_t obmc_disable = 0;
    std::int32_t sprite_enable = 0;
    std::int32_t sprite_width = 0, sprite_height = 0, sprite_left_coordinate = 0, sprite_top_coordinate = 0;
    std::int32_t no_of_sprite_warping_points = 0;
    std::int32_t sprite_warping_accuracy = 0;
    std::int32_t sprite_brightness_change = 0;
    std::int32_t low_latency_sprite_enable = 0;
    std::int32_t sadct_disable = 0;
    std::int32_t not_8_bit = 0;
    // When not_8_bit is 0 the standard implies a precision of 5 and 8 bits per pixel, while these
    // two fields start at zero. Test not_8_bit before calculating with them.
    std::int32_t quant_precision = 0;
    std::int32_t bits_per_pixel = 0;
    std::int32_t no_gray_quant_update = 0;
    std::int32_t composition_method = 0;
    std::int32_t linear_composition = 0;
    std::int32_t quant_type = 0;
    std::int32_t load_intra_quant_mat = 0;
    // The standard sends the values in zigzag order and lets a zero end the list early. Code that
    // fills the array must also stop after 64 values, since index 64 lies outside it.
    std::uint8_t intra_quant_mat[64] = {};
    std::int32_t load_intra_quant_mat_grayscale = 0;
    std::uint8_t intra_quant_mat_grayscale[64] = {};
    std::int32_t load_nonintra_quant_mat_grayscale = 0;
    std::uint8_t nonintra_quant_mat_grayscale[64] = {};
    std::uint8_t aux_comp_count = 0;  // nothing sets it
    std::int32_t quarter_sample = 0;
    std::int32_t complexity_estimation_disable = 0;
    ComplexityEstimation complexity;
    std::int32_t resync_marker_disable = 0;
    std::int32_t data_partitioned = 0;
    std::int32_t reversible_vlc = 0;
    std::int32_t newpred_enable = 0;
    std::int32_t requested_upstream_message_type = 0;
    std::int32_t newpred_segment_type = 0;
    std::int32_t reduced_resolution_vop_enable = 0;
    std::int32_t scalability = 0;
    std::uint8_t hierarchy_type = 0, ref_layer_id = 0, ref_layer_sampling_direc = 0;
    std::uint8_t hor_sampling_factor_n = 0, hor_sampling_factor_m = 0;
    std::uint8_t vert_sampling_factor_n = 0, vert_sampling_factor_m = 0;
    std::uint8_t enhancement_type = 0, use_ref_shape = 0, use_ref_texture = 0;
    std::uint8_t shape_hor_sampling_factor_n = 0, shape_hor_sampling_factor_m = 0;
    std::uint8_t shape_vert_sampling_factor_n = 0, shape_vert_sampling_factor_m = 0;
    std::int32_t marker = 0;  // the last marker bit read

private:
    void ReadComplexity(MP4ByteSource& source);
    void PrintComplexity(XmlWriter& w);
};

class VisualObject : public VisualHeader {
public:
    VisualObject(std::int64_t off, XmlNode* p) : VisualHeader(0xB5, "visual_object", off, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t start_code = 0;
    std::uint8_t is_visual_object_identifier = 0;
    std::uint8_t visual_object_verid = 0;
    std::uint8_t visual_object_priority = 0;
    std::uint8_t visual_object_type = 0;
    // These pointers are shortcuts to nodes that the children list owns through unique_ptr.
    // RemoveChild destroys the node, so a shortcut to it has to be cleared or replaced at the same
    // time, or it dangles.
    VideoSignalType* videoSignalType = nullptr;
    UserData* userData = nullptr;
    VideoObjectLayer* videoObjectLayer = nullptr;
};

class VisualObjectSequence : public VisualHeader {
public:
    VisualObjectSequence(std::int64_t off, XmlNode* p) : VisualHeader(0xB0, "visual_object_sequence", off, p) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::int32_t start_code_value = 0;
    std::uint8_t profile_and_level_indication = 0;
    UserData* userData = nullptr;
    VisualObject* visualObject = nullptr;
};

}  // namespace mp4
