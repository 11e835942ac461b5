// Visual object sequence, video object, VOL and GOV headers; creation and
// release of the decoder state.
#include <cstring>
#include <new>

#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/decoder/vlc_tables.h"

namespace {

// Widens the byte tables into the 16-bit matrices of the context.
void LoadDefaultMatrices(std::int16_t* intra, std::int16_t* nonintra) {
    for (int i = 0; i < 64; ++i) {
        intra[i] = kDefaultIntraQuantMatrix[i];
        nonintra[i] = kDefaultNonIntraQuantMatrix[i];
    }
}

// Reads a loaded matrix: values in zigzag order up to a 0, the last value
// repeated to the end. A first value of 0 leaves nothing to repeat: the
// default matrix is kept then.
void ReadMatrix(MPEG4BitReader* br, std::int16_t* mat, const std::uint8_t* def) {
    int last = 0;
    int i = 0;
    // A matrix with all 64 values has no closing 0, so none is read in that case.
    for (; i < 64; ++i) {
        int v = static_cast<int>(mpeg4_get_bits(br, 8));
        if (v == 0) break;
        mat[kZigzagScan[i]] = static_cast<std::int16_t>(v);
        last = v;
    }
    // The defaults are copied index by index, without the zigzag table that the coded values go
    // through.
    if (i == 0) {
        for (int k = 0; k < 64; ++k) mat[k] = def[k];
        return;
    }
    // For the coded values 8, 17, 0 the first scan position gets 8 and the other 63 get 17.
    for (; i < 64; ++i) mat[kZigzagScan[i]] = static_cast<std::int16_t>(last);
}

// For a resolution of 25 this gives 5 bits, as 2^5 = 32; for 30000 it gives 15. A resolution of 1
// still takes one bit.
int TimeIncrementBits(std::int32_t resolution) {
    // Bits to code 0 .. resolution - 1, at least one.
    int bits = 1;
    while (bits < 16 && (std::int64_t(1) << bits) < resolution) ++bits;
    return bits;
}

// Bits to code a macroblock number from 0 to count - 1. 396 macroblocks need 9 bits, as 2^8 = 256
// is too small; a single one needs 0.
std::int32_t MbNumberBits(std::int32_t count) {
    std::int32_t n = 0;
    while ((std::int64_t(1) << n) < count) ++n;
    return n;
}

}  // namespace

// Prepares a context for mpeg4_create_decoder. Pointers are set to null without being freed, so it
// must not run on a context that still owns state. profile_level, pred_row_buf and the RVLC tables
// are not touched and have to be null or valid already. The result is 0 even if the picture record
// could not be allocated; mpeg4_create_decoder tests for that.
int mpeg4_reset_decoder(MPEG4DecoderContext* dc) {
    dc->vol = nullptr;
    dc->vop = nullptr;
    dc->bvop = nullptr;
    dc->dmv_length_tree = mpeg4_build_vlc_tree(kDmvLengthCodes);
    dc->picture = static_cast<MPEG4Picture*>(mpeg4_aligned_malloc(sizeof(MPEG4Picture), 64));
    if (dc->picture) std::memset(static_cast<void*>(dc->picture), 0, sizeof(MPEG4Picture));
    dc->rvlc_bufs = nullptr;
    dc->coeff_buf = nullptr;
    dc->k = mpeg4_kernel_table_for_cpu();
    LoadDefaultMatrices(dc->intra_quant_mat, dc->nonintra_quant_mat);
    return 0;
}

// Derives the plane layout from the coded size, which must be set first. Strides and row counts
// include 64 extra luma samples. For 176x144 that gives a luma stride of 240 with 208 rows, a
// chroma stride of 120 with 104 rows, and 11 * 9 = 99 macroblocks.
void mpeg4_set_picture_geometry(MPEG4DecoderContext* dc) {
    MPEG4Picture* pic = dc->picture;
    const MPEG4VolState* vol = dc->vol;
    pic->width = vol->coded_width;
    pic->height = vol->coded_height;
    pic->luma_stride = pic->width + 64;
    pic->luma_rows = pic->height + 64;
    pic->chroma_width = pic->width >> 1;
    pic->chroma_height = pic->height >> 1;
    pic->chroma_stride = pic->luma_stride >> 1;
    pic->chroma_rows = pic->luma_rows >> 1;
    pic->mb_width = static_cast<std::uint8_t>((pic->width + 15) / 16);
    pic->mb_height = static_cast<std::uint8_t>((pic->height + 15) / 16);
    pic->mb_count = pic->mb_width * pic->mb_height;
}

// Finds the first VOL or short header picture, reads its header and allocates what the coded size
// and tools call for. Returns the new VOL state, or null on failure. Once vol and vop are attached
// to dc, a failure leaves the parts built so far there, where mpeg4_destroy_decoder releases them.
MPEG4VolState* mpeg4_create_decoder(MPEG4DecoderContext* dc, int forced_width, int forced_height) {
    MPEG4BitReader* br = &dc->br;
    if (!dc->picture) return nullptr;
    // An existing record is reused, so an earlier failed attempt does not lead to a second
    // allocation.
    if (!dc->profile_level) {
        dc->profile_level = new (std::nothrow) MPEG4ProfileLevel{};
        if (!dc->profile_level) return nullptr;
    }
    dc->bvop = nullptr;
    int cls;
    // The search leaves the start code unread, so each branch has to consume bits or leave the
    // loop; otherwise the same code would be found again.
    for (;;) {
        cls = mpeg4_next_start_code(br, 0);
        if (cls == kScVisualObjectSequence) {
            mpeg4_get_bits(br, 32);
            dc->profile_level->profile_and_level_indication =
                static_cast<std::int32_t>(mpeg4_get_bits(br, 8));
        } else if (cls == kScVideoObject) {
            mpeg4_get_bits(br, 32);
        } else if (cls == kScVideoObjectLayer || cls == kScShortHeaderPicture) {
            break;
        } else if (cls == kScSequenceEnd) {
            return nullptr;
        } else {
            mpeg4_get_bits(br, 8);
        }
    }
    // Refuses a context that already has a VOL state, whose pointers would be overwritten below.
    if (dc->vol) return nullptr;
    MPEG4VolState* vol = new (std::nothrow) MPEG4VolState{};
    MPEG4TimeBase* tb = new (std::nothrow) MPEG4TimeBase{};
    MPEG4VopHeader* vop = new (std::nothrow) MPEG4VopHeader{};
    // The three objects are not yet attached to dc, so they are freed here. Deleting a null
    // pointer does nothing, which covers any mix of failures.
    if (!vol || !tb || !vop) {
        delete vol;
        delete tb;
        delete vop;
        return nullptr;
    }
    vol->time_base = tb;
    tb->vop = vop;
    dc->vol = vol;
    dc->vop = vop;
    if (cls == kScVideoObjectLayer) {
        // Takes the three prefix bytes only. mpeg4_read_vol_header reads the fourth byte and
        // checks its range.
        mpeg4_get_bits(br, 24);
        if (mpeg4_read_vol_header(dc, vol, dc->intra_quant_mat, dc->nonintra_quant_mat) < 0) return nullptr;
        // The header reader can also succeed without reading a size, as for object type 18 or a
        // binary-only shape. The zero size and the shape test stop those here.
        if (vol->video_object_layer_shape != kShapeRectangular || vol->coded_width == 0 ||
            vol->coded_height == 0)
            return nullptr;
        MPEG4Picture* p = dc->picture;
        p->short_video_header = 0;
        p->quant_type = static_cast<std::int8_t>(vol->quant_type);
        p->interlaced = vol->interlaced;
        p->obmc_disable = vol->obmc_disable;
        p->quarter_sample = vol->quarter_sample;
        // The display keeps the size from the header while the coded size is rounded up to whole
        // macroblocks: a height of 1080 is displayed, but 1088 is coded.
        dc->display_width = vol->video_object_layer_width;
        dc->display_height = vol->video_object_layer_height;
        dc->display_chroma_width = static_cast<std::uint16_t>(vol->video_object_layer_width >> 1);
        dc->display_chroma_height = static_cast<std::uint16_t>(vol->video_object_layer_height >> 1);
    } else if (mpeg4_init_short_header(dc, forced_width, forced_height) < 0) {
        return nullptr;
    }
    // A limit of 0 means no limit. The test comes before the buffers are allocated, so their size
    // is bounded by it.
    if ((dc->max_width && vol->coded_width > dc->max_width) ||
        (dc->max_height && vol->coded_height > dc->max_height))
        return nullptr;
    if (vol->coded_width > kMPEG4MaxDimension || vol->coded_height > kMPEG4MaxDimension) return nullptr;
    mpeg4_set_picture_geometry(dc);
    MPEG4Picture* pic = dc->picture;
    if (vol->data_partitioned) {
        dc->rvlc_intra_table = mpeg4_build_rvlc_table(kRvlcCodeStrings);
        dc->rvlc_inter_table = mpeg4_build_rvlc_table(kRvlcCodeStrings);
        if (!dc->rvlc_intra_table || !dc->rvlc_inter_table) return nullptr;
    }
    if (!dc->coeff_buf) {
        // One slot serves all macroblocks only without OBMC, data partitioning and short headers.
        // Short header P pictures, for one, run through all GOBs before they are reconstructed.
        bool shared = vol->obmc_disable && !vol->data_partitioned && !vol->short_video_header;
        std::size_t slots = shared ? 1 : static_cast<std::size_t>(pic->mb_count) + 1;
        dc->coeff_shared = shared;
        // A slot is 768 bytes: six blocks of 64 coefficients at two bytes each. A 176x144 picture
        // without sharing gets 100 slots, or 76800 bytes.
        dc->coeff_buf = static_cast<std::int16_t*>(mpeg4_aligned_malloc(slots * 768, 64));
        if (!dc->coeff_buf) return nullptr;
        std::memset(dc->coeff_buf, 0, slots * 768);
    }
    if (!mpeg4_alloc_mb_table(dc, vop)) return nullptr;
    // One allocation holds four areas, and only pred_row_buf may be freed. With 11 macroblocks per
    // row it has 13 * 64 = 832 bytes, and the areas start at bytes 0, 352, 384 and 736. Each row
    // area takes 32 bytes per macroblock, so a change to one offset shifts those after it.
    std::size_t row_bytes = static_cast<std::size_t>(pic->mb_width + 2) * 64;
    dc->pred_row_buf = static_cast<std::uint8_t*>(mpeg4_aligned_malloc(row_bytes, 64));
    if (!dc->pred_row_buf) return nullptr;
    std::memset(dc->pred_row_buf, 0, row_bytes);
    dc->ac_row_luma = reinterpret_cast<std::int16_t*>(dc->pred_row_buf);
    dc->ac_col_luma = reinterpret_cast<std::int16_t*>(dc->pred_row_buf + pic->mb_width * 32);
    dc->ac_row_chroma = reinterpret_cast<std::int16_t*>(dc->pred_row_buf + pic->mb_width * 32 + 32);
    dc->ac_col_chroma = reinterpret_cast<std::int16_t*>(dc->pred_row_buf + pic->mb_width * 64 + 32);
    dc->rvlc_bufs = nullptr;
    if (vol->reversible_vlc) {
        // The holder is attached to dc before its two parts are allocated, so
        // mpeg4_destroy_decoder can free it if one of them fails.
        dc->rvlc_bufs = new (std::nothrow) MPEG4RvlcBufs{};
        if (!dc->rvlc_bufs) return nullptr;
        dc->rvlc_bufs->buffer = new (std::nothrow) MPEG4RvlcBuffer{};
        dc->rvlc_bufs->status = new (std::nothrow) MPEG4RvlcStatus{};
        if (!dc->rvlc_bufs->buffer || !dc->rvlc_bufs->status) return nullptr;
    }
    return vol;
}

// Releases what mpeg4_create_decoder built and nulls the pointers. The picture record and the
// vector length tree stay, so a decoder can be created again on the same context;
// mpeg4_release_tables frees those two.
int mpeg4_destroy_decoder(MPEG4DecoderContext* dc) {
    mpeg4_aligned_free(dc->coeff_buf);
    dc->coeff_buf = nullptr;
    mpeg4_aligned_free(dc->pred_row_buf);
    dc->pred_row_buf = nullptr;
    dc->ac_row_luma = dc->ac_col_luma = dc->ac_row_chroma = dc->ac_col_chroma = nullptr;
    if (dc->rvlc_bufs) {
        // The two parts go before their holder, through which they are reached.
        delete dc->rvlc_bufs->buffer;
        delete dc->rvlc_bufs->status;
        delete dc->rvlc_bufs;
        dc->rvlc_bufs = nullptr;
    }
    mpeg4_free_rvlc_table(dc->rvlc_intra_table);
    mpeg4_free_rvlc_table(dc->rvlc_inter_table);
    dc->rvlc_intra_table = dc->rvlc_inter_table = nullptr;
    mpeg4_free_vop(dc->vop);
    mpeg4_free_vop(dc->bvop);
    dc->vop = dc->bvop = nullptr;
    if (dc->vol) {
        // The time base belongs to the VOL state and has to go first. Its vop pointer was set to
        // the same object as dc->vop, which has been released above, so it is not freed again.
        delete dc->vol->time_base;
        delete dc->vol;
        dc->vol = nullptr;
    }
    delete dc->profile_level;
    dc->profile_level = nullptr;
    return 0;
}

// Frees what mpeg4_reset_decoder allocated. Without the picture record mpeg4_create_decoder
// returns null, so another reset has to come before the next creation.
int mpeg4_release_tables(MPEG4DecoderContext* dc) {
    mpeg4_free_vlc_tree(dc->dmv_length_tree);
    dc->dmv_length_tree = nullptr;
    mpeg4_aligned_free(dc->picture);
    dc->picture = nullptr;
    return 0;
}

// Reads which complexity measures the VOP headers will carry. Each group starts with a disable
// bit, and its flags are in the stream only if that bit is 0. Returns 1, or an error code when one
// of the two marker bits is missing.
int mpeg4_read_complexity_header(MPEG4DecoderContext* dc, MPEG4VolState* vol) {
    MPEG4BitReader* br = &dc->br;
    MPEG4ComplexityDefinition& c = vol->complexity;
    // Clears the flags of an earlier header, so those of a disabled group read as 0.
    c = MPEG4ComplexityDefinition{};
    c.estimation_method = static_cast<std::uint8_t>(mpeg4_get_bits(br, 2));
    // Methods 2 and 3 have no fields known to this reader, so it stops without taking further
    // bits.
    if (c.estimation_method > 1) return 1;
    auto flag = [&]() { return static_cast<std::uint8_t>(mpeg4_get_bit(br)); };
    c.shape_complexity_estimation_disable = flag();
    if (!c.shape_complexity_estimation_disable) {
        c.opaque = flag();
        c.transparent = flag();
        c.intra_cae = flag();
        c.inter_cae = flag();
        c.no_update = flag();
        c.upsampling = flag();
    }
    c.texture_complexity_estimation_set_1_disable = flag();
    if (!c.texture_complexity_estimation_set_1_disable) {
        c.intra_blocks = flag();
        c.inter_blocks = flag();
        c.inter4v_blocks = flag();
        c.not_coded_blocks = flag();
    }
    if (!flag()) return kVolNoComplexityMarker1;
    c.texture_complexity_estimation_set_2_disable = flag();
    if (!c.texture_complexity_estimation_set_2_disable) {
        c.dct_coefs = flag();
        c.dct_lines = flag();
        c.vlc_symbols = flag();
        c.vlc_bits = flag();
    }
    c.motion_compensation_complexity_disable = flag();
    if (!c.motion_compensation_complexity_disable) {
        c.apm = flag();
        c.npm = flag();
        c.interpolate_mc_q = flag();
        c.forw_back_mc_q = flag();
        c.halfpel2 = flag();
        c.halfpel4 = flag();
    }
    if (!flag()) return kVolNoComplexityMarker2;
    // Only method 1 carries the last group.
    if (c.estimation_method == 1) {
        c.version2_complexity_estimation_disable = flag();
        if (!c.version2_complexity_estimation_disable) {
            c.sadct = flag();
            c.quarterpel = flag();
        }
    }
    return 1;
}

// Reads a VOL header from the last byte of its start code on. Nearly every field's position
// depends on the ones before it, so the order of reads and the conditions must stay as they are.
// Returns 1, or an error code; fields read before an error remain changed, which is why
// ReadLaterVol passes in a copy.
int mpeg4_read_vol_header(MPEG4DecoderContext* dc, MPEG4VolState* vol, std::int16_t* intra_mat,
                          std::int16_t* nonintra_mat) {
    MPEG4BitReader* br = &dc->br;
    auto bits = [&](int n) { return mpeg4_get_bits(br, n); };
    // The caller has consumed the three prefix bytes. The low four bits of this byte number the
    // layer, hence the 16 accepted values.
    std::uint32_t value = bits(8);
    if (value < 0x20 || value > 0x2F) return kVolBadStartCode;
    vol->short_video_header = 0;
    vol->random_accessible_vol = static_cast<std::uint8_t>(bits(1));
    vol->video_object_type_indication = static_cast<std::uint8_t>(bits(8));
    // Reading stops here for this type, with the size and all later fields left as they were.
    // Callers have to check for that, since the result is still 1.
    if (vol->video_object_type_indication == 18) return 1;
    vol->is_object_layer_identifier = static_cast<std::uint8_t>(bits(1));
    if (vol->is_object_layer_identifier) {
        vol->video_object_layer_verid = static_cast<std::uint8_t>(bits(4));
        vol->video_object_layer_priority = static_cast<std::uint8_t>(bits(3));
    } else {
        // Version 1 is assumed when none is coded. The version decides below whether several
        // fields are present and how wide sprite_enable is.
        vol->video_object_layer_verid = 1;
    }
    vol->aspect_ratio_info = static_cast<std::uint8_t>(bits(4));
    // The value 15 means that the pixel aspect ratio follows as two explicit bytes.
    if (vol->aspect_ratio_info == 15) {
        vol->par_width = static_cast<std::uint8_t>(bits(8));
        vol->par_height = static_cast<std::uint8_t>(bits(8));
    }
    vol->vol_control_parameters = static_cast<std::uint8_t>(bits(1));
    if (vol->vol_control_parameters) {
        vol->chroma_format = static_cast<std::uint8_t>(bits(2));
        vol->low_delay = static_cast<std::uint8_t>(bits(1));
        vol->vbv_parameters = static_cast<std::uint8_t>(bits(1));
        if (vol->vbv_parameters) {
            // The larger values are split in halves with a marker bit after each part. These
            // markers are consumed but not checked.
            vol->first_half_bit_rate = static_cast<std::int32_t>(bits(15));
            bits(1);
            vol->latter_half_bit_rate = static_cast<std::int32_t>(bits(15));
            bits(1);
            vol->first_half_vbv_buffer_size = static_cast<std::int32_t>(bits(15));
            bits(1);
            vol->latter_half_vbv_buffer_size = static_cast<std::int32_t>(bits(3));
            vol->first_half_vbv_occupancy = static_cast<std::int32_t>(bits(11));
            bits(1);
            vol->latter_half_vbv_occupancy = static_cast<std::int32_t>(bits(15));
            bits(1);
        }
    }
    vol->video_object_layer_shape = static_cast<std::uint8_t>(bits(2));
    if (vol->video_object_layer_shape == kShapeGrayscale && vol->video_object_layer_verid != 1)
        vol->video_object_layer_shape_extension = static_cast<std::uint8_t>(bits(4));
    if (!bits(1)) return kVolNoMarkerBeforeRate;
    vol->vop_time_increment_resolution = static_cast<std::int32_t>(bits(16));
    if (!bits(1)) return kVolNoMarkerAfterRate;
    // Rejected because a second divided into 0 ticks gives no time scale.
    if (vol->vop_time_increment_resolution == 0) return kVolZeroResolution;
    vol->time_increment_bits =
        static_cast<std::int8_t>(TimeIncrementBits(vol->vop_time_increment_resolution));
    vol->fixed_vop_rate = static_cast<std::uint8_t>(bits(1));
    if (vol->fixed_vop_rate) {
        vol->fixed_vop_time_increment = static_cast<std::int32_t>(bits(vol->time_increment_bits));
        // An increment of 0 gives no rate: the VOL is read as not fixed.
        if (vol->fixed_vop_time_increment == 0) vol->fixed_vop_rate = 0;
        // Places the last time one increment before 0, so that adding one fixed increment lands on
        // 0. If the increment was 0, this is 0 as well.
        vol->last_time_increment = -vol->fixed_vop_time_increment;
    }
    // A binary-only layer has no texture, so its header ends early. The size fields are not read
    // and keep their old values.
    if (vol->video_object_layer_shape == kShapeBinaryOnly) {
        if (vol->video_object_layer_verid != 1) {
            vol->scalability = static_cast<std::uint8_t>(bits(1));
            if (vol->scalability) {
                vol->ref_layer_id = static_cast<std::uint8_t>(bits(4));
                vol->shape_hor_sampling_factor_n = static_cast<std::uint8_t>(bits(5));
                vol->shape_hor_sampling_factor_m = static_cast<std::uint8_t>(bits(5));
                vol->shape_vert_sampling_factor_n = static_cast<std::uint8_t>(bits(5));
                vol->shape_vert_sampling_factor_m = static_cast<std::uint8_t>(bits(5));
            }
        }
        vol->resync_marker_disable = static_cast<std::uint8_t>(bits(1));
        return 1;
    }
    // Only a rectangular layer codes its size in this header. For other shapes coded_width and
    // coded_height are not set here.
    if (vol->video_object_layer_shape == kShapeRectangular) {
        if (!bits(1)) return kVolNoMarkerBeforeWidth;
        vol->video_object_layer_width = static_cast<std::uint16_t>(bits(13));
        if (!bits(1)) return kVolNoMarkerBeforeHeight;
        vol->video_object_layer_height = static_cast<std::uint16_t>(bits(13));
        if (!bits(1)) return kVolNoMarkerAfterHeight;
        // The macroblock counts of the picture record are 8-bit.
        if (vol->video_object_layer_width > kMPEG4MaxDimension ||
            vol->video_object_layer_height > kMPEG4MaxDimension)
            return kVolTooLarge;
        // Rounds up to whole macroblocks: 1080 + 15 = 1095, and clearing the low four bits gives
        // 1088. A multiple of 16 stays as it is.
        vol->coded_width = static_cast<std::uint16_t>((vol->video_object_layer_width + 15) & ~15);
        vol->coded_height = static_cast<std::uint16_t>((vol->video_object_layer_height + 15) & ~15);
        // A 352x288 layer has 22 * 18 = 396 macroblocks and so gets 9 bits.
        vol->mb_number_bits = MbNumberBits((vol->coded_width / 16) * (vol->coded_height / 16));
    }
    vol->interlaced = static_cast<std::uint8_t>(bits(1));
    vol->obmc_disable = static_cast<std::uint8_t>(bits(1));
    // The field has one bit in version 1 and two bits otherwise; a wrong width would shift every
    // field after it.
    vol->sprite_enable = static_cast<std::uint8_t>(vol->video_object_layer_verid == 1 ? bits(1) : bits(2));
    if (vol->sprite_enable == kSpriteStatic) {
        vol->sprite_width = static_cast<std::uint16_t>(bits(13));
        bits(1);
        vol->sprite_height = static_cast<std::uint16_t>(bits(13));
        bits(1);
        vol->sprite_left_coordinate = static_cast<std::uint16_t>(bits(13));
        bits(1);
        vol->sprite_top_coordinate = static_cast<std::uint16_t>(bits(13));
        bits(1);
    }
    if (vol->sprite_enable == kSpriteStatic || vol->sprite_enable == kSpriteGmc) {
        // Six bits can code up to 63 points, so the count is tested once the other sprite fields
        // are read.
        vol->no_of_sprite_warping_points = static_cast<std::int8_t>(bits(6));
        vol->sprite_warping_accuracy = static_cast<std::uint8_t>(bits(2));
        vol->sprite_brightness_change = static_cast<std::uint8_t>(bits(1));
        if (vol->sprite_enable == kSpriteStatic)
            vol->low_latency_sprite_enable = static_cast<std::uint8_t>(bits(1));
        // The VOP header holds four points.
        if (vol->no_of_sprite_warping_points > 4) return kVolTooManyPoints;
    }
    if (vol->video_object_layer_verid != 1 && vol->video_object_layer_shape != kShapeRectangular)
        vol->sadct_disable = static_cast<std::uint8_t>(bits(1));
    vol->not_8_bit = static_cast<std::uint8_t>(bits(1));
    if (vol->not_8_bit) {
        vol->quant_precision = static_cast<std::int8_t>(bits(4));
        vol->bits_per_pixel = static_cast<std::uint8_t>(bits(4));
    } else {
        // Without the explicit fields the quantizer has 5 bits and a sample 8. They are set again
        // each time because the state may hold values of an earlier header.
        vol->quant_precision = 5;
        vol->bits_per_pixel = 8;
    }
    if (vol->video_object_layer_shape == kShapeGrayscale) {
        vol->no_gray_quant_update = static_cast<std::uint8_t>(bits(1));
        vol->composition_method = static_cast<std::uint8_t>(bits(1));
        vol->linear_composition = static_cast<std::uint8_t>(bits(1));
    }
    vol->quant_type = static_cast<std::uint8_t>(bits(1));
    // With quant_type 0 the matrices are neither read nor changed. With 1, each is either loaded
    // or put back to its default, so a matrix from an earlier VOL does not carry over.
    if (vol->quant_type) {
        vol->load_intra_quant_mat = static_cast<std::uint8_t>(bits(1));
        if (vol->load_intra_quant_mat)
            ReadMatrix(br, intra_mat, kDefaultIntraQuantMatrix);
        else
            for (int i = 0; i < 64; ++i) intra_mat[i] = kDefaultIntraQuantMatrix[i];
        vol->load_nonintra_quant_mat = static_cast<std::uint8_t>(bits(1));
        if (vol->load_nonintra_quant_mat)
            ReadMatrix(br, nonintra_mat, kDefaultNonIntraQuantMatrix);
        else
            for (int i = 0; i < 64; ++i) nonintra_mat[i] = kDefaultNonIntraQuantMatrix[i];
    }
    vol->quarter_sample = vol->video_object_layer_verid != 1 ? static_cast<std::uint8_t>(bits(1)) : 0;
    vol->complexity_estimation_disable = static_cast<std::uint8_t>(bits(1));
    if (!vol->complexity_estimation_disable) mpeg4_read_complexity_header(dc, vol);
    vol->resync_marker_disable = static_cast<std::uint8_t>(bits(1));
    vol->data_partitioned = static_cast<std::uint8_t>(bits(1));
    // The bit exists only with data partitioning; otherwise the flag must be 0, as
    // mpeg4_create_decoder allocates the RVLC buffers by it.
    vol->reversible_vlc = vol->data_partitioned ? static_cast<std::uint8_t>(bits(1)) : 0;
    if (vol->video_object_layer_verid != 1) {
        vol->newpred_enable = static_cast<std::uint8_t>(bits(1));
        if (vol->newpred_enable) {
            vol->requested_upstream_message_type = static_cast<std::uint8_t>(bits(2));
            vol->newpred_segment_type = static_cast<std::uint8_t>(bits(1));
        }
        vol->reduced_resolution_vop_enable = static_cast<std::uint8_t>(bits(1));
    }
    // The bit is consumed to keep the position right, and scalability is recorded as 0 whatever
    // its value.
    bits(1);
    vol->scalability = 0;
    return 1;
}

// Reads the time code after the caller has taken the three prefix bytes. Returns 1 when read, 0 if
// the next byte is not the GOV code, or an error when the marker after the minutes is missing.
// dc->vol and its time base must exist.
int mpeg4_read_gov_header(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    if (mpeg4_get_bits(br, 8) != 0xB3) return 0;
    MPEG4TimeBase* tb = dc->vol->time_base;
    tb->time_code_hours = static_cast<std::uint8_t>(mpeg4_get_bits(br, 5));
    tb->time_code_minutes = static_cast<std::uint8_t>(mpeg4_get_bits(br, 6));
    if (!mpeg4_get_bit(br)) return kGovNoMarker;
    tb->time_code_seconds = static_cast<std::uint8_t>(mpeg4_get_bits(br, 6));
    tb->closed_gov = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    tb->broken_link = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    // Turns the time code into seconds: 1:02:03 gives (1 * 60 + 2) * 60 + 3 = 3723. All three
    // second counters restart from it, so later times count from this point.
    std::int32_t s = (tb->time_code_hours * 60 + tb->time_code_minutes) * 60 + tb->time_code_seconds;
    tb->anchor_seconds = tb->prev_anchor_seconds = tb->elapsed_seconds = s;
    return 1;
}

namespace {

// A later VOL is read into a copy; it replaces the state only when it is
// whole and keeps the layout the buffers and frames were made for.
int ReadLaterVol(MPEG4DecoderContext* dc) {
    // Starting from the current state keeps fields the header does not carry, including the time
    // base pointer, which the copy shares with the original.
    MPEG4VolState copy = *dc->vol;
    // The matrices start as copies too, because a header with quant_type 0 leaves them unwritten.
    std::int16_t intra[64], nonintra[64];
    std::memcpy(intra, dc->intra_quant_mat, sizeof intra);
    std::memcpy(nonintra, dc->nonintra_quant_mat, sizeof nonintra);
    int r = mpeg4_read_vol_header(dc, &copy, intra, nonintra);
    if (r < 0) return r;
    const MPEG4VolState& old = *dc->vol;
    // OBMC may be switched off but not on: without it the coefficient buffer may have been
    // allocated as a single shared slot. Type 18 is excluded because its header ends before the
    // compared fields, which would then match simply by being copies.
    bool same = copy.video_object_type_indication != 18 &&
                copy.video_object_layer_shape == old.video_object_layer_shape &&
                copy.coded_width == old.coded_width && copy.coded_height == old.coded_height &&
                copy.data_partitioned == old.data_partitioned && copy.reversible_vlc == old.reversible_vlc &&
                copy.interlaced == old.interlaced && copy.quarter_sample == old.quarter_sample &&
                (copy.obmc_disable || !old.obmc_disable);
    if (!same) {
        // Not an error: the flag makes mpeg4_next_vop report the end of the sequence, and the
        // current state stays as it was.
        dc->size_changed = 1;
        return 0;
    }
    *dc->vol = copy;
    std::memcpy(dc->intra_quant_mat, intra, sizeof intra);
    std::memcpy(dc->nonintra_quant_mat, nonintra, sizeof nonintra);
    // The picture record has its own copies of these two flags, and both may differ from before.
    // Interlacing and quarter sample need no update, since the test above required them to be
    // equal.
    dc->picture->quant_type = static_cast<std::int8_t>(copy.quant_type);
    dc->picture->obmc_disable = copy.obmc_disable;
    return r;
}

}  // namespace

// Walks the start codes up to the next picture, applying VOL and GOV headers on the way. Returns
// kScVop, after its header has been read, kScShortHeaderPicture, kScSequenceEnd or kScHeaderError.
// dc->vol must exist.
int mpeg4_next_vop(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    // Holds the result of the latest VOL or GOV header. An error does not stop the search; it is
    // reported at the next picture, unless a later header was read well and replaced it.
    int kept = 1;
    for (;;) {
        // Tested on every pass, so a VOL with another layout ends the sequence before anything
        // after it is read. The flag is not cleared here, so further calls end the same way.
        if (dc->size_changed) return kScSequenceEnd;
        int cls = mpeg4_next_start_code(br, 5);
        switch (cls) {
            case kScVisualObjectSequence:
            case kScResyncMarker:
            case kScUserData:
            case kScOther:
                mpeg4_get_bits(br, 8);
                break;
            case kScVideoObject:
                mpeg4_get_bits(br, 32);
                break;
            case kScVideoObjectLayer:
                // The prefix is taken here and the last byte left for the header reader, which
                // checks it. The GOV case works the same way.
                mpeg4_get_bits(br, 24);
                kept = ReadLaterVol(dc);
                break;
            case kScGroupOfVop:
                mpeg4_get_bits(br, 24);
                kept = mpeg4_read_gov_header(dc);
                break;
            case kScSequenceEnd:
                return kScSequenceEnd;
            case kScVop:
                if (kept < 0) return kScHeaderError;
                // Only kMpeg4Fail counts as a header error; any other result is passed on as a
                // VOP.
                return mpeg4_read_vop_header(dc) == kMpeg4Fail ? kScHeaderError : kScVop;
            case kScShortHeaderPicture:
                if (kept < 0) return kScHeaderError;
                // The start code stays unread, since mpeg4_read_short_picture expects to find it
                // at the current position.
                return kScShortHeaderPicture;
            default:
                mpeg4_get_bits(br, 8);
                break;
        }
    }
}
