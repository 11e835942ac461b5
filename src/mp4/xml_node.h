// What every node of the box tree has in common: the child list with its
// limit, parent links, the walk with its visitors, and the frame of the
// dump, in which each node prints itself through a writer the caller
// supplies (the library ships no writer).
//
// Read results: 0 success, -1 short or malformed data, -100 refused.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

namespace mp4 {

class MP4BoxReader;
class BoxVisitor;

inline constexpr int kMaxChildren = 128;
inline constexpr int kRefused = -100;

// A four-character code as the big-endian value of its bytes.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

enum XmlNodeKind : std::int32_t {
    kBoxNode = 0,
    kDescriptorNode = 1,
    kVisualHeaderNode = 2,
    kDocumentRoot = 4,
    kChunkBoxNode = 5,
};

// The writer the print operations call. Text output makes XML from the
// text-bearing calls and the formats; binary output makes the bytes of the
// boxes from the value calls and ignores their formats.
class XmlWriter {
public:
    virtual ~XmlWriter() = default;
    virtual void PrintTag(const char* text) = 0;
    virtual void WriteU64(const char* format, std::uint64_t value) = 0;
    virtual void WriteString(const char* format, const char* value) = 0;
    // A null format: a byte with no line of its own.
    virtual void WriteU8(const char* format, std::uint8_t value) = 0;
    virtual void WriteU16(const char* format, std::uint16_t value) = 0;
    virtual void WriteU32(const char* format, std::uint32_t value) = 0;
    virtual void WriteU24(const char* format, std::uint32_t value) = 0;
    virtual void WriteRaw(const std::uint8_t* bytes, int count) = 0;
    virtual void WriteDescriptorLength(std::uint32_t length) = 0;
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void VPrintf(const char* format, std::va_list args) = 0;
    // Four-character codes as characters.
    virtual void WriteBytes(const std::uint8_t* bytes, int count) = 0;
    virtual bool IsText() = 0;
    virtual std::int64_t Tell() = 0;
    virtual std::uint32_t NextTrackId() = 0;

    std::uint8_t typeOrderFlag = 0;
    std::int32_t variant = 0;
};

class XmlNode {
public:
    explicit XmlNode(XmlNodeKind k) : kind(k) {}
    virtual ~XmlNode() { DeleteChildren(); }
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    virtual void PrintOpen(XmlWriter& w);
    virtual void PrintClose(XmlWriter& w);
    virtual void PrintBody(XmlWriter&) {}
    virtual void SetSize(std::int32_t) {}
    // The default marks the node not loaded and reads nothing.
    virtual int Read(MP4BoxReader& source);

    // Takes the node. Past kMaxChildren the node is destroyed at once and
    // false returned: it is never reachable, so nothing may keep it.
    bool AddChild(XmlNode* node);
    // Takes a child out of the list and destroys it.
    void RemoveChild(XmlNode* node);
    void DeleteChildren() { children.clear(); }
    std::uint32_t childCount() const { return static_cast<std::uint32_t>(children.size()); }
    XmlNode* child(std::uint32_t i) const { return children[i].get(); }

    // Depth first; a false visit ends the whole walk.
    bool Walk(BoxVisitor& visitor);

    std::int64_t offset = 0;
    std::vector<std::unique_ptr<XmlNode>> children;
    bool notLoaded = false;
    std::int32_t size = 0;
    XmlNodeKind kind;
};

class MP4Box : public XmlNode {
public:
    MP4Box(std::uint32_t t, std::int64_t off, std::int32_t sz, MP4Box* p, XmlNodeKind k = kBoxNode)
        : XmlNode(k), type(t), parent(p) {
        offset = off;
        size = sz;
    }
    void PrintOpen(XmlWriter& w) override;
    void PrintClose(XmlWriter& w) override;
    void PrintBody(XmlWriter& w) override;
    void SetSize(std::int32_t n) override { size = n; }

    // This box when its type matches, else the nearest box above that does.
    MP4Box* FindAncestor(std::uint32_t wanted);
    std::int64_t End() const { return offset + size; }

    std::uint32_t type;
    MP4Box* parent;  // not owned

protected:
    // The opening tag's line; false when binary output leaves the box out.
    bool PrintTagLine(XmlWriter& w);
};

class MP4Descriptor : public XmlNode {
public:
    MP4Descriptor(std::uint32_t t, std::uint32_t length, std::int64_t payload, MP4Descriptor* parentDesc,
                  MP4Box* owner, std::int64_t lim)
        : XmlNode(kDescriptorNode),
          tag(t),
          payloadSize(length),
          payloadOffset(payload),
          parentDescriptor(parentDesc),
          owningBox(owner),
          limit(lim) {}
    void PrintOpen(XmlWriter& w) override;
    void PrintClose(XmlWriter& w) override;
    void SetSize(std::int32_t n) override { payloadSize = static_cast<std::uint32_t>(n) - 5u; }

    MP4Box* FindAncestorBox(std::uint32_t wanted);
    MP4Descriptor* FindSelfOrAncestor(std::uint32_t wantedTag);
    // Bytes of the enclosing box left from `from` to `limit`; what a length
    // read at `from` may claim.
    std::int64_t RoomFrom(std::int64_t from) const { return from < limit ? limit - from : 0; }

    std::uint32_t tag;
    std::uint32_t payloadSize;
    std::int64_t payloadOffset;
    MP4Descriptor* parentDescriptor;  // not owned
    MP4Box* owningBox;                // not owned
    // End of the box (within the data) that holds this descriptor: no
    // length read inside may reach past it.
    std::int64_t limit;
};

// A RIFF-style chunk: four-character code and size; payload size = size - 8.
class ChunkBox : public MP4Box {
public:
    ChunkBox(std::uint32_t t, std::int64_t off, std::int32_t sz, std::int32_t payload)
        : MP4Box(t, off, sz, nullptr, kChunkBoxNode), payloadSize(payload) {
        notLoaded = true;
    }
    void PrintOpen(XmlWriter& w) override;
    void PrintBody(XmlWriter&) override {}
    void SetSize(std::int32_t n) override {
        size = n;
        payloadSize = static_cast<std::int32_t>(static_cast<std::int64_t>(n) - 8);
    }
    int Read(MP4BoxReader&) override {
        payloadSize = size - 8;
        return 0;
    }
    std::int32_t payloadSize;
};

// The document root of a parsed file.
class DocumentRoot : public XmlNode {
public:
    DocumentRoot() : XmlNode(kDocumentRoot) {}
    void PrintOpen(XmlWriter& w) override;
    void PrintClose(XmlWriter& w) override;
};

class BoxVisitor {
public:
    virtual ~BoxVisitor() = default;
    virtual bool VisitVisualHeader(XmlNode&) { return true; }
    virtual bool VisitDescriptor(MP4Descriptor&) { return true; }
    virtual bool VisitBox(MP4Box&) { return true; }
    virtual bool PreVisit(XmlNode& node);
    virtual bool LeaveVisualHeader(XmlNode&) { return true; }
    virtual bool LeaveDescriptor(MP4Descriptor&) { return true; }
    virtual bool LeaveBox(MP4Box&) { return true; }
    virtual bool PostVisit(XmlNode& node);
};

// The first box of a type in walk order, the subtree root included.
class BoxFindVisitor : public BoxVisitor {
public:
    bool VisitBox(MP4Box& box) override;
    MP4Box* Find(std::uint32_t wantedType, XmlNode* root);

    std::uint32_t type = 0;
    MP4Box* found = nullptr;

protected:
    // A search for a box class passes over boxes of the type that are not
    // of the class (plain boxes that only bear the type).
    virtual bool Accepts(MP4Box&) { return true; }
};

template <class T>
class TypedFindVisitor : public BoxFindVisitor {
protected:
    bool Accepts(MP4Box& box) override { return dynamic_cast<T*>(&box) != nullptr; }
};

// The first box of class T and the given type under `root`.
template <class T>
T* FindBoxOf(std::uint32_t type, XmlNode* root) {
    TypedFindVisitor<T> finder;
    return static_cast<T*>(finder.Find(type, root));
}

// The printing walk: each node's opening (with its body), its children,
// its closing.
void PrintTree(XmlNode& node, XmlWriter& writer);

// Version and flags, the body of a box with only these two fields and the
// start of every full box's body; `versionFormat` gives the spacing.
void FullBoxPrint(XmlWriter& w, std::uint8_t version, const std::uint8_t flags[3],
                  const char* versionFormat = "<version val=\"%d\" />\n");

}  // namespace mp4
