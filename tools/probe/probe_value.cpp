/*
 * Builds a tree of typed values and renders it as JSON or indented text. A factory sets the kind,
 * which decides the field that is read later; Add and Push then hang children under objects and
 * arrays. Both renderers walk the tree recursively and leave the leaves to one shared function,
 * whose flag picks the JSON or the text spelling.
 */
#include "probe/probe_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "probe/probe_text.h"

// Only the field that belongs to the kind is set, here and in the other factories. The accessors
// do not check the kind, so asUnsigned on this value answers 0.
ProbeValue ProbeValue::Signed(std::int64_t v) {
    ProbeValue p;
    p.kind_ = kSigned;
    p.s_ = v;
    return p;
}

ProbeValue ProbeValue::Unsigned(std::uint64_t v) {
    ProbeValue p;
    p.kind_ = kUnsigned;
    p.u_ = v;
    return p;
}

ProbeValue ProbeValue::Real(double v) {
    ProbeValue p;
    p.kind_ = kReal;
    p.d_ = v;
    return p;
}

ProbeValue ProbeValue::String(std::string text) {
    ProbeValue p;
    p.kind_ = kString;
    p.text_ = std::move(text);
    return p;
}

ProbeValue ProbeValue::Name(std::string name) {
    ProbeValue p;
    p.kind_ = kName;
    p.text_ = std::move(name);
    return p;
}

ProbeValue ProbeValue::Error(std::string code) {
    ProbeValue p;
    p.kind_ = kError;
    p.text_ = std::move(code);
    return p;
}

ProbeValue ProbeValue::Object() {
    ProbeValue p;
    p.kind_ = kObject;
    return p;
}

ProbeValue ProbeValue::Array() {
    ProbeValue p;
    p.kind_ = kArray;
    return p;
}

// The returned reference points into the vector, so a later Add to the same object may leave it
// dangling. Names are not checked for duplicates: Find would return the first, while both
// renderers would write each of them.
ProbeValue& ProbeValue::Add(std::string name, ProbeValue value) {
    members_.emplace_back(std::move(name), std::move(value));
    return members_.back().second;
}

ProbeValue& ProbeValue::Push(ProbeValue value) {
    items_.push_back(std::move(value));
    return items_.back();
}

// A linear search of the direct members only; nested objects are not entered. A value that is not
// an object has no members and gives null.
const ProbeValue* ProbeValue::Find(const std::string& name) const {
    for (const auto& [n, v] : members_)
        if (n == name) return &v;
    return nullptr;
}

ProbeValue* ProbeValue::Find(const std::string& name) {
    // Casting const away is sound here because this overload runs only on a non-const object.
    return const_cast<ProbeValue*>(static_cast<const ProbeValue&>(*this).Find(name));
}

std::string JsonQuote(const std::string& utf8) {
    const std::string text = SanitizeUtf8(utf8);
    std::string out = "\"";
    // The bytes must be unsigned: as a signed char, a byte of a multi-byte character would be
    // negative and fall under the control-character test. As it is, such bytes are 0x80 or more
    // and pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // JSON allows 0x7F unescaped, but it is a control character too. The escape takes
                // six characters and a terminator, which fits the buffer of eight.
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

namespace {

std::string RealText(double d) {
    // An empty text tells Scalar that the number is infinite or not a number, for which JSON has
    // no literal.
    if (!std::isfinite(d)) return std::string();
    char buf[40];
    // Seventeen significant digits always restore a double, so this is the fallback when no
    // shorter form does. For 0.1 it reads 0.10000000000000001, but the loop already succeeds with
    // one digit and returns "0.1".
    std::snprintf(buf, sizeof buf, "%.17g", d);
    // The shortest form that reads back the same value.
    for (int prec = 1; prec < 17; ++prec) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", prec, d);
        if (std::strtod(shorter, nullptr) == d) return shorter;
    }
    return buf;
}

std::string Scalar(const ProbeValue& v, bool json) {
    switch (v.kind()) {
        case ProbeValue::kNull:
            return "null";
        case ProbeValue::kSigned:
            return std::to_string(v.asSigned());
        case ProbeValue::kUnsigned:
            return std::to_string(v.asUnsigned());
        case ProbeValue::kReal: {
            const std::string t = RealText(v.asReal());
            return t.empty() ? (json ? "null" : "nan") : t;
        }
        case ProbeValue::kString:
            // Quoted in the text form as well, so a line break inside a string cannot disturb the
            // layout, and the string "null" stays distinct from a null value.
            return JsonQuote(v.text());
        case ProbeValue::kName:
            return json ? JsonQuote(v.text()) : v.text();
        case ProbeValue::kError:
            return json ? "{\"error\": " + JsonQuote(v.text()) + "}" : "error " + v.text();
        // Objects and arrays do not get here from the renderers, which handle both kinds before
        // they call Scalar.
        default:
            return std::string();
    }
}

}  // namespace

std::string ProbeValue::ToJson() const {
    if (kind_ == kObject) {
        std::string out = "{";
        bool first = true;
        for (const auto& [name, value] : members_) {
            if (!first) out += ", ";
            first = false;
            out += JsonQuote(name) + ": " + value.ToJson();
        }
        return out + "}";
    }
    if (kind_ == kArray) {
        std::string out = "[";
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i) out += ", ";
            out += items_[i].ToJson();
        }
        return out + "]";
    }
    return Scalar(*this, true);
}

std::string ProbeValue::ToText(int indent) const {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    std::string out;
    // Prints one labelled child. A container gets a line of its own and then its children one
    // level deeper: a member "a" holding "b" = 1 gives "a" and, below it, "  b: 1".
    auto line = [&](const std::string& label, const ProbeValue& v) {
        if (v.kind() == kObject || v.kind() == kArray) {
            // Without this case an empty container would leave a bare label that looks like the
            // heading of the next line.
            if ((v.kind() == kObject && v.members().empty()) || (v.kind() == kArray && v.items().empty())) {
                out += pad + label + ": (none)\n";
            } else {
                out += pad + label + "\n";
                out += v.ToText(indent + 1);
            }
        } else {
            // Only this path shows a note, so one set on an object or array does not appear.
            out += pad + label + ": " + Scalar(v, false) + (v.note().empty() ? "" : " (" + v.note() + ")") +
                   "\n";
        }
    };
    if (kind_ == kObject) {
        for (const auto& [name, value] : members_) line(name, value);
    } else if (kind_ == kArray) {
        for (std::size_t i = 0; i < items_.size(); ++i) line("[" + std::to_string(i) + "]", items_[i]);
    } else {
        out += pad + Scalar(*this, false) + "\n";
    }
    return out;
}
