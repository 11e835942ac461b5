// What the probe prints, as a tree: objects keep their members in order.
// One tree renders as JSON or as indented text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ProbeValue {
public:
    enum Kind { kNull, kSigned, kUnsigned, kReal, kString, kName, kError, kObject, kArray };

    ProbeValue() = default;
    static ProbeValue Signed(std::int64_t v);
    static ProbeValue Unsigned(std::uint64_t v);
    static ProbeValue Real(double v);
    static ProbeValue String(std::string text);
    // A code's name (an enumeration value): a JSON string, bare in text.
    static ProbeValue Name(std::string name);
    // A failing call: {"error": "<code>"}.
    static ProbeValue Error(std::string code);
    static ProbeValue Object();
    static ProbeValue Array();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::int64_t asSigned() const { return s_; }
    std::uint64_t asUnsigned() const { return u_; }
    double asReal() const { return d_; }
    const std::vector<std::pair<std::string, ProbeValue>>& members() const { return members_; }
    const std::vector<ProbeValue>& items() const { return items_; }

    ProbeValue& Add(std::string name, ProbeValue value);
    ProbeValue& Push(ProbeValue value);
    // The member of that name, or null.
    const ProbeValue* Find(const std::string& name) const;
    ProbeValue* Find(const std::string& name);

    // A readable companion of a raw value ("3.056 s"): shown after it in the
    // text form, never in JSON, which keeps the raw values only.
    void SetNote(std::string note) { note_ = std::move(note); }
    const std::string& note() const { return note_; }

    // Compact JSON on one line.
    std::string ToJson() const;
    // Indented lines, "name: value", nested members one level deeper.
    std::string ToText(int indent = 0) const;

private:
    Kind kind_ = kNull;
    std::int64_t s_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
    std::string text_;
    std::string note_;
    std::vector<std::pair<std::string, ProbeValue>> members_;
    std::vector<ProbeValue> items_;
};

// A JSON string literal of UTF-8 text (bytes that are not UTF-8 become
// U+FFFD).
std::string JsonQuote(const std::string& utf8);
