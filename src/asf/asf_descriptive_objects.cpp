// The header objects that describe rather than structure the file: content
// description, extended content description, markers, script commands,
// codec list and metadata, and the objects that carry encryption data
// (kept as read; nothing here deciphers anything).
#include <cstring>

#include "asf/asf_object_body.h"

namespace {

// A top-level object's body at the position; the position then moves past
// the object, whatever the outcome.
template <class Read>
AsfStatus TopLevel(std::uint32_t size, AsfReader** handle, std::uint32_t minimum, Read&& read) {
    AsfReader* r = handle ? *handle : nullptr;
    if (!r) return ASF_BAD_ARGUMENT;
    // Sizes include the 24-byte object heading, which the position has already passed. Each
    // minimum is at least 26, so size - 24 cannot wrap. A null reader or a size below the minimum
    // returns before the position is moved.
    if (size < minimum) return ASF_SHORT_READ;
    const std::uint64_t start = r->currentPacketOffset;
    AsfObjectBody body(r, start, size - 24);
    const AsfStatus st = read(*r, body);
    // Computed from the saved start and the declared size, not from what was read, so unread
    // fields or a failed parse do not shift the next object.
    r->currentPacketOffset = start + size - 24;
    return st;
}

// An object of the header extension, its heading at position + offset; the
// position stays.
template <class Read>
AsfStatus Embedded(std::uint32_t size, AsfReader** handle, std::uint32_t offset, std::uint32_t minimum,
                   Read&& read) {
    AsfReader* r = handle ? *handle : nullptr;
    if (!r) return ASF_BAD_ARGUMENT;
    if (size < minimum) return ASF_SHORT_READ;
    // The offset leads to the heading, so the body starts 24 bytes later. Because the position is
    // left alone, the caller has to step its own offset from one embedded object to the next.
    AsfObjectBody body(r, r->currentPacketOffset + offset + 24, size - 24);
    return read(*r, body);
}

// A text of byteLength bytes: its units, and an odd last byte stepped over.
AsfStatus ByteLengthText(AsfObjectBody& body, std::uint16_t byteLength, std::u16string* out) {
    // Text is in 16-bit units: 7 bytes give 3 units and one byte to skip. Without the skip, every
    // field after an odd length would be read one byte off.
    const AsfStatus st = body.Text(byteLength / 2, out);
    return st != ASF_OK ? st : body.Skip(byteLength % 2);
}

// A counted block: 32-bit length, then the bytes.
AsfStatus CountedBlob(AsfObjectBody& body, AsfBlob* blob) {
    // The length is stored before the bytes are read, so after a failure it can be larger than the
    // data held.
    AsfStatus st = body.U32(&blob->length);
    if (st == ASF_OK) st = body.Block(blob->length, &blob->data);
    return st;
}

// Returns a blob even when reading it failed; the outcome is in *st alone, and the caller decides
// whether to keep the blob.
std::unique_ptr<AsfBlob> NewBlob(AsfObjectBody& body, AsfStatus* st) {
    auto blob = std::make_unique<AsfBlob>();
    *st = CountedBlob(body, blob.get());
    return blob;
}

}  // namespace

// The minimum of 34 is the heading plus five 16-bit lengths. All five lengths come first and the
// texts follow in the same order, so the lengths are collected before any text is read.
AsfStatus asf_parse_content_description(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 34, [](AsfReader& r, AsfObjectBody& body) {
        std::uint16_t lengths[5] = {};
        for (std::uint16_t& l : lengths) {
            const AsfStatus st = body.U16(&l);
            if (st != ASF_OK) return st;
        }
        // Filled apart from the reader and handed over at the end: a failure halfway leaves the
        // reader's earlier description in place.
        auto store = std::make_unique<AsfContentDescriptionStore>();
        for (int i = 0; i < 5; ++i) {
            const AsfStatus st = ByteLengthText(body, lengths[i], &store->texts[i]);
            if (st != ASF_OK) return st;
        }
        AsfContentDescription& c = store->record;
        // The two tables must keep the order of the texts in the file. Counts are in units, not
        // bytes, so a length of 7 gives 3, and a text without units gives a null pointer.
        std::uint16_t* counts[5] = {&c.titleLength, &c.authorLength, &c.rightsLength, &c.descriptionLength,
                                    &c.ratingLength};
        const char16_t** texts[5] = {&c.title, &c.author, &c.rights, &c.description, &c.rating};
        for (int i = 0; i < 5; ++i) {
            *counts[i] = static_cast<std::uint16_t>(lengths[i] / 2);
            *texts[i] = *counts[i] == 0 ? nullptr : store->texts[i].data();
        }
        // The record points into the store's own strings. Moving the unique_ptr changes the owner
        // but not the store's address, so those pointers stay valid for as long as the reader
        // keeps the store.
        r.contentDescription = std::move(store);
        return ASF_OK;
    });
}

// Reads a 16-bit count and then that many descriptors of name, value type and value. Values are
// kept as raw bytes beside their type; nothing is converted here. The reader's record is replaced
// only when every descriptor was read.
AsfStatus asf_parse_ext_content_description(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 26, [](AsfReader& r, AsfObjectBody& body) {
        std::uint16_t count = 0;
        AsfStatus st = body.U16(&count);
        if (st != ASF_OK) return st;
        // Each descriptor holds at least its three 16-bit fields.
        if (!body.Holds(count, 6)) return ASF_SHORT_READ;
        auto store = std::make_unique<AsfExtContentDescriptionStore>();
        // The bound check above comes first because these sizes follow a count from the file:
        // 65535 descriptors would need at least 393210 bytes in the body.
        store->names.resize(count);
        store->values.resize(count);
        store->descriptors.resize(count);
        for (std::uint16_t i = 0; i < count; ++i) {
            AsfContentDescriptor& d = store->descriptors[i];
            if ((st = body.U16(&d.nameLength)) != ASF_OK ||
                (st = ByteLengthText(body, d.nameLength, &store->names[i])) != ASF_OK ||
                (st = body.U16(&d.valueType)) != ASF_OK || (st = body.U16(&d.valueLength)) != ASF_OK ||
                (st = body.Block(d.valueLength, &store->values[i])) != ASF_OK)
                return st;
        }
        // Pointers once every text and value is in place.
        for (std::uint16_t i = 0; i < count; ++i) {
            AsfContentDescriptor& d = store->descriptors[i];
            d.name = store->names[i].empty() ? nullptr : store->names[i].data();
            d.value = store->values[i].empty() ? nullptr : store->values[i].data();
        }
        store->record.count = count;
        store->record.descriptors = store->descriptors.data();
        r.extContentDescription = std::move(store);
        return ASF_OK;
    });
}

// The minimum of 48 is the heading, 16 skipped bytes, the 32-bit count, and two 16-bit fields.
// Markers go straight into the reader, so those completed before a failure are kept.
AsfStatus asf_parse_marker(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 48, [](AsfReader& r, AsfObjectBody& body) {
        std::uint32_t count = 0;
        std::uint16_t reserved = 0, nameLength = 0;
        AsfStatus st = body.Skip(16);
        if (st == ASF_OK) st = body.U32(&count);
        if (st == ASF_OK) st = body.U16(&reserved);
        if (st == ASF_OK) st = body.U16(&nameLength);
        if (st == ASF_OK) st = body.Skip(nameLength);  // the object's own name is not kept
        // An object with no markers returns before the list is cleared, so markers from an earlier
        // object remain.
        if (st != ASF_OK || count == 0) return st;
        // 18 bytes are the fixed part of an entry: two 64-bit fields and the 16-bit entry length.
        // Checked before reserve, so that the count cannot ask for more entries than the body
        // could hold.
        if (!body.Holds(count, 18)) return ASF_SHORT_READ;
        r.markers.clear();
        r.markers.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            AsfMarker m;
            if ((st = body.U64(&m.offset)) != ASF_OK || (st = body.U64(&m.presentationTime)) != ASF_OK ||
                (st = body.U16(&m.entryLength)) != ASF_OK)
                return st;
            // A shorter entry has no further fields: the next marker follows.
            if (m.entryLength >= 12) {
                if ((st = body.U32(&m.sendTime)) != ASF_OK || (st = body.U32(&m.flags)) != ASF_OK ||
                    (st = body.U32(&m.descriptionLength)) != ASF_OK)
                    return st;
                // The description length is in 16-bit units, hence the doubling, done in 64 bits
                // so that a huge length cannot wrap. The 12 are the three 32-bit fields just read.
                if (static_cast<std::uint64_t>(m.descriptionLength) * 2 + 12 > m.entryLength)
                    return ASF_SHORT_READ;
                // Whatever the entry holds beyond its description is skipped: an entry length of
                // 40 with 10 units uses 12 + 20 bytes and skips 8. The check above keeps this
                // difference from going below 0.
                if ((st = body.Text(m.descriptionLength, &m.description)) != ASF_OK ||
                    (st = body.Skip(m.entryLength - 12 - 2ull * m.descriptionLength)) != ASF_OK)
                    return st;
            }
            r.markers.push_back(std::move(m));
            r.markerCount = static_cast<std::uint32_t>(r.markers.size());
        }
        return ASF_OK;
    });
}

// Type names come first, then the commands, each of which refers to a type by index. Everything is
// built in a separate object and reaches the reader only when complete.
AsfStatus asf_parse_script_command(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 44, [](AsfReader& r, AsfObjectBody& body) {
        auto commands = std::make_unique<AsfScriptCommands>();
        AsfScriptCommands& c = *commands;
        AsfStatus st = body.Skip(16);
        if (st == ASF_OK) st = body.U16(&c.commandCount);
        if (st == ASF_OK) st = body.U16(&c.typeCount);
        if (st != ASF_OK) return st;
        // A type name holds at least its length, a command its 8 fixed bytes.
        const std::uint64_t least = 2ull * c.typeCount + 8ull * c.commandCount;
        if (least > body.Present()) return ASF_SHORT_READ;
        c.typeNames.resize(c.typeCount);
        for (std::u16string& name : c.typeNames) {
            std::uint16_t units = 0;
            if ((st = body.U16(&units)) != ASF_OK || (st = body.Text(units, &name)) != ASF_OK) return st;
        }
        c.commands.resize(c.commandCount);
        for (AsfScriptCommand& command : c.commands) {
            std::uint16_t units = 0;
            if ((st = body.U32(&command.presentationTime)) != ASF_OK ||
                (st = body.U16(&command.typeIndex)) != ASF_OK || (st = body.U16(&units)) != ASF_OK ||
                (st = body.Text(units, &command.name)) != ASF_OK)
                return st;
        }
        r.scriptCommands = std::move(commands);
        return ASF_OK;
    });
}

// After 16 skipped bytes and a 32-bit count come the entries, each with a name, a description and
// an information block. Unlike the content descriptions, a list cut short is still stored.
AsfStatus asf_parse_codec_list(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 44, [](AsfReader& r, AsfObjectBody& body) {
        std::uint32_t count = 0;
        AsfStatus st = body.Skip(16);
        if (st == ASF_OK) st = body.U32(&count);
        if (st != ASF_OK) return st;
        // An entry holds at least its four 16-bit fields.
        if (!body.Holds(count, 8)) return ASF_SHORT_READ;
        auto entries = std::make_unique<std::vector<AsfCodecEntryStore>>();
        entries->reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            AsfCodecEntryStore e;
            std::uint16_t type = 0;
            // On a failure the loop is left, not the function: the half-read entry is dropped, the
            // complete ones are stored below, and the failing status is still returned.
            if ((st = body.U16(&type)) != ASF_OK || (st = body.U16(&e.nameLength)) != ASF_OK ||
                (st = body.Text(e.nameLength, &e.name)) != ASF_OK ||
                (st = body.U16(&e.descriptionLength)) != ASF_OK ||
                (st = body.Text(e.descriptionLength, &e.description)) != ASF_OK ||
                (st = body.U16(&e.informationLength)) != ASF_OK ||
                (st = body.Block(e.informationLength, &e.information)) != ASF_OK)
                break;
            // The file's codec types are 1 for video and 2 for audio; any other value is filed
            // under the third kind.
            e.kind = type == 2 ? kAsfKindAudio : type == 1 ? kAsfKindVideo : kAsfKindOther;
            entries->push_back(std::move(e));
        }
        // The count is what was read: the getter never reaches past it.
        r.codecCount = static_cast<std::uint32_t>(entries->size());
        r.codecs = std::move(entries);
        return st;
    });
}

// Reads three counted blocks in a row: secret data, protection type and key id. If any fails, the
// protection type and key id are both removed, so they are present only together; secretData is
// read in place and is not cleared.
AsfStatus asf_parse_content_encryption(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 28, [](AsfReader& r, AsfObjectBody& body) {
        AsfStatus st = CountedBlob(body, &r.secretData);
        if (st == ASF_OK) r.protectionType = NewBlob(body, &st);
        if (st == ASF_OK) r.keyId = NewBlob(body, &st);
        if (st != ASF_OK) {
            r.protectionType.reset();
            r.keyId.reset();
            return st;
        }
        const std::vector<std::uint8_t>& type = r.protectionType->data;
        // Four bytes are compared, so the zero after "DRM" must match too: a type of "DRMX" does
        // not mark the content as protected. The size test keeps the comparison inside the data.
        if (type.size() >= 4 && std::memcmp(type.data(), "DRM", 4) == 0) r.protectedContent = 1;
        return ASF_OK;  // the license URL is not read
    });
}

AsfStatus asf_parse_ext_content_encryption(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 28, [](AsfReader& r, AsfObjectBody& body) {
        AsfStatus st = ASF_OK;
        // The blob is stored whatever the outcome, so its presence alone does not tell that it was
        // read in full; the returned status does.
        r.extEncryption = NewBlob(body, &st);
        return st;
    });
}

// The minimum of 32 is the heading, 4 skipped bytes and the blob's 32-bit length. On failure the
// blob is removed, including one from an earlier object, so a blob that is present was read
// completely.
AsfStatus asf_parse_typed_blob(std::uint32_t size, AsfReader** handle) {
    return TopLevel(size, handle, 32, [](AsfReader& r, AsfObjectBody& body) {
        AsfStatus st = body.Skip(4);
        if (st == ASF_OK) r.typedBlob = NewBlob(body, &st);
        if (st != ASF_OK) r.typedBlob.reset();
        return st;
    });
}

// Each record has four 16-bit fields and one 32-bit field, the 12 bytes tested against the count,
// followed by its name and data. The name is kept as raw bytes and its length counts bytes, not
// 16-bit units.
AsfStatus asf_parse_metadata(std::uint32_t size, AsfReader** handle, std::uint32_t offset) {
    return Embedded(size, handle, offset, 26, [](AsfReader& r, AsfObjectBody& body) {
        std::uint16_t count = 0;
        AsfStatus st = body.U16(&count);
        if (st != ASF_OK) return st;
        if (!body.Holds(count, 12)) return ASF_SHORT_READ;
        r.metadata.clear();
        r.metadata.reserve(count);
        for (std::uint16_t i = 0; i < count; ++i) {
            AsfMetadataRecord m;
            if ((st = body.U16(&m.reserved)) != ASF_OK || (st = body.U16(&m.streamNumber)) != ASF_OK ||
                (st = body.U16(&m.nameLength)) != ASF_OK || (st = body.U16(&m.dataType)) != ASF_OK ||
                (st = body.U32(&m.dataLength)) != ASF_OK ||
                (st = body.Block(m.nameLength, &m.name)) != ASF_OK ||
                (st = body.Block(m.dataLength & 0xFFFF, &m.data)) != ASF_OK)
                return st;
            // Records are added one at a time with the count kept in step, so those read before a
            // failure stay usable.
            r.metadata.push_back(std::move(m));
            r.metadataCount = static_cast<std::uint16_t>(r.metadata.size());
        }
        return ASF_OK;
    });
}

// The minimum of 32 is the heading, the 32-bit protection word and the blob's 32-bit length.
AsfStatus asf_parse_protection_blob(std::uint32_t size, AsfReader** handle, std::uint32_t offset) {
    return Embedded(size, handle, offset, 32, [](AsfReader& r, AsfObjectBody& body) {
        auto blob = std::make_unique<AsfBlob>();
        AsfStatus st = body.U32(&r.protectionWord);
        if (st == ASF_OK) st = body.U32(&blob->length);
        if (st != ASF_OK) return st;
        // This test comes before the content is marked: a length the object cannot hold is refused
        // without setting protectedContent or replacing the earlier blob.
        if (blob->length > body.Left()) return ASF_SHORT_READ;
        // Present even when its data cannot be read.
        r.protectedContent = 1;
        st = body.Block(blob->length, &blob->data);
        r.protectionBlob = std::move(blob);
        return st;
    });
}
