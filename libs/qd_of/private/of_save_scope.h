#pragma once
// A project save writes the text of each top-level context as soon as the
// context is serialized, keeping that text in place of the context's entry:
// the save holds the scene, the texts and one context's tree, not the
// whole project's tree beside the scene.

class OfContext;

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

} // namespace of_save_scope
