/*
 * Builds, resets and releases the long-lived state of X8 intra decoding. Objects get zeroed memory
 * from wmv_alloc with the constructor run in place, so each must go back through its matching free
 * function. A model owns eight sub-models, which share its family list and its table-building work
 * area. Creation only reserves table space; a reset picks each sub-model's family by quantizer,
 * and the table itself is chosen later, when a symbol is first decoded.
 */
#include "wmv/mb/x8_objects.h"

#include <new>

#include "wmv/tables/x8_tables.h"

namespace {

template <typename T>
T* NewZeroed() {
    void* p = wmv_alloc(1, sizeof(T));
    return p ? new (p) T() : nullptr;
}

template <typename T>
void DeleteObject(T* p) {
    if (!p) return;
    p->~T();
    wmv_free(p);
}

WmvX8SubModel* CreateSubModel(WmvX8Model* model, int kind) {
    WmvX8SubModel* sub = NewZeroed<WmvX8SubModel>();
    if (!sub) return nullptr;
    sub->model = model;
    sub->kind = kind;
    sub->kind_bit = 1u << kind;
    if (kind <= 3) {
        sub->symbol_count = kWmvX8AcSymbols;
        sub->extra_bits = kWmvX8AcExtraBits;
    } else if (kind == 4) {
        sub->symbol_count = kWmvX8OrientationSymbols;
        sub->extra_bits = kWmvX8NoExtraBits;
    } else {
        sub->symbol_count = kWmvX8DcSymbols;
        sub->extra_bits = kWmvX8DcExtraBits;
    }
    const auto n = static_cast<std::size_t>(sub->symbol_count);
    if (!sub->extra_masks.allocate(n) || !sub->codes.allocate(n + 1)) {
        DeleteObject(sub);
        return nullptr;
    }
    // A symbol with 3 extra bits gets mask 7, one with none gets 0.
    for (std::size_t i = 0; i < n; ++i) sub->extra_masks[i] = (1u << sub->extra_bits[i]) - 1;
    sub->codes[0] = static_cast<std::uint32_t>(n);
    wmv_vlc_clear(&sub->table);
    // Codes of at most 16 bits under the default level widths (10, 11, 1)
    // need the root and one sub-table of at most 6 bits per symbol.
    if (!wmv_vlc_reserve(&sub->table, 1 + sub->symbol_count, 1024 + 64 * sub->symbol_count)) {
        // The table is released by hand first, because the object that holds it goes next.
        wmv_vlc_free(&sub->table);
        DeleteObject(sub);
        return nullptr;
    }
    return sub;
}

// Families lie in pairs, low quantizer first. Kind 6 is in group 3, so quantizer 12 picks index 6
// and quantizer 13 picks index 7.
const WmvX8Family& FamilyFor(const WmvX8Model* model, int kind, std::int32_t quantizer) {
    const int high = quantizer >= 13 ? 1 : 0;
    const int group = kind <= 1 ? 0 : kind <= 3 ? 1 : kind == 4 ? 2 : 3;
    return model->families[2 * group + high];
}

}  // namespace

WmvX8Model* wmv_create_x8_model(void* owner) {
    WmvX8Model* model = NewZeroed<WmvX8Model>();
    if (!model) return nullptr;
    model->owner = owner;
    // Bit 10 lies above the eight kind bits, so no sub-model counts as chosen.
    model->built_mask = 1024;
    const WmvX8Family own[8] = {kWmvX8FamilyAcA, kWmvX8FamilyAcB, kWmvX8FamilyAcC, kWmvX8FamilyAcD,
                                kWmvX8FamilyOrA, kWmvX8FamilyOrB, kWmvX8FamilyDcA, kWmvX8FamilyDcB};
    for (int i = 0; i < 8; ++i) model->families[i] = own[i];
    if (!model->vlc_work.allocate(wmv_vlc_work_bytes(kWmvX8AcSymbols, 3))) {
        // Freeing a half-built model works because the sub-model slots not yet filled are still
        // null.
        wmv_free_x8_model(model);
        return nullptr;
    }
    for (int k = 0; k < kWmvX8SubModels; ++k) {
        model->sub[k] = CreateSubModel(model, k);
        if (!model->sub[k]) {
            wmv_free_x8_model(model);
            return nullptr;
        }
    }
    return model;
}

void wmv_free_x8_model(WmvX8Model* model) {
    if (!model) return;
    for (WmvX8SubModel*& sub : model->sub) {
        if (sub) wmv_vlc_free(&sub->table);
        DeleteObject(sub);
        sub = nullptr;
    }
    DeleteObject(model);
}

WmvX8Decoder* wmv_create_x8_decoder() { return NewZeroed<WmvX8Decoder>(); }

void wmv_free_x8_decoder(WmvX8Decoder* x8) { DeleteObject(x8); }

WmvX8Rows* wmv_create_x8_rows(std::int32_t columns, std::int32_t rows) {
    WmvX8Rows* r = NewZeroed<WmvX8Rows>();
    if (!r) return nullptr;
    std::size_t bytes = 0;
    if (columns <= 0 || rows <= 0 ||
        !wmv_mul_size(static_cast<std::size_t>(columns), static_cast<std::size_t>(rows), &bytes) ||
        !r->bytes.allocate(bytes)) {
        DeleteObject(r);
        return nullptr;
    }
    r->columns = columns;
    r->row_count = rows;
    return r;
}

void wmv_free_x8_rows(WmvX8Rows* rows) { DeleteObject(rows); }

void wmv_reset_x8_submodel(WmvX8SubModel* sub, std::int32_t quantizer) {
    const WmvX8Family& f = FamilyFor(sub->model, sub->kind, quantizer);
    // A family shorter than its selector says counts as empty.
    const std::size_t variant = static_cast<std::size_t>(sub->symbol_count + 1) / 2;
    // A variant packs two lengths per byte, so 77 symbols take 39 bytes. With 3 selector bits the
    // family must hold at least 1 + 8 * 39 = 313 bytes.
    if (!f.bytes || f.size == 0 || f.bytes[0] > 8 || f.size < 1 + (std::size_t{1} << f.bytes[0]) * variant) {
        sub->family = nullptr;
        sub->selector_bits = 0;
        sub->selector_count = 0;
        return;
    }
    sub->family = f.bytes + 1;
    sub->selector_bits = f.bytes[0];
    sub->selector_count = 1 << f.bytes[0];
}

void wmv_reset_x8_model(WmvX8Model* model, std::int32_t quantizer, std::uint32_t intra) {
    // Makes each sub-model read its selector again in the new picture. built_list survives, so
    // choosing the same variant again costs no rebuild.
    model->built_mask = 1024;
    model->quantizer = quantizer;
    if (intra) {
        model->intra = 1;
        model->second = 0;
    } else {
        model->intra = 0;
    }
    for (WmvX8SubModel* sub : model->sub)
        if (sub) wmv_reset_x8_submodel(sub, quantizer);
}

// Touches the two flags alone: tables already chosen in this picture stay in force.
void wmv_restart_x8_model(WmvX8Model* model) {
    model->second = 0;
    model->intra = 1;
}
