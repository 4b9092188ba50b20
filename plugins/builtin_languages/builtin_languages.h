#pragma once
// The built-in script languages plug-in: registers the Python, OSL, Parser
// and SeExpr language classes, in that order. Their modules are the module
// library's languages; the plug-in caches each object's syntax attributes
// and, but for Parser, adds the language's words to its completion list.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_language.h"
#include "qd_modules/module_oda.h"

class GuiIcon;
class OfApp;
class OfClass;
class OfObject;

// The enciphered class texts, as hexadecimal (made at build time).
const char* get_python_language_class_text();
const char* get_osl_language_class_text();
const char* get_parser_language_class_text();
const char* get_se_expr_language_class_text();

class __attribute__((visibility("default"))) _ModulePythonCallbacks_ : public ModuleLanguageCallbacks {
public:
    _ModulePythonCallbacks_() = default;
    _ModulePythonCallbacks_(const _ModulePythonCallbacks_&) = default;
    _ModulePythonCallbacks_(_ModulePythonCallbacks_&&) = default;
    _ModulePythonCallbacks_& operator=(const _ModulePythonCallbacks_&) = default;
    _ModulePythonCallbacks_& operator=(_ModulePythonCallbacks_&&) = default;
    ~_ModulePythonCallbacks_() override = default;

    // Keywords, then reserved keywords, each in its list's order.
    static void build_completion_list(OfObject& object);
};

class __attribute__((visibility("default"))) _ModuleOSLCallbacks_ : public ModuleLanguageCallbacks {
public:
    _ModuleOSLCallbacks_() = default;
    _ModuleOSLCallbacks_(const _ModuleOSLCallbacks_&) = default;
    _ModuleOSLCallbacks_(_ModuleOSLCallbacks_&&) = default;
    _ModuleOSLCallbacks_& operator=(const _ModuleOSLCallbacks_&) = default;
    _ModuleOSLCallbacks_& operator=(_ModuleOSLCallbacks_&&) = default;
    ~_ModuleOSLCallbacks_() override = default;

    // Keywords, reserved keywords, then preprocessor keywords, unsorted.
    static void build_completion_list(OfObject& object);
};

class __attribute__((visibility("default"))) _ModuleParserCallbacks_ : public ModuleLanguageCallbacks {
public:
    _ModuleParserCallbacks_() = default;
    _ModuleParserCallbacks_(const _ModuleParserCallbacks_&) = default;
    _ModuleParserCallbacks_(_ModuleParserCallbacks_&&) = default;
    _ModuleParserCallbacks_& operator=(const _ModuleParserCallbacks_&) = default;
    _ModuleParserCallbacks_& operator=(_ModuleParserCallbacks_&&) = default;
    ~_ModuleParserCallbacks_() override = default;
};

class __attribute__((visibility("default"))) _ModuleSeExprCallbacks_ : public ModuleLanguageCallbacks {
public:
    _ModuleSeExprCallbacks_() = default;
    _ModuleSeExprCallbacks_(const _ModuleSeExprCallbacks_&) = default;
    _ModuleSeExprCallbacks_(_ModuleSeExprCallbacks_&&) = default;
    _ModuleSeExprCallbacks_& operator=(const _ModuleSeExprCallbacks_&) = default;
    _ModuleSeExprCallbacks_& operator=(_ModuleSeExprCallbacks_&&) = default;
    ~_ModuleSeExprCallbacks_() override = default;

    // One ascending run of the keywords, the reserved keywords and the
    // expression function names, duplicates kept.
    static void build_completion_list(OfObject& object);
    // That run for a language module; words are appended to out.
    static void collect_completion(const ModuleLanguage& language, CoreVector<CoreString>& out);
};

// Sorts the words ascending; equal words stay, next to each other.
void sort_completion_words(CoreVector<CoreString>& words);

// The per-object cache of a language object's syntax attributes.
class OdaLanguage : public ModuleOda {
public:
    OdaLanguage() = default;
    ~OdaLanguage() override = default;
    CORE_DECLARE_CLASS(OdaLanguage, ModuleOda)

    void refresh(OfObject& object) override;

    const CoreArray<CoreString>& get_extensions() const { return m_extensions; }
    const CoreArray<CoreString>& get_keywords() const { return m_keywords; }
    const CoreArray<CoreString>& get_reserved() const { return m_reserved; }
    const CoreArray<CoreString>& get_preprocessor() const { return m_preprocessor; }
    const CoreArray<CoreString>& get_block_comments() const { return m_block_comments; }
    const CoreArray<CoreString>& get_line_comments() const { return m_line_comments; }
    const CoreArray<CoreString>& get_completion() const { return m_completion; }
    const CoreString& get_help() const { return m_help; }
    bool get_rebuild_completion() const { return m_rebuild_completion; }

private:
    CoreVector<CoreString> m_extensions;
    CoreVector<CoreString> m_keywords;
    CoreVector<CoreString> m_reserved;
    CoreVector<CoreString> m_preprocessor;
    CoreVector<CoreString> m_block_comments;
    CoreVector<CoreString> m_line_comments;
    CoreVector<CoreString> m_completion;
    CoreString m_help;
    bool m_rebuild_completion = false;
};

class OdaPython : public OdaLanguage {
public:
    CORE_DECLARE_CLASS(OdaPython, OdaLanguage)
};
class OdaOSL : public OdaLanguage {
public:
    CORE_DECLARE_CLASS(OdaOSL, OdaLanguage)
};
class OdaParser : public OdaLanguage {
public:
    CORE_DECLARE_CLASS(OdaParser, OdaLanguage)
};
class OdaSeExpr : public OdaLanguage {
public:
    CORE_DECLARE_CLASS(OdaSeExpr, OdaLanguage)
};

ModuleOda* oda_python_new();
ModuleOda* oda_osl_new();
ModuleOda* oda_parser_new();
ModuleOda* oda_se_expr_new();

// Each language's icon, made on first use.
const GuiIcon& get_python_language_icon();
const GuiIcon& get_osl_language_icon();
const GuiIcon& get_parser_language_icon();
const GuiIcon& get_se_expr_language_icon();

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
