// The X8 intra coding's objects: the coefficient model with its eight
// sub-models (their tables are chosen per picture from families of
// code-length lists), the spatial predictor's state and the two rows of
// block context. They exist for WMV2 and WMV3 decoders and are made once, at
// creation.
#pragma once

#include <cstdint>

#include "wmv/tables/x8_tables.h"
#include "wmv/wmv_memory.h"
#include "wmv/wmv_vlc.h"

struct WmvX8Model;

// Sub-model kinds: 0..3 AC coefficients, 4 orientation, 5..7 DC.
inline constexpr int kWmvX8SubModels = 8;
inline constexpr int kWmvX8AcSymbols = 77;
inline constexpr int kWmvX8OrientationSymbols = 12;
inline constexpr int kWmvX8DcSymbols = 34;

struct WmvX8SubModel {
    WmvX8Model* model = nullptr;
    std::int32_t symbol_count = 0;
    const std::uint8_t* extra_bits = nullptr;  // per symbol
    std::int32_t kind = 0;
    std::uint32_t kind_bit = 0;
    std::int32_t selector_count = 0;  // table variants of the current family, 2^selector_bits
    std::int32_t selector_bits = 0;
    // Code-length variants of the current family just past its selector
    // byte; null while the family is empty.
    const std::uint8_t* family = nullptr;
    const std::uint8_t* built_list = nullptr;  // the variant the table was last built from
    WmvArray<std::uint32_t> extra_masks;       // per symbol (1 << extra bits) - 1
    WmvArray<std::uint32_t> codes;             // a code list: the count word, then one word per symbol
    WmvVlcTable table;
};

struct WmvX8Model {
    void* owner = nullptr;
    std::uint32_t built_mask = 0;  // a bit per sub-model whose table this picture chose; 1024 = none
    std::int32_t quantizer = 0;
    std::uint32_t intra = 0;
    std::uint32_t second = 0;
    // 1 when the picture's motion vectors count half samples; set by the P
    // and B picture loops, read by the vector differential decoder.
    std::uint32_t halfpel_mv = 0;
    std::int32_t count = kWmvX8SubModels;
    WmvX8SubModel* sub[kWmvX8SubModels] = {};
    // The code-length families in use: AC-A, AC-B, AC-C, AC-D, OR-A, OR-B,
    // DC-A, DC-B (the decoder's own, which are empty, unless a test puts
    // others in).
    WmvX8Family families[8] = {};
    // The table builder's work area, made at creation for the largest table.
    WmvArray<std::uint8_t> vlc_work;
};

struct WmvX8Decoder {
    const std::uint8_t* sample_clip = nullptr;  // the identity clip, centred on 0
    const std::uint8_t* edge_src = nullptr;
    std::int32_t edge_step = 0;
    std::uint32_t flat = 0;
    std::int32_t flat_value = 0;
    std::uint8_t edge[64] = {};  // left column reversed, the corner, then the top rows
    std::int16_t left_weights[8] = {};
    std::int16_t top_weights[8] = {};
    std::uint8_t scratch[48] = {};
};

// Two rows (current and previous block row) of one byte per luma block
// column: orientation class in bits 0..1, coefficient count in bits 2..7.
struct WmvX8Rows {
    std::int32_t columns = 0;
    std::int32_t row_count = 0;
    WmvArray<std::uint8_t> bytes;
};

// Null on an allocation failure; what was made is released.
WmvX8Model* wmv_create_x8_model(void* owner);
void wmv_free_x8_model(WmvX8Model* model);
WmvX8Decoder* wmv_create_x8_decoder();
void wmv_free_x8_decoder(WmvX8Decoder* x8);
WmvX8Rows* wmv_create_x8_rows(std::int32_t columns, std::int32_t rows);
void wmv_free_x8_rows(WmvX8Rows* rows);

// Per-picture resets of the coefficient model.
void wmv_reset_x8_model(WmvX8Model* model, std::int32_t quantizer, std::uint32_t intra);
void wmv_reset_x8_submodel(WmvX8SubModel* sub, std::int32_t quantizer);
void wmv_restart_x8_model(WmvX8Model* model);
