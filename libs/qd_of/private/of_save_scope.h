#pragma once
// A project save writes the text of each top-level context as soon as the
// context is serialized, keeping that text in place of the context's entry:
// the save holds the scene, the texts and one context's tree, not the
// whole project's tree beside the scene.

#include <memory>

#include "qd_base/core_vector.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"

class CoreString;
class OfAttr;
class OfContext;
class ParserGroup;
class ParserTextOut;

namespace of_save_scope {

// One of the pointers below set for a scope, the one before given back on
// any way out (an exception must not leave it naming a gone frame).
template <typename T>
class Pointing {
public:
    Pointing(T*& slot, T* value) : m_slot(slot), m_previous(slot) { slot = value; }
    ~Pointing() { m_slot = m_previous; }
    Pointing(const Pointing&) = delete;
    Pointing& operator=(const Pointing&) = delete;

private:
    T*& m_slot;
    T* m_previous;
};

extern constinit thread_local const OfContext* t_written_as_text;

// Whether the sub-contexts of context are kept as their text.
inline bool keeps_text_of_children(const OfContext& context) { return t_written_as_text == &context; }

// Where an object being saved writes its text straight, without a tree: the
// writer, the level its entry stands at and a group for the few parts that
// are still made as entries. Set by the writer of a context's text around
// each object's serialize, which then gives no entry; null otherwise.
struct DirectText {
    DirectText(ParserTextOut& text, const unsigned int& at, ParserGroup& group) : out(text), level(at), scratch(group) {}

    ParserTextOut& out;
    unsigned int level;
    ParserGroup& scratch;
    // Lists the writer fills for each object, kept with their storage.
    CoreVector<const OfAttr*> customs;
    CoreVector<const OfAttr*> declared;
    CoreVector<unsigned int> group_of;
    CoreVector<const CoreString*> groups;
};
extern constinit thread_local DirectText* t_direct_text;

// Where a save streams the text of the top-level contexts into its file as
// each is made, instead of holding them all: begun before the first, with
// the top group's entries made by then (written at once); the entries the
// group gets after the contexts are written at the end. Null otherwise.
struct TextSink {
    TextSink(ParserFile& into, const CoreString& name) : file(into), filename(name) {}

    ParserFile& file;
    const CoreString& filename;
    std::unique_ptr<ParserFile::TextStream> stream;
    unsigned int written = 0;  // of the top group's entries
};
extern constinit thread_local TextSink* t_text_sink;

// Whether an entry of the top group is written into the file (as the
// group's move_entries moves it): plain entries and raw text, no keyword.
inline bool moves_to_top(const ParserEntry* entry)
{
    return entry && (entry->get_type() == ParserEntry::TYPE_IDENTIFIER || entry->get_type() == ParserEntry::TYPE_RAW_TEXT);
}

// Whether saves write their text without trees (on by default; tests turn
// it off to compare the two).
bool writes_direct_text();
void set_writes_direct_text(const bool& on);

} // namespace of_save_scope
