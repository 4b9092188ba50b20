#pragma once
// The application's copy buffer of attributes: add_entry keeps an
// attribute's serial form (values, animation, texture, expressions and
// flags, as an "OfAttrSerial"-like entry named after the attribute);
// paste_buffer reads an entry back into attributes in one of the paste
// modes of OfSerialOptions::ModePasteAdvanced: 1 the whole attribute, 2 the
// value (an animated value gives its value at the current time), 3 the
// value with its animation, 4 the texture only. A paste is one undoable
// command ("PasteAttributes" of the builtin commands, with its transcript
// and refusals). The buffer keeps the newest 64 entries. Used on the
// application thread.

#include <memory>
#include <vector>

#include "qd_base/core_basic_array.h"

class AppObject;
class OfAttr;
class ParserEntry;

class AppCopyBuffer {
public:
    static const unsigned int s_max_entries = 64;

    explicit AppCopyBuffer(AppObject& app);
    ~AppCopyBuffer();
    AppCopyBuffer(const AppCopyBuffer&) = delete;
    AppCopyBuffer& operator=(const AppCopyBuffer&) = delete;

    unsigned int get_entry_count() const { return static_cast<unsigned int>(m_entries.size()); }
    // Entry i, the oldest first; null past the count.
    const ParserEntry* get_entry(const unsigned int& i) const;
    // The newest entry; null when the buffer is empty.
    const ParserEntry* get_last_entry() const;
    // The attribute's serial form becomes the newest entry.
    void add_entry(const OfAttr& attr);
    void clear();
    // False (with an error) for a null entry, a mode other than 1-4 or
    // attributes the command refuses.
    bool paste_buffer(const int& mode, const ParserEntry* entry, const CoreBasicArray<OfAttr*>& attributes,
                      void* data = nullptr);

private:
    AppObject& m_app;
    std::vector<std::unique_ptr<ParserEntry>> m_entries;
};
