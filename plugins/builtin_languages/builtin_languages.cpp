/*
 * Registers four language classes, Python, OSL, Parser and SeExpr, and supplies the per-object
 * cache and completion words behind them. Registration ties each class to its text, icon and cache
 * maker, and gives all but Parser a function that builds its completion list. OdaLanguage::refresh
 * copies the object's attributes into the cache, and the completion functions take their words
 * from the object's ModuleLanguage. The language caches add no refresh of their own here, so a new
 * attribute is read in one place for all of them.
 */
#include "builtin_languages/builtin_languages.h"

#include <algorithm>
#include <memory>

#include "gui_plugin_kit/gui_plugin_icon.h"
#include "gui_plugin_kit/gui_plugin_registration.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"

// The base comes first, and the four languages name it as their parent.
CORE_IMPLEMENT_CLASS(OdaLanguage, ModuleOda)
CORE_IMPLEMENT_CLASS(OdaPython, OdaLanguage)
CORE_IMPLEMENT_CLASS(OdaOSL, OdaLanguage)
CORE_IMPLEMENT_CLASS(OdaParser, OdaLanguage)
CORE_IMPLEMENT_CLASS(OdaSeExpr, OdaLanguage)

// The module system owns what these make.
ModuleOda* oda_python_new() { return std::make_unique<OdaPython>().release(); }
ModuleOda* oda_osl_new() { return std::make_unique<OdaOSL>().release(); }
ModuleOda* oda_parser_new() { return std::make_unique<OdaParser>().release(); }
ModuleOda* oda_se_expr_new() { return std::make_unique<OdaSeExpr>().release(); }

namespace {

// Replaces the list with the attribute's current values. Clearing comes first, so a repeated
// refresh does not pile up words and an object without the attribute ends with an empty list, not
// a stale one.
void read_words(const OfObject& object, const char* name, CoreVector<CoreString>& out)
{
    out.remove_all();
    if (const OfAttr* attr = object.get_attribute(CoreString(name)))
        attr->get_values(out, OfAttr::VALUE_PAGE_LIVE, true);
}

// Registers one language and sets its cache maker. Returns null when the class was refused, so a
// caller must test the result before filling further slots.
template <class Callbacks>
Callbacks* register_language(OfApp& app, CoreVector<OfClass*>& classes, const char* text, const GuiIcon& icon,
                             const char* name, ModuleObjectCallbacks::CreateOda create_oda)
{
    Callbacks* table = register_gui_plugin_class<Callbacks>(app, classes, text, icon, name);
    // The cast reaches the slot declared in the base table, whatever the derived class declares
    // under the same name.
    if (table) static_cast<ModuleObjectCallbacks&>(*table).create_oda = create_oda;
    return table;
}

}  // namespace

void OdaLanguage::refresh(OfObject& object)
{
    // The base refreshes its own part before the language's fields are read.
    ModuleOda::refresh(object);
    read_words(object, "extensions", m_extensions);
    read_words(object, "keywords", m_keywords);
    read_words(object, "reserved", m_reserved);
    read_words(object, "preprocessor", m_preprocessor);
    read_words(object, "block_comments", m_block_comments);
    read_words(object, "line_comments", m_line_comments);
    read_words(object, "completion", m_completion);
    const OfAttr* help = object.get_attribute(CoreString("help"));
    // A missing attribute gives an empty help text, which also replaces one read earlier.
    m_help = help ? help->get_string(0, OfAttr::VALUE_PAGE_LIVE, true) : CoreString();
    const OfAttr* rebuild = object.get_attribute(CoreString("rebuild_completion"));
    // A missing attribute counts as false; the && keeps the null pointer from being used.
    m_rebuild_completion = rebuild && rebuild->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
}

const GuiIcon& get_python_language_icon()
{
    // The rasters are declared before the icon, which takes pointers to them. Being static, both
    // are made once, and the returned reference stays good for later calls.
    static GuiPluginIconRasters s_rasters(55, 110, 160, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

const GuiIcon& get_osl_language_icon()
{
    static GuiPluginIconRasters s_rasters(170, 90, 40, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

const GuiIcon& get_parser_language_icon()
{
    static GuiPluginIconRasters s_rasters(100, 100, 100, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

const GuiIcon& get_se_expr_language_icon()
{
    static GuiPluginIconRasters s_rasters(60, 140, 80, GuiPluginIconMark::LINES);
    static const GuiIcon s_icon(s_rasters.get_pointers());
    return s_icon;
}

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    // A refused text leaves that language out; the others still register.
    if (_ModulePythonCallbacks_* table = register_language<_ModulePythonCallbacks_>(
            app, classes, get_python_language_class_text(), get_python_language_icon(), "Python", &oda_python_new))
        static_cast<ModuleLanguageCallbacks&>(*table).build_completion_list =
            &_ModulePythonCallbacks_::build_completion_list;
    if (_ModuleOSLCallbacks_* table = register_language<_ModuleOSLCallbacks_>(
            app, classes, get_osl_language_class_text(), get_osl_language_icon(), "OSL", &oda_osl_new))
        static_cast<ModuleLanguageCallbacks&>(*table).build_completion_list =
            &_ModuleOSLCallbacks_::build_completion_list;
    // The result is not needed: Parser gets no completion function here, so its slot stays as the
    // table was made.
    register_language<_ModuleParserCallbacks_>(app, classes, get_parser_language_class_text(),
                                               get_parser_language_icon(), "Parser", &oda_parser_new);
    if (_ModuleSeExprCallbacks_* table = register_language<_ModuleSeExprCallbacks_>(
            app, classes, get_se_expr_language_class_text(), get_se_expr_language_icon(), "SeExpr", &oda_se_expr_new))
        static_cast<ModuleLanguageCallbacks&>(*table).build_completion_list =
            &_ModuleSeExprCallbacks_::build_completion_list;
}

// Offers the keywords and then the reserved words, in the order the module holds them. An object
// whose module is not a language is left alone.
void _ModulePythonCallbacks_::build_completion_list(OfObject& object)
{
    ModuleLanguage* language = dynamic_cast<ModuleLanguage*>(object.get_module());
    if (!language) return;
    language->add_completion(language->get_keywords());
    language->add_completion(language->get_reserved_keywords());
}

void _ModuleOSLCallbacks_::build_completion_list(OfObject& object)
{
    ModuleLanguage* language = dynamic_cast<ModuleLanguage*>(object.get_module());
    if (!language) return;
    language->add_completion(language->get_keywords());
    language->add_completion(language->get_reserved_keywords());
    // OSL differs from Python in this step: its preprocessor words are offered as well.
    language->add_completion(language->get_preprocessor_keywords());
}

// Sorts in place by CoreString's own order. Duplicates stay, side by side, so a word that is both
// a keyword and a function name appears twice.
void sort_completion_words(CoreVector<CoreString>& words)
{
    // A library sort: no bounded stack of pending ranges to overflow on
    // adversarial orders.
    std::sort(words.begin(), words.end(), [](const CoreString& a, const CoreString& b) { return a < b; });
}

// Gathers the words without touching the module, so the list can be had apart from the object it
// is for. It does not clear the output itself; build_completion_list hands it a new, empty list.
void _ModuleSeExprCallbacks_::collect_completion(const ModuleLanguage& language, CoreVector<CoreString>& out)
{
    for (const CoreString& word : language.get_keywords()) out.add(word);
    for (const CoreString& word : language.get_reserved_keywords()) out.add(word);
    OfExpression::Expression::get_function_names(out);
    // Sorting waits until all three sources are in, so that function names fall among the keywords
    // instead of following them as a block.
    sort_completion_words(out);
}

// Unlike the Python and OSL versions, this hands the module one merged and sorted list in a single
// call.
void _ModuleSeExprCallbacks_::build_completion_list(OfObject& object)
{
    ModuleLanguage* language = dynamic_cast<ModuleLanguage*>(object.get_module());
    if (!language) return;
    CoreVector<CoreString> words;
    collect_completion(*language, words);
    language->add_completion(words);
}
