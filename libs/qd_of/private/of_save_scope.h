#pragma once
// A project save writes the text of each top-level context as soon as the
// context is serialized, keeping that text in place of the context's entry:
// the save holds the scene, the texts and one context's tree, not the
// whole project's tree beside the scene.

#include "qd_base/core_vector.h"

class CoreString;
class OfAttr;
class OfContext;
class ParserGroup;
class ParserTextOut;

namespace of_save_scope {

extern constinit thread_local const OfContext* t_written_as_text;

// Whether the sub-contexts of context are kept as their text.
inline bool keeps_text_of_children(const OfContext& context) { return t_written_as_text == &context; }

class Scope {
public:
    explicit Scope(const OfContext& context) : m_previous(t_written_as_text) { t_written_as_text = &context; }
    ~Scope() { t_written_as_text = m_previous; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const OfContext* m_previous;
};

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

// Whether saves write their text without trees (on by default; tests turn
// it off to compare the two).
bool writes_direct_text();
void set_writes_direct_text(const bool& on);

} // namespace of_save_scope
