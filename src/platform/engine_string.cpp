/*
 * Implements a byte string with the slicing, searching, trimming and formatting calls of a
 * CString-like class. All the methods work on s_, and positions and lengths count bytes, not
 * characters. Searches go through the multibyte functions and turn the pointer they return into an
 * offset, or -1 for no match. GetBuffer hands out the storage for direct writing, and
 * ReleaseBuffer must follow to set the length again.
 */
#include "platform/engine_string.h"

#include <cstdio>
#include <cstring>

#include "platform/mbstring.h"

EngineString EngineString::Left(int n) const {
    if (n <= 0) return EngineString();
    if (n >= GetLength()) return *this;
    return EngineString(s_.substr(0, static_cast<std::size_t>(n)));
}

EngineString EngineString::Right(int n) const {
    if (n <= 0) return EngineString();
    if (n >= GetLength()) return *this;
    return EngineString(s_.substr(s_.size() - static_cast<std::size_t>(n)));
}

// A negative first counts as 0 here too, so the computed count covers the whole string rather than
// more than it.
EngineString EngineString::Mid(int first) const { return Mid(first, GetLength() - (first < 0 ? 0 : first)); }

EngineString EngineString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count <= 0 || first >= GetLength()) return EngineString();
    // Limits count by subtraction, because first + count could overflow an int. Mid(3, 10) of
    // "abcde" gives "de".
    if (count > GetLength() - first) count = GetLength() - first;
    return EngineString(s_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int EngineString::Find(const char* text, int start) const {
    // start may equal the length; the search then begins at the terminator.
    if (!text || start < 0 || start > GetLength()) return -1;
    const auto* base = reinterpret_cast<const unsigned char*>(s_.c_str());
    const unsigned char* hit = _mbsstr(base + start, reinterpret_cast<const unsigned char*>(text));
    // The offset is measured from the start of the string, not from start, so it can be passed on
    // to Mid or a further Find.
    return hit ? static_cast<int>(hit - base) : -1;
}

int EngineString::Find(char ch, int start) const {
    const char text[2] = {ch, 0};
    return Find(text, start);
}

int EngineString::FindOneOf(const char* characters) const {
    if (!characters) return -1;
    const auto* base = reinterpret_cast<const unsigned char*>(s_.c_str());
    const unsigned char* hit = _mbspbrk(base, reinterpret_cast<const unsigned char*>(characters));
    return hit ? static_cast<int>(hit - base) : -1;
}

int EngineString::ReverseFind(char ch) const {
    const auto* base = reinterpret_cast<const unsigned char*>(s_.c_str());
    const unsigned char* hit = _mbsrchr(base, static_cast<unsigned char>(ch));
    return hit ? static_cast<int>(hit - base) : -1;
}

EngineString& EngineString::MakeUpper() {
    for (char& c : s_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return *this;
}

EngineString& EngineString::MakeLower() {
    for (char& c : s_)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return *this;
}

int EngineString::CompareNoCase(const char* other) const {
    // A null other compares as an empty string, as in Compare.
    return _mbsicmp(reinterpret_cast<const unsigned char*>(s_.c_str()),
                    reinterpret_cast<const unsigned char*>(other ? other : ""));
}

int EngineString::Compare(const char* other) const { return std::strcmp(s_.c_str(), other ? other : ""); }

EngineString& EngineString::TrimLeft() {
    std::size_t i = 0;
    while (i < s_.size() && (s_[i] == ' ' || (s_[i] >= '\t' && s_[i] <= '\r'))) ++i;
    s_.erase(0, i);
    return *this;
}

EngineString& EngineString::TrimRight() {
    std::size_t n = s_.size();
    while (n > 0 && (s_[n - 1] == ' ' || (s_[n - 1] >= '\t' && s_[n - 1] <= '\r'))) --n;
    s_.resize(n);
    return *this;
}

int EngineString::Replace(const char* from, const char* to) {
    // An empty from would match at every position and the loop would not end.
    if (!from || !*from) return 0;
    const std::string f(from), t(to ? to : "");
    int count = 0;
    std::size_t pos = 0;
    while ((pos = s_.find(f, pos)) != std::string::npos) {
        s_.replace(pos, f.size(), t);
        // Skips the inserted text, so replacing "a" by "aa" in "aba" stops after two changes with
        // "aabaa".
        pos += t.size();
        ++count;
    }
    return count;
}

char* EngineString::GetBuffer(int minLength) {
    // Grows with zero bytes and never shrinks. The pointer holds only until the string is next
    // changed.
    if (minLength > GetLength()) s_.resize(static_cast<std::size_t>(minLength));
    return s_.data();
}

void EngineString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        // A negative length means up to the first zero byte: after GetBuffer(16) and writing
        // "hello", the length becomes 5. A newLength beyond the current size is ignored.
        s_.resize(std::strlen(s_.c_str()));
    } else if (static_cast<std::size_t>(newLength) <= s_.size()) {
        s_.resize(static_cast<std::size_t>(newLength));
    }
}

void EngineString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void EngineString::FormatV(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it runs on a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
        return;
    }
    // One byte more than the text, because vsnprintf also writes a terminator; the last resize
    // drops it again.
    s_.assign(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(s_.data(), s_.size(), format, args);
    s_.resize(static_cast<std::size_t>(n));
}
