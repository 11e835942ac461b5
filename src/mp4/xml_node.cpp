/*
 * Prints a tree of parsed nodes, as text or as binary output, and walks it for visitors. PrintTree
 * opens a node, prints its children in list order and closes it, so nesting comes from the
 * recursion and a node prints just its own part. The box and descriptor methods ask the writer's
 * IsText which output is in use and add the binary header fields when it is not text. Walk hands
 * nodes to a BoxVisitor by kind, and a false result ends the whole walk, which is how
 * BoxFindVisitor stops at its first match. Parents own their children, while ancestor searches
 * follow plain back pointers.
 */
#include "mp4/xml_node.h"

#include <algorithm>

namespace mp4 {

namespace {

void WriteType(XmlWriter& w, std::uint32_t type) {
    // Most significant byte first, so 0x6D6F6F76 comes out as "moov". The length is passed
    // explicitly because the array has no terminator.
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(type >> 24), static_cast<std::uint8_t>(type >> 16),
                               static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
    w.WriteBytes(b, 4);
}

// The strings stay unclosed because MP4Descriptor::PrintOpen appends the offset and size
// attributes. Null tells it to print the tag number in hex instead.
const char* DescriptorOpenTag(std::uint32_t tag) {
    switch (tag) {
        case 3: return "<ES_DescrTag ";
        case 4: return "<DecoderConfigDescrTag ";
        case 5: return "<DecSpecificInfoTag ";
        case 6: return "<SLConfigDescrTag ";
        default: return nullptr;
    }
}

const char* DescriptorCloseTag(std::uint32_t tag) {
    switch (tag) {
        case 3: return "</ES_DescrTag>\n";
        case 4: return "</DecoderConfigDescrTag>\n";
        case 5: return "</DecSpecificInfoTag>\n";
        case 6: return "</SLConfigDescrTag>\n";
        // Must match the element name that MP4Descriptor::PrintOpen uses for tags without a name
        // of their own.
        default: return "</UnknownDescrTag>\n";
    }
}

}  // namespace

void XmlWriter::Printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------
// XmlNode

void XmlNode::PrintOpen(XmlWriter& w) {
    w.Printf("<com>\n");
    PrintBody(w);
}

void XmlNode::PrintClose(XmlWriter& w) { w.Printf("</com>\n"); }

int XmlNode::Read(MP4BoxReader&) {
    // A type without its own Read takes nothing from the reader. The flag makes MP4Box print a
    // placeholder in text and leave the box out of binary output.
    notLoaded = true;
    return 0;
}

bool XmlNode::AddChild(XmlNode* node) {
    // Ownership is taken before the checks, so a refused node is deleted here. After a false
    // result the caller must neither use nor delete it.
    std::unique_ptr<XmlNode> owned(node);
    if (!node || children.size() >= static_cast<std::size_t>(kMaxChildren)) return false;
    children.push_back(std::move(owned));
    return true;
}

void XmlNode::RemoveChild(XmlNode* node) {
    auto it = std::find_if(children.begin(), children.end(),
                           [node](const std::unique_ptr<XmlNode>& c) { return c.get() == node; });
    // Erasing the entry deletes the node with its subtree. Do not call this while Walk or
    // PrintTree is looping over the same list.
    if (it != children.end()) children.erase(it);
}

bool XmlNode::Walk(BoxVisitor& visitor) {
    // False skips the siblings still to come as well as the subtree, and PostVisit is not called
    // for this node or its ancestors. Visitors cannot count on a matching leave call.
    if (!visitor.PreVisit(*this)) return false;
    for (auto& c : children)
        if (!c->Walk(visitor)) return false;
    return visitor.PostVisit(*this);
}

void PrintTree(XmlNode& node, XmlWriter& writer) {
    node.PrintOpen(writer);
    for (auto& c : node.children) PrintTree(*c, writer);
    node.PrintClose(writer);
}

void FullBoxPrint(XmlWriter& w, std::uint8_t version, const std::uint8_t flags[3], const char* versionFormat) {
    w.WriteU8(versionFormat, version);
    w.PrintTag("<flags>\n");
    for (int i = 0; i < 3; ++i) w.WriteU8(nullptr, flags[i]);
    w.PrintTag("</flags>\n");
}

// ---------------------------------------------------------------------------
// MP4Box

bool MP4Box::PrintTagLine(XmlWriter& w) {
    if (!w.IsText()) {
        // Taken before any byte of the box is written, so it is the box's start, and before the
        // notLoaded test, so a skipped box gets a new offset too.
        offset = w.Tell();
        if (notLoaded) return false;
    }
    w.Printf("<");
    WriteType(w, type);
    w.Printf(" offset=\"%lld\" size=\"%d\">\n", static_cast<long long>(offset), size);
    return true;
}

void MP4Box::PrintOpen(XmlWriter& w) {
    if (!PrintTagLine(w)) return;
    if (!w.IsText()) {
        // The stored size is written as it stands and not summed from the children, so it must be
        // right before this pass starts.
        w.WriteU32(nullptr, static_cast<std::uint32_t>(size));
        w.WriteU32(nullptr, type);
    }
    PrintBody(w);
}

void MP4Box::PrintClose(XmlWriter& w) {
    if (!w.IsText() && notLoaded) return;
    w.Printf("</");
    WriteType(w, type);
    w.Printf(">\n");
}

void MP4Box::PrintBody(XmlWriter& w) {
    if (notLoaded && w.IsText()) w.Printf("<not_loaded/>");
}

MP4Box* MP4Box::FindAncestor(std::uint32_t wanted) {
    for (MP4Box* b = this; b; b = b->parent)
        if (b->type == wanted) return b;
    return nullptr;
}

void ChunkBox::PrintOpen(XmlWriter& w) {
    if (!PrintTagLine(w)) return;
    w.Printf("<chunksize val=\"%d\"/>\n", payloadSize);
    if (!w.IsText()) {
        // A chunk puts its type before its size, the reverse of MP4Box. The flag covers the type
        // alone and must drop before the size goes through the same WriteU32.
        w.typeOrderFlag = 1;
        w.WriteU32(nullptr, type);
        w.typeOrderFlag = 0;
        w.WriteU32(nullptr, static_cast<std::uint32_t>(payloadSize));
    }
    PrintBody(w);
}

// ---------------------------------------------------------------------------
// MP4Descriptor

void MP4Descriptor::PrintOpen(XmlWriter& w) {
    if (const char* open = DescriptorOpenTag(tag))
        w.PrintTag(open);
    else
        w.Printf("<UnknownDescrTag Hex=\"0x%x\"", tag);
    w.Printf(" offset=\"%lld\" size=\"%d\">\n", static_cast<long long>(payloadOffset),
             static_cast<int>(payloadSize));
    if (!w.IsText()) {
        w.WriteU8(nullptr, static_cast<std::uint8_t>(tag));
        w.WriteDescriptorLength(payloadSize);
    }
    PrintBody(w);
}

void MP4Descriptor::PrintClose(XmlWriter& w) { w.PrintTag(DescriptorCloseTag(tag)); }

MP4Box* MP4Descriptor::FindAncestorBox(std::uint32_t wanted) {
    // Climbs to the nearest descriptor with an owning box, so nested ones need just their parent
    // link. The box search then starts with that box itself.
    MP4Descriptor* d = this;
    while (d && !d->owningBox) d = d->parentDescriptor;
    return d ? d->owningBox->FindAncestor(wanted) : nullptr;
}

MP4Descriptor* MP4Descriptor::FindSelfOrAncestor(std::uint32_t wantedTag) {
    for (MP4Descriptor* d = this; d; d = d->parentDescriptor)
        if (d->tag == wantedTag) return d;
    return nullptr;
}

// ---------------------------------------------------------------------------
// DocumentRoot

void DocumentRoot::PrintOpen(XmlWriter& w) { w.Printf("<mp4iso>\n"); }
void DocumentRoot::PrintClose(XmlWriter& w) { w.Printf("</mp4iso>\n"); }

// ---------------------------------------------------------------------------
// Visitors

namespace {

// Calls the visit of the node's kind; nodes of other kinds are passed.
template <class OnBox, class OnDescriptor, class OnVisual>
bool ByKind(XmlNode& node, OnBox onBox, OnDescriptor onDescriptor, OnVisual onVisual) {
    // The casts are unchecked, so kind must agree with the node's real class. Other kinds return
    // true, which lets the walk go on into their children.
    switch (node.kind) {
        case kBoxNode: return onBox(static_cast<MP4Box&>(node));
        case kDescriptorNode: return onDescriptor(static_cast<MP4Descriptor&>(node));
        case kVisualHeaderNode: return onVisual(node);
        default: return true;
    }
}

}  // namespace

bool BoxVisitor::PreVisit(XmlNode& node) {
    return ByKind(
        node, [this](MP4Box& b) { return VisitBox(b); }, [this](MP4Descriptor& d) { return VisitDescriptor(d); },
        [this](XmlNode& n) { return VisitVisualHeader(n); });
}

bool BoxVisitor::PostVisit(XmlNode& node) {
    return ByKind(
        node, [this](MP4Box& b) { return LeaveBox(b); }, [this](MP4Descriptor& d) { return LeaveDescriptor(d); },
        [this](XmlNode& n) { return LeaveVisualHeader(n); });
}

bool BoxFindVisitor::VisitBox(MP4Box& box) {
    if (box.type == type && Accepts(box)) {
        found = &box;
        return false;
    }
    return true;
}

MP4Box* BoxFindVisitor::Find(std::uint32_t wantedType, XmlNode* root) {
    type = wantedType;
    // Cleared first so that the visitor can be used again, and so that a null root or a failed
    // search returns null instead of the previous match.
    found = nullptr;
    if (root) root->Walk(*this);
    return found;
}

}  // namespace mp4
