/*
 * Fills a script language's word lists from its object's attributes and lets a scripting engine
 * have completion entries built for that language. Binding and later attribute changes both end in
 * read_attribute, which chooses the list by attribute name. For completion, the engine goes from
 * its language to the callback table of the language's class and calls the function stored there
 * with the language's object.
 */
#include "qd_modules/module_language.h"

#include "qd_base/core_bit_field_helper.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(ModuleLanguage, ModuleObject)
CORE_IMPLEMENT_CLASS(ModuleScripting, ModuleObject)

void ModuleLanguage::module_constructor(OfObject& object)
{
    ModuleObject::module_constructor(object);
    for (unsigned int i = 0; i < object.get_attribute_count(); ++i)
        if (const OfAttr* attr = object.get_attribute(i)) read_attribute(*attr);
}

void ModuleLanguage::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    ModuleObject::on_attribute_change(attr, dirtiness, flags);
    read_attribute(attr);
}

bool ModuleLanguage::read_attribute(const OfAttr& attr)
{
    const CoreString& name = attr.get_name();
    if (name == "rebuild_completion") {
        // A wrong type leaves the current value untouched and returns false, just as an unknown
        // name does.
        if (attr.get_type() != OfAttr::TYPE_BOOL) return false;
        m_rebuild_completion = attr.get_bool();
        return true;
    }
    struct List {
        const char* name;
        CoreVector<CoreString>* words;
    };
    // The entries point at this instance's members, so the table must not become static.
    const List lists[] = {{"keywords", &m_keywords},
                          {"reserved", &m_reserved_keywords},
                          {"preprocessor", &m_preprocessor_keywords},
                          {"block_comments", &m_block_comments},
                          {"line_comments", &m_line_comments},
                          {"extensions", &m_extensions}};
    for (const List& list : lists) {
        if (name != list.name) continue;
        if (attr.get_type() != OfAttr::TYPE_STRING) return false;
        // The list is replaced whole, so words given earlier through a setter are dropped.
        CoreVector<CoreString> words;
        attr.get_values(words, OfAttr::VALUE_PAGE_LIVE, true);
        *list.words = words;
        return true;
    }
    return false;
}

void ModuleLanguage::add_completion(const CoreBasicArray<CoreString>& words)
{
    // The check sees words added a moment ago: {a, b, a} on an empty list leaves a, b.
    for (const CoreString& word : words)
        if (!m_completion.exists(word)) m_completion.add(word);
}

ModuleLanguage* ModuleLanguage::get_language(AppBase& app, const CoreString& name)
{
    OfApp* of_app = dynamic_cast<OfApp*>(&app);
    if (!of_app || name.is_empty()) return nullptr;
    CoreArray<OfObject*> objects;
    of_app->get_factory().get_root().get_all_objects(name, objects, OfItem::empty_flags_mask, false);
    // A null module fails the cast too, so such objects are passed over.
    for (OfObject* object : objects)
        if (ModuleLanguage* language = dynamic_cast<ModuleLanguage*>(object->get_module())) return language;
    return nullptr;
}

CoreString ModuleScripting::get_help(const CoreString&) const { return CoreString(); }

bool ModuleScripting::execute_single_script(const CoreString& script)
{
    m_scripts.add(script);
    return true;
}

bool ModuleScripting::fill_completion_from_language() const
{
    // The virtual getter is used, so an engine that overrides it supplies its own language.
    ModuleLanguage* language = get_language();
    OfObject* object = language ? language->get_object() : nullptr;
    const ModuleLanguageCallbacks* table = object ? language->get_callbacks<ModuleLanguageCallbacks>() : nullptr;
    if (!table || !table->build_completion_list) return false;
    table->build_completion_list(*object);
    return true;
}

ModuleLanguageCallbacks::ModuleLanguageCallbacks()
{
    create_module = &ModuleObjectCallbacks::create_module_of<ModuleLanguage>;
    destroy_module = &ModuleObjectCallbacks::destroy_module_object;
}

void ModuleLanguageCallbacks::init_callbacks(OfClassCallbacks& target)
{
    ModuleObjectCallbacks::init_callbacks(target);
    ModuleLanguageCallbacks* table = dynamic_cast<ModuleLanguageCallbacks*>(&target);
    if (!table) return;
    // A null member is copied as well, replacing what the target held.
    table->build_completion_list = build_completion_list;
}
