// The engine's multibyte text, in the manner of the template library's
// CString: lengths and positions count bytes, comparisons ignoring case fold
// ASCII only (see mbstring.h). Copies are cheap enough for the engine's use
// that plain value semantics serve in place of reference counting.
#pragma once

#include <cstdarg>
#include <string>

#include <vtlqro/vtlbase.h>

class EngineString {
public:
    EngineString() = default;
    EngineString(const char* text) : s_(text ? text : "") {}
    EngineString(const char* text, int length) : s_(text ? std::string(text, length > 0 ? length : 0) : "") {}
    EngineString(const std::string& text) : s_(text) {}
    EngineString(char ch, int count = 1) : s_(count > 0 ? static_cast<std::size_t>(count) : 0, ch) {}

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    operator const char*() const { return s_.c_str(); }
    const char* c_str() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    char GetAt(int i) const { return s_[static_cast<std::size_t>(i)]; }
    void SetAt(int i, char ch) { s_[static_cast<std::size_t>(i)] = ch; }
    char operator[](int i) const { return GetAt(i); }

    EngineString Left(int n) const;
    EngineString Right(int n) const;
    EngineString Mid(int first) const;
    EngineString Mid(int first, int count) const;

    // Multibyte substring search from start; -1 when absent or start > length.
    int Find(const char* text, int start = 0) const;
    int Find(char ch, int start = 0) const;
    int FindOneOf(const char* characters) const;
    int ReverseFind(char ch) const;

    EngineString& MakeUpper();
    EngineString& MakeLower();
    // Like _mbsicmp / strcmp: 0 when equal.
    int CompareNoCase(const char* other) const;
    int Compare(const char* other) const;

    EngineString& TrimLeft();
    EngineString& TrimRight();
    int Replace(const char* from, const char* to);

    EngineString& operator=(const char* text) {
        s_ = text ? text : "";
        return *this;
    }
    EngineString& operator+=(const char* text) {
        if (text) s_ += text;
        return *this;
    }
    EngineString& operator+=(const EngineString& other) {
        s_ += other.s_;
        return *this;
    }
    EngineString& operator+=(char ch) {
        s_ += ch;
        return *this;
    }
    friend EngineString operator+(const EngineString& a, const EngineString& b) { return EngineString(a.s_ + b.s_); }
    friend EngineString operator+(const EngineString& a, const char* b) { return EngineString(a.s_ + (b ? b : "")); }
    friend EngineString operator+(const char* a, const EngineString& b) {
        return EngineString(std::string(a ? a : "") + b.s_);
    }
    friend EngineString operator+(const EngineString& a, char b) { return EngineString(a.s_ + b); }
    friend bool operator==(const EngineString& a, const EngineString& b) { return a.s_ == b.s_; }
    friend bool operator==(const EngineString& a, const char* b) { return a.s_ == (b ? b : ""); }

    // Writable buffer of at least minLength bytes plus a terminator; the
    // text ends at the first 0 (or at newLength) after ReleaseBuffer.
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

private:
    std::string s_;
};

typedef EngineString CString;
