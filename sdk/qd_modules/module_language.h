#pragma once
// The module of a script language object, and the module of a scripting
// engine object.
//
// A language holds the lists the script editors read in place: keywords,
// reserved and preprocessor keywords, block comment delimiters (opening and
// closing in turn), line comment markers, file extensions, and the
// completion entries, with a flag saying they are stale. The lists follow
// the language object's attributes of those names ("keywords", "reserved",
// "preprocessor", "block_comments", "line_comments", "extensions",
// "rebuild_completion"): read when the module is bound and again whenever
// one of them changes; the setters stand until then. An engine names its
// language and may build that language's completion entries and give help
// texts; the base engine offers neither (no completion, no help).
//
// Used on the application thread.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"

class AppBase;

class ModuleLanguage : public ModuleObject {
public:
    ModuleLanguage() = default;
    ~ModuleLanguage() override = default;
    CORE_DECLARE_CLASS(ModuleLanguage, ModuleObject)

    void module_constructor(OfObject& object) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;

    const CoreArray<CoreString>& get_keywords() const { return m_keywords; }
    const CoreArray<CoreString>& get_reserved_keywords() const { return m_reserved_keywords; }
    const CoreArray<CoreString>& get_preprocessor_keywords() const { return m_preprocessor_keywords; }
    const CoreArray<CoreString>& get_block_comments() const { return m_block_comments; }
    const CoreArray<CoreString>& get_line_comments() const { return m_line_comments; }
    const CoreArray<CoreString>& get_extensions() const { return m_extensions; }
    const CoreArray<CoreString>& get_completion() const { return m_completion; }
    void set_keywords(const CoreBasicArray<CoreString>& words) { m_keywords = words; }
    void set_reserved_keywords(const CoreBasicArray<CoreString>& words) { m_reserved_keywords = words; }
    void set_preprocessor_keywords(const CoreBasicArray<CoreString>& words) { m_preprocessor_keywords = words; }
    void set_block_comments(const CoreBasicArray<CoreString>& delimiters) { m_block_comments = delimiters; }
    void set_line_comments(const CoreBasicArray<CoreString>& markers) { m_line_comments = markers; }
    void set_extensions(const CoreBasicArray<CoreString>& extensions) { m_extensions = extensions; }

    // Appends the words to the completion entries, each once.
    void add_completion(const CoreBasicArray<CoreString>& words);
    void clear_completion() { m_completion.remove_all(); }
    bool is_rebuild_completion() const { return m_rebuild_completion; }
    void set_rebuild_completion(const bool& rebuild) { m_rebuild_completion = rebuild; }

    // The language of an object of a kind of the class named name, in the
    // application's scene (the first such object whose module is a
    // language); null when there is none.
    static ModuleLanguage* get_language(AppBase& app, const CoreString& name);

private:
    // The list the attribute of that name feeds, read from it; false for
    // any other attribute.
    bool read_attribute(const OfAttr& attr);

    CoreVector<CoreString> m_keywords;
    CoreVector<CoreString> m_reserved_keywords;
    CoreVector<CoreString> m_preprocessor_keywords;
    CoreVector<CoreString> m_block_comments;
    CoreVector<CoreString> m_line_comments;
    CoreVector<CoreString> m_extensions;
    CoreVector<CoreString> m_completion;
    bool m_rebuild_completion = false;
};

// The language kind's table: its one member (position 38) adds the
// language's words to its completion entries (ModuleLanguage::add_completion).
class ModuleLanguageCallbacks : public ModuleObjectCallbacks {
public:
    typedef void (*BuildCompletionList)(OfObject&);

    ModuleLanguageCallbacks();
    void init_callbacks(OfClassCallbacks& target) override;

    BuildCompletionList build_completion_list = nullptr;  // 38
};

class ModuleScripting : public ModuleObject {
public:
    ModuleScripting() = default;
    ~ModuleScripting() override = default;
    CORE_DECLARE_CLASS(ModuleScripting, ModuleObject)

    // The engine's language, null until set; not owned.
    virtual ModuleLanguage* get_language() const { return m_language; }
    void set_language(ModuleLanguage* language) { m_language = language; }
    // Whether the engine builds completion entries: false here.
    virtual bool use_completion() const { return false; }
    // Fills the language's completion entries; false (nothing built) here.
    virtual bool build_completion_list() const { return false; }
    // The help text of a word; empty here.
    virtual CoreString get_help(const CoreString& word) const;
    // Runs one script text: recorded in order (nothing runs here); true.
    virtual bool execute_single_script(const CoreString& script);
    const CoreVector<CoreString>& get_executed_scripts() const { return m_scripts; }
    // Adds the language's words through its class's completion member
    // (position 38); false when the engine has no language or the class
    // no member.
    bool fill_completion_from_language() const;

private:
    ModuleLanguage* m_language = nullptr;
    CoreVector<CoreString> m_scripts;
};

class ModuleScriptingCallbacks : public ModuleObjectCallbacks {
public:
    ModuleScriptingCallbacks() = default;
};
