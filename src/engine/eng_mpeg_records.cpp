/*
 * Rebuilds the counted program and stream lists: the old entries are released first, then count
 * new ones are made, so a count of 0 just empties a list, as the destructors need.
 */
#include "engine/eng_mpeg_records.h"

#include <new>

namespace {

template <class Entry>
bool ResetEntries(std::vector<Entry*>* entries, DWORD count) {
    for (Entry* e : *entries) e->NonDelegatingRelease();
    entries->clear();
    try {
        // With the room reserved, push_back below never reallocates and so cannot throw while only
        // e holds the new entry.
        entries->reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        Entry* e = new (std::nothrow) Entry();
        if (!e) {
            for (Entry* made : *entries) made->NonDelegatingRelease();
            entries->clear();
            return false;
        }
        e->NonDelegatingAddRef();
        entries->push_back(e);
    }
    return true;
}

}  // namespace

bool TSPrgmEntry::ResetStreams(DWORD count) { return ResetEntries(&streams_, count); }

TSPrgmEntry::~TSPrgmEntry() { ResetEntries(&streams_, 0); }

bool TSSystemRecord::ResetPrograms(DWORD count) { return ResetEntries(&programs, count); }
