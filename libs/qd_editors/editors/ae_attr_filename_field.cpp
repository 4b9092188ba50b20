/*
 * Edits a file name held by a row's attributes and writes it back in one of two ways. Plain values
 * go through the set value command, while the file name of a reference context goes through its
 * own command, and get_reference_context decides between them. synchronize_from_attrs fills the
 * field and chooses how project paths are written; synchronize_to_attrs writes one name to every
 * modifiable attribute. on_replace instead gives each attribute its own text, edited in a replace
 * box.
 */
#include "qd_editors/editors/ae_attr_filename_field.h"

#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_string.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/text_editor/gui_text_replace_box.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(AEAttrFilenameField, GuiFilenameField)

namespace {

// With buttons on its left the field rounds only its right corners, so that it joins them.
bool shows_left_buttons(const AEAttrField& row)
{
    return row.has_modifiers() || row.has_shading_variable_button() || row.has_expression_button();
}

CoreString value_path(const OfAttr& attr, const unsigned int& index)
{
    // Commands address a single value by its path: "a/b.filename" with index 0 becomes
    // "a/b.filename[0]".
    CoreString path = attr.get_full_name();
    path += "[";
    path += index;
    path += "]";
    return path;
}

// How a file chosen inside the project's folder is written into the value.
GuiFilenameField::ProjectPathForm project_path_form(const OfAttr& attr)
{
    const OfObject* object = attr.get_parent_object();
    const OfContext* context = object ? object->get_context() : nullptr;
    // A reference's file name is looked up beside the project first.
    if (AEAttrFilenameField::is_filename_reference_attr(context, &attr)) return GuiFilenameField::PROJECT_PATH_RELATIVE;
    // Only a value that evaluates "$PDIR" reads the path back, and inside a
    // referenced file "$PDIR" names that file's folder.
    if (!attr.can_manage_expression()) return GuiFilenameField::PROJECT_PATH_FULL;
    // Walks from the object's own context up to the root, which is not tested itself. An object
    // without a context skips the loop and gets the variable form.
    for (; context && !context->is_root(); context = context->get_parent())
        if (context->get_engine().is_file_reference_engine()) return GuiFilenameField::PROJECT_PATH_FULL;
    return GuiFilenameField::PROJECT_PATH_VARIABLE;
}

}  // namespace

bool AEAttrFilenameField::is_filename_reference_attr(const OfContext* context, const OfAttr* attr)
{
    // All the conditions are needed: the attribute must belong to the options object of the
    // context, the engine must be a file reference engine and the name must be "filename". An
    // attribute called "filename" on an ordinary object is therefore a plain value.
    if (!context || !attr) return false;
    const OfObject* object = attr->get_parent_object();
    if (!object || !context->is_options(*object)) return false;
    if (!dynamic_cast<const OfFileReferenceContextEngine*>(&context->get_engine())) return false;
    return attr->get_name() == "filename";
}

OfContext* AEAttrFilenameField::get_reference_context(const OfAttr& attr)
{
    const OfObject* object = attr.get_parent_object();
    OfContext* context = object ? object->get_context() : nullptr;
    return is_filename_reference_attr(context, &attr) ? context : nullptr;
}

AEAttrFilenameField::AEAttrFilenameField(GuiWidget& parent, const int& x, const int& y, AEAttrField& row,
                                         const int& value_index)
    : GuiFilenameField(parent, x, y, 1, ""), AEAttrEdit(row, value_index)
{
    // The last but one argument comes back as the data pointer of on_replace, which casts it to
    // this class.
    register_action("Replace", &AEAttrFilenameField::on_replace, "ctrl+r", "Replace filenames", this, nullptr);
    if (shows_left_buttons(row)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
    set_mode(MODE_OPEN_FILE);
    synchronize_from_attrs();
    connect(*this, s_event_menu_show, &AEAttrFilenameField::on_menu_show, nullptr);
    connect(*this, s_event_menu_item_selected, &AEAttrFilenameField::on_menu_item_selected, nullptr);
}

void AEAttrFilenameField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiFilenameField::resize(x, y, w, h);
    // Set again after the base class has laid out the field, under the same condition as in the
    // constructor.
    if (shows_left_buttons(*m_attr_field)) set_roundness(GuiWidget::ROUNDNESS_RIGHT);
}

void AEAttrFilenameField::set_read_only(const bool& read_only) { GuiFilenameField::set_read_only(read_only, read_only); }

void AEAttrFilenameField::synchronize_from_attrs()
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const unsigned int index = unsigned(m_value_index);
    const CoreString text = AEAttrString::is_expression_display(*this)
                                ? attr->get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true)
                                : attr->get_string(index, OfAttr::VALUE_PAGE_LIVE, true);
    // An equal text is not set again, so a refresh that brings nothing new leaves the field alone.
    if (text != get_filename()) set_filename(text);
    set_browser_extensions(attr->get_filename_extensions());
    // One name goes to every edited value: the form all of them allow.
    ProjectPathForm form = project_path_form(*attr);
    // One differing attribute is enough: a variable form next to a relative one gives the full
    // path for both. Once the form is full it stays full, so the order of the attributes does not
    // matter.
    for (const OfAttr* edited : m_attr_field->get_modifiable_attrs())
        if (project_path_form(*edited) != form) form = PROJECT_PATH_FULL;
    set_project_path_form(form);
}

void AEAttrFilenameField::on_value_changed()
{
    if (!m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrFilenameField::on_value_validate(const GuiLineEdit::Validation& validation)
{
    // Leaving the field must not overwrite differing values with the one shown. Any other
    // validation on a mixed row writes the name even when the text was not edited, which is how
    // the shown name can be given to all attributes.
    if (validation == GuiLineEdit::VALIDATION_FOCUS_OUT) return;
    if (m_attr_field->is_value_mixed() && !m_attr_field->get_modifiable_attrs().is_empty()) synchronize_to_attrs(true);
}

void AEAttrFilenameField::synchronize_to_attrs(const bool& commit)
{
    AEAttrField& row = *m_attr_field;
    const CoreString name = get_filename();
    const unsigned int index = unsigned(m_value_index);
    // A copy of the list, so that changes the writes cause in the row cannot disturb the loops
    // below.
    const CoreVector<OfAttr*> attrs = row.get_modifiable_attrs();
    // The live path: each attribute that differs is changed directly, with no command and without
    // marking the row as issuer.
    if (!commit || !row.is_issuing_command()) {
        for (unsigned int a = 0; a < attrs.get_count(); ++a)
            if (attrs[a]->get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true) != name)
                attrs[a]->change_string(name, index, &row);
        return;
    }
    row.set_is_change_issuer(true);
    CoreVector<CoreString> paths;
    CoreVector<OfContext*> contexts;
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        // A reference context takes the name even unchanged: it resolves its files again.
        if (OfContext* context = get_reference_context(*attrs[a])) contexts.add(context);
        else if (attrs[a]->get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true) != name)
            paths.add(value_path(*attrs[a], index));
    }
    GuiApp& app = get_application();
    AppBuiltinCommands& commands = app.get_builtin_commands();
    // Only a mix of both kinds needs a batch. Two plain values and one reference run as two
    // commands inside one batch; two plain values alone are a single command.
    const bool batch = !paths.is_empty() && !contexts.is_empty();
    if (batch) app.get_command_manager().begin_batch("SetFilenames...");
    if (!paths.is_empty()) commands.set_value(paths, name, &row);
    if (!contexts.is_empty()) commands.set_reference_filename(contexts, name, &row);
    if (batch) app.get_command_manager().end_batch();
    // The row refreshes its mixed state and label here, while it is still marked as issuer; the
    // mark is removed last.
    row.update_is_value_mixed();
    row.update_label();
    row.set_is_change_issuer(false);
}

void AEAttrFilenameField::on_replace(GuiWidget&, const GuiAction&, void* data)
{
    AEAttrFilenameField& self = *static_cast<AEAttrFilenameField*>(data);
    // The index, the attribute list and the application are copied out of the editor now, because
    // nothing after the box closes may use self.
    const unsigned int index = unsigned(self.m_value_index);
    const CoreVector<OfAttr*> attrs = self.m_attr_field->get_modifiable_attrs();
    CoreVector<CoreString> texts, results;
    CoreVector<bool> flags;
    // One text per attribute in the same order, so that position j later means the same attribute
    // in texts, results and flags.
    for (unsigned int a = 0; a < attrs.get_count(); ++a)
        texts.add(attrs[a]->get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true));
    GuiApp& app = self.get_application();
    // The box runs the GUI: the edited items stay until it closes, the editor may not.
    CoreVector<OfItem*> kept;
    self.m_attr_field->protect_items(kept, false);
    // The widget tree frees it after destroy.
    auto* box = new GuiTextReplaceBox(app, 200, 200, texts, results, flags);
    box->show();
    box->destroy();
    // Gives the protected items back their ability to be deleted, last one first. This must follow
    // the box and happen on every path, hence before the early return below.
    for (unsigned int i = kept.get_count(); i-- > 0;) kept[i]->set_cap_delete(true);
    CoreVector<CoreString> paths, values;
    CoreVector<OfContext*> contexts;
    CoreVector<CoreString> context_texts;
    // The rows may have changed while the box ran: only what is still paired.
    for (unsigned int j = 0; j < flags.get_count() && j < attrs.get_count() && j < results.get_count(); ++j) {
        // A reference is collected whatever its flag says, while a plain value needs its flag set.
        // If the box returns no flags, the loop collects nothing and the method ends without a
        // command.
        if (OfContext* context = get_reference_context(*attrs[j])) {
            contexts.add(context);
            context_texts.add(results[j]);
        } else if (flags[j]) {
            paths.add(value_path(*attrs[j], index));
            values.add(results[j]);
        }
    }
    if (paths.is_empty() && contexts.is_empty()) return;
    AppBuiltinCommands& commands = app.get_builtin_commands();
    // Each reference has a command of its own, so one reference is enough to open a batch: two
    // references and some plain values make three commands in it.
    const bool batch = !contexts.is_empty();
    if (batch) app.get_command_manager().begin_batch("SetFilenames...");
    // No issuer is passed, since the row may be gone by now.
    if (!paths.is_empty()) commands.set_value(paths, values, nullptr);
    for (unsigned int c = 0; c < contexts.get_count(); ++c) {
        // The command gives one name to all contexts in its list, so contexts with different texts
        // must be sent one at a time.
        CoreVector<OfContext*> one;
        one.add(contexts[c]);
        commands.set_reference_filename(one, context_texts[c], nullptr);
    }
    if (batch) app.get_command_manager().end_batch();
}

void AEAttrFilenameField::on_menu_show(GuiFilenameField&, const EventObject::EventInfo& info, void*)
{
    show_lock_menu_items(static_cast<GuiMenu*>(info.get_data()));
}

void AEAttrFilenameField::on_menu_item_selected(GuiFilenameField&, const EventObject::EventInfo& info, void*)
{
    // The lock item commits through the same path as an edit, so the shown name is written as a
    // command before the lock changes.
    const auto commit = [this] { synchronize_to_attrs(true); };
    run_chosen_lock_item(static_cast<const GuiMenu*>(info.get_data()), commit, [this] { deselect_text(); });
}
