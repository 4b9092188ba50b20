// The attribute, curve, shading, item and file-reference commands of the
// application's builtin commands.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "qd_anim_curves/f_curve.h"
#include "qd_animation/anim_f_curve.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"

namespace {

// Each name serves twice: register_attr_commands registers it, and the method of the command puts
// it into its Call, from where it reaches the log, the record and run. Both must use the same
// constant. A new command needs a constant here, an entry in the table of register_attr_commands
// and a method that passes it on.
const char* const s_add_value = "AddValue";
const char* const s_remove_value = "RemoveValue";
const char* const s_permute_values = "PermuteValues";
const char* const s_remove_all_values = "RemoveAllValues";
const char* const s_set_value_count = "SetValueCount";
const char* const s_set_value_disabled = "SetValueDisabled";
const char* const s_lock_attr_values = "LockAttrValues";
const char* const s_reset_attributes = "ResetAttributes";
const char* const s_localize_attrs_in = "LocalizeAttrsIn";
const char* const s_lock_attrs = "LockAttrs";
const char* const s_disable_attrs = "DisableAttrs";
const char* const s_mute_local_value_attrs = "MuteLocalValueAttrs";
const char* const s_activate_expression = "ActivateExpression";
const char* const s_set_key = "SetKey";
const char* const s_remove_key = "RemoveKey";
const char* const s_remove_fcurve = "RemoveFCurve";
const char* const s_set_curve = "SetCurve";
const char* const s_add_curve_value = "AddCurveValue";
const char* const s_remove_curve_value = "RemoveCurveValue";
const char* const s_set_curve_key_position = "SetCurveKeyPosition";
const char* const s_set_curve_key_value = "SetCurveKeyValue";
const char* const s_set_curve_key_type = "SetCurveKeyType";
const char* const s_move_curve_value = "MoveCurveValue";
const char* const s_set_texture = "SetTexture";
const char* const s_set_channel = "SetChannel";
const char* const s_bind_to_shading_variable = "BindToShadingVariable";
const char* const s_activate_shading_variable = "ActivateShadingVariable";
const char* const s_unbind_shading_variable = "UnbindShadingVariable";
const char* const s_comment_item = "CommentItem";
const char* const s_create_group = "CreateGroup";
const char* const s_create_reference = "CreateReference";
const char* const s_add_to_group = "AddToGroup";
const char* const s_add_custom_attribute = "AddCustomAttribute";
const char* const s_edit_custom_attribute = "EditCustomAttribute";
const char* const s_remove_custom_attribute = "RemoveCustomAttribute";
const char* const s_add_reference_filename = "AddReferenceFilename";
const char* const s_set_reference_filename = "SetReferenceFilename";
const char* const s_remove_reference_filename = "RemoveReferenceFilename";
const char* const s_permute_reference_filename = "PermuteReferenceFilename";
const char* const s_paste_attributes = "PasteAttributes";

// The attribute a group lists its items in.
const char* const s_group_objects = "objects";

// Shared, because the closures that hold saved states are kept as std::function, which needs them
// to be copyable. A state must be given OfAttr::delete_state as its deleter when it is wrapped, as
// define_of and run_on_states do.
typedef std::shared_ptr<OfAttrState> State;

// What an attribute command is echoed with, as the value commands are: its
// paths, its texts and its numbers, in the order it was given them.
std::unique_ptr<CoreArray<OfCommandArgument>> echo_of(const AppBuiltinCommands::Call& call)
{
    // The order must match the signature that register_attr_commands gives the commands: paths,
    // texts, numbers. SetKey has a signature of its own and fills its arguments in set_key
    // instead.
    auto args = std::make_unique<CoreArray<OfCommandArgument>>(3);
    (*args)[0] = OfCommandArgument(static_cast<const CoreBasicArray<CoreString>&>(call.paths));
    (*args)[1] = OfCommandArgument(static_cast<const CoreBasicArray<CoreString>&>(call.texts));
    (*args)[2] = OfCommandArgument(static_cast<const CoreBasicArray<double>&>(call.numbers));
    return args;
}

// The texts are put one after another with a single space between them and no quotes, so a text
// that holds a space cannot be told from two texts. The result is meant to be shown, not split
// again. An empty array gives an empty text.
CoreString join_texts(const CoreBasicArray<CoreString>& texts)
{
    CoreString out;
    for (unsigned int i = 0; i < texts.get_count(); ++i) {
        if (i) out += " ";
        out += texts[i];
    }
    return out;
}

// Turns a number into a CoreString, so that it can stand in the middle of a message built with +.
CoreString number_text(const unsigned int& n)
{
    CoreString text;
    text += n;
    return text;
}

// The whole text must be the number. An underflow (ERANGE with a
// subnormal or zero result) is the value strtod gives; overflow is refused.
bool parse_double(const CoreString& text, double& value)
{
    // strtod skips leading blanks by itself, so " 1" would pass the test of the end pointer below.
    // It is refused here first.
    if (text.is_empty() || text[0] == ' ' || text[0] == '\t') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.get_data(), &end);
    // "1e-320" sets ERANGE on common libraries and is kept, as its size is below DBL_MIN. "1e999"
    // sets ERANGE with a huge result and is refused. "inf" and "nan" set no error, and only the
    // isfinite test stops them. "1.5x" fails because the end pointer stops before the x. The value
    // is written even when the result is false, so callers must look at the result first.
    const bool underflow = errno == ERANGE && std::fabs(value) < DBL_MIN;
    return (errno == 0 || underflow) && end == text.get_data() + text.get_length() && std::isfinite(value);
}

// Reads a decimal whole number of 32 bits. The text is read as a long long first, so that a number
// outside the range can be seen and refused instead of being cut: "2147483648" is one above
// INT32_MAX and fails. Base 10 reads "010" as 10 and stops "0x10" at the x, which the end test
// refuses. On failure the value is left as it was.
bool parse_long(const CoreString& text, int32_t& value)
{
    if (text.is_empty() || text[0] == ' ' || text[0] == '\t') return false;
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(text.get_data(), &end, 10);
    if (errno != 0 || end != text.get_data() + text.get_length() || read < INT32_MIN || read > INT32_MAX) return false;
    value = static_cast<int32_t>(read);
    return true;
}

// The result tells whether the text was understood, not what it said. The two assignments inside
// the returns store the value and give true in both cases: for "0" the stored false is negated.
// The words are matched exactly, so "True" is refused, and the value is then left untouched.
bool parse_bool(const CoreString& text, bool& value)
{
    if (text == "1" || text == "true") return (value = true);
    if (text == "0" || text == "false") return !(value = false);
    return false;
}

// Gives texts such as "the index 5 is beyond the 3 values of 'x.y'". As with the other reasons in
// these commands there is no full stop, since refuse adds it.
CoreString beyond(const unsigned int& index, const OfAttr& attr)
{
    CoreString reason = "the index ";
    reason += index;
    reason += " is beyond the ";
    reason += attr.get_value_count();
    reason += " values of '" + attr.get_full_name() + "'";
    return reason;
}

// "3 index lists for the 2 paths".
CoreString count_mismatch(const unsigned int& given, const char* what, const unsigned int& paths)
{
    CoreString reason;
    reason += given;
    reason += " ";
    reason += what;
    reason += " for the ";
    reason += paths;
    reason += " paths";
    return reason;
}

// Like the other checks that return a CoreString, this gives an empty text when all is well and
// the reason for the refusal otherwise. Callers test is_empty and hand the reason on unchanged. A
// locked attribute counts as read-only here, which is why the commands that lock and unlock
// attributes do not ask it.
CoreString writable(const OfAttr& attr)
{
    if (attr.is_read_only() || attr.is_locked()) return "the attribute '" + attr.get_full_name() + "' is read-only";
    return CoreString();
}

// Commands on whole attributes take no index.
CoreString whole(const CoreString& path, const bool& indexed)
{
    // The indexed flag comes from find_attribute, which sets it when the path names a single
    // value. Commands that take their indices in a separate list use this too, so that an index is
    // not given in two places.
    return indexed ? "the path '" + path + "' names one value: the command takes whole attributes" : CoreString();
}

// Returns a reason or an empty text, as writable does. curve_check asks it before the more special
// checks, which can then count on a curve attribute.
CoreString curve_attr(const OfAttr& attr)
{
    return attr.get_type() == OfAttr::TYPE_CURVE ? CoreString() : "'" + attr.get_full_name() + "' is not a curve";
}

// The key types reach the commands as plain numbers and are cast to FCurveKey::KeyType when they
// are applied. This range test has to come before each such cast.
bool valid_key_type(const int& type) { return type >= 0 && type < FCurveKey::KEY_TYPE_COUNT; }

// The index list is a permutation of 0 .. count - 1.
bool is_permutation(const CoreBasicArray<unsigned int>& order, const unsigned int& count)
{
    // With the count equal, each index in range and none seen twice, each of the positions must
    // occur once. For a count of 3, the order 2 0 1 passes, 0 0 1 fails at the second 0, and 0 1 3
    // fails because 3 is not below the count. An empty order is the permutation of an empty list.
    if (order.get_count() != count) return false;
    std::vector<bool> seen(count, false);
    for (const unsigned int i : order) {
        if (i >= count || seen[i]) return false;
        seen[i] = true;
    }
    return true;
}

// The arrays of a curve command: the same outer count, no more values than
// the attribute has, equal inner lengths, key types 0-4, finite numbers.
CoreString check_curve_arrays(const OfAttr& attr, const CoreArray<CoreArray<int>>& types,
                              const CoreArray<CoreArray<double>>& times, const CoreArray<CoreArray<double>>& values)
{
    // The outer counts are compared first, because the loops below use the index of the types to
    // read the times and the values as well.
    if (types.get_count() != times.get_count() || types.get_count() != values.get_count())
        return "the curve arrays of '" + attr.get_full_name() + "' differ in their counts of values";
    // Fewer lists than values are accepted: the commands then work on the first values and do not
    // touch the rest. With three values and two lists, values 0 and 1 are changed and value 2 is
    // left.
    if (types.get_count() > attr.get_value_count()) {
        CoreString reason = "the curve arrays list ";
        reason += types.get_count();
        reason += " values for the ";
        reason += attr.get_value_count();
        return reason + " of '" + attr.get_full_name() + "'";
    }
    for (unsigned int i = 0; i < types.get_count(); ++i) {
        // Key j of value i is spread over the three arrays as types[i][j], times[i][j] and
        // values[i][j], so the inner lengths must agree before the keys are read one by one.
        if (types[i].get_count() != times[i].get_count() || types[i].get_count() != values[i].get_count()) {
            CoreString reason = "the curve arrays of value ";
            reason += i;
            return reason + " of '" + attr.get_full_name() + "' differ in length";
        }
        for (unsigned int j = 0; j < types[i].get_count(); ++j) {
            if (!valid_key_type(types[i][j])) return "a key type is not one of 0 to 4";
            if (!std::isfinite(times[i][j]) || !std::isfinite(values[i][j])) return "a key time or value is not finite";
        }
    }
    return CoreString();
}

// A double that stands for an unsigned 32-bit number.
bool as_uint(const double& value, unsigned int& out)
{
    // The range test is written as a negated condition so that a NaN, for which each comparison is
    // false, is refused too. The upper bound 4294967295 is the largest 32-bit number, so the cast
    // below cannot overflow. 7.0 gives 7, while 2.5 and -1.0 are refused and leave the output as
    // it was.
    if (!(value >= 0.0 && value <= 4294967295.0) || std::floor(value) != value) return false;
    out = static_cast<unsigned int>(value);
    return true;
}

// Wraps plain numbers as key ids in the same order. Whether a key with such an id exists is not
// looked up here.
CoreVector<FCurveKeyId> key_ids(const CoreBasicArray<unsigned int>& ids)
{
    CoreVector<FCurveKeyId> out;
    for (const unsigned int id : ids) out.add(FCurveKeyId(id));
    return out;
}

// Collects from a living attribute what add_attribute needs to make one like it. The limits of the
// two ranges are read only when the range is enabled; otherwise the fields keep the defaults of a
// fresh AttrCreationParams. Values are not part of the definition: define_of keeps them beside it.
OfItem::AttrCreationParams params_of(const OfAttr& attr)
{
    OfItem::AttrCreationParams params;
    params.name = attr.get_name();
    params.type = attr.get_type();
    params.container = attr.get_container();
    params.visual_hint = attr.get_visual_hint();
    params.group = attr.get_group_name();
    params.value_count = attr.get_value_count();
    params.flags = static_cast<int32_t>(attr.get_flags());
    params.numeric_range = attr.is_range_enabled();
    if (params.numeric_range) attr.get_numeric_range(params.numeric_min, params.numeric_max);
    params.ui_range = attr.is_ui_range_enabled();
    if (params.ui_range) attr.get_numeric_ui_range(params.ui_min, params.ui_max);
    return params;
}

// What a custom attribute was: its item, its place there, its definition,
// its state and its values as texts.
struct Defined {
    // The item is kept by its full name and not by a pointer, so that it is looked up again each
    // time the command runs or is undone. The state serves an exact return to the old definition.
    // The texts serve an edit, where the values must go into an attribute made from another
    // definition, for which the saved state was not made.
    CoreString item;
    unsigned int place = 0;
    OfItem::AttrCreationParams params;
    State state;
    CoreVector<CoreString> values;
};

// Must be called while the attribute still exists and before anything is changed: the commands
// call it when they check their paths, ahead of run. An attribute with no parent object gets an
// empty item name and place 0; the commands refuse such attributes before they come here.
Defined define_of(const OfAttr& attr)
{
    Defined d;
    const OfObject* object = attr.get_parent_object();
    d.item = object ? object->get_full_name() : CoreString();
    d.place = object ? object->find_attribute_index(attr) : 0;
    d.params = params_of(attr);
    d.state = State(attr.save_state(OfAttr::VALUE_PAGE_LIVE), &OfAttr::delete_state);
    attr.get_values(d.values);
    return d;
}

// Writes values given as texts into an attribute of a new definition.
void write_values(OfObjectFactory& factory, OfAttr& attr, const CoreVector<CoreString>& values)
{
    // The count is set first so that each index written below exists. It is the count of the old
    // values, which therefore replaces the one in the new definition.
    attr.set_value_count(values.get_count(), nullptr);
    for (unsigned int i = 0; i < values.get_count(); ++i) {
        const CoreString& text = values[i];
        bool b = false;
        int32_t l = 0;
        double d = 0.0;
        // A text that cannot be parsed is skipped, and that value stays as set_value_count left
        // it. A reference is stored by looking up its name, so an object that is gone by now is
        // written as null. Types with no case here get the count but no values.
        switch (attr.get_type()) {
        case OfAttr::TYPE_BOOL:
            if (parse_bool(text, b)) attr.set_bool(b, i, nullptr);
            break;
        case OfAttr::TYPE_LONG:
            if (parse_long(text, l)) attr.set_long(l, i, nullptr);
            break;
        case OfAttr::TYPE_DOUBLE:
            if (parse_double(text, d)) attr.set_double(d, i, nullptr);
            break;
        case OfAttr::TYPE_REFERENCE: attr.set_object(factory.object_exists(text), i, nullptr); break;
        case OfAttr::TYPE_STRING:
        case OfAttr::TYPE_FILE: attr.set_string(text, i, nullptr); break;
        default: break;
        }
    }
}

// Adds the attribute at its place: the old definition with its saved state
// (exact), or a new definition that takes the old values when it holds the
// same type.
void put_back(OfObjectFactory& factory, const Defined& d, const OfItem::AttrCreationParams& now, const bool& exact)
{
    // The item is looked up by name on each run. When it is gone there is nothing to put back, and
    // that is not treated as an error, so the other attributes of the same command are still
    // handled.
    OfItem* item = factory.item_exists(d.item);
    if (!item) return;
    OfAttr* attr = item->add_attribute(now);
    if (!attr) return;
    // The new attribute is added first and moved afterwards. An attribute that was at place 2
    // among 5 leaves 4 behind when it is removed; adding it makes 5 again, and then it can move to
    // 2. The test skips the move when the item has become too short for the old place.
    if (d.place < item->get_attribute_count()) item->set_attribute_index(*attr, d.place);
    // A copy of the state is handed over and the original stays in d, so that the same undo can
    // run again after a redo. In the other mode the old values are written as texts, and only when
    // the type did not change: an edit from a long to a string starts with the values of the new
    // definition.
    if (exact && d.state) attr->restore_state(d.state->create_copy(), true);
    else if (!exact && now.type == d.params.type) write_values(factory, *attr, d.values);
}

// An item or attribute that is not there is passed over in silence. This lets the undo closures
// call it without knowing how far the command got.
void remove_attr(OfObjectFactory& factory, const CoreString& item_name, const CoreString& attr_name)
{
    OfItem* item = factory.item_exists(item_name);
    if (!item) return;
    if (OfAttr* attr = item->attribute_exists(attr_name)) item->remove_attribute(*attr);
}

} // namespace

// ---- The frame ----------------------------------------------------------------------------------

void AppBuiltinCommands::register_attr_commands()
{
    // A command with its constant but without an entry in this table is not registered by the loop
    // below.
    static const char* const s_attr_names[] = {
        s_add_value, s_remove_value, s_permute_values, s_remove_all_values, s_set_value_count,
        s_set_value_disabled, s_lock_attr_values, s_reset_attributes, s_localize_attrs_in, s_lock_attrs,
        s_disable_attrs, s_mute_local_value_attrs, s_activate_expression, s_set_key, s_remove_key,
        s_remove_fcurve, s_set_curve, s_add_curve_value, s_remove_curve_value, s_set_curve_key_position,
        s_set_curve_key_value, s_set_curve_key_type, s_move_curve_value, s_set_texture, s_set_channel,
        s_bind_to_shading_variable, s_activate_shading_variable, s_unbind_shading_variable, s_comment_item,
        s_create_group, s_create_reference, s_add_to_group, s_add_custom_attribute, s_edit_custom_attribute,
        s_remove_custom_attribute, s_add_reference_filename, s_set_reference_filename,
        s_remove_reference_filename, s_permute_reference_filename, s_paste_attributes};
    // Each name is registered in two forms, one with no arguments and one with the three arrays
    // that echo_of fills in. Both lead to take_staged.
    for (const char* name : s_attr_names) {
        CommandRegistrar::register_command(name, &AppBuiltinCommands::take_staged, this, false);
        CommandRegistrar::register_command(name, &AppBuiltinCommands::take_staged, OfCommandArgument::TYPE_ARRAY_STRING,
                                           "paths", OfCommandArgument::TYPE_ARRAY_STRING, "texts",
                                           OfCommandArgument::TYPE_ARRAY_DOUBLE, "numbers", this, false);
    }
    // A key names its time, values and interpolation apart.
    CommandRegistrar::register_command(s_set_key, &AppBuiltinCommands::take_staged, OfCommandArgument::TYPE_ARRAY_STRING,
                                       "paths", OfCommandArgument::TYPE_DOUBLE, "time",
                                       OfCommandArgument::TYPE_ARRAY_DOUBLE, "values", OfCommandArgument::TYPE_INT,
                                       "interpolation_type", this, false);
}

// The common way out of a command that cannot run. It logs the reason, records the call as not
// done and returns false, so that a caller can write "return refuse(...)"; methods that return an
// object add a null after a comma. The call is taken by value because it is moved into the record.
// Callers fill in its paths and arguments before, so that the record shows what was refused.
bool AppBuiltinCommands::refuse(Call call, const CoreString& reason)
{
    CORE_LOG_ERROR(call.name << ": " << reason << ".\n");
    // set_key stores its arguments before its checks run. Left here, they would be taken for those
    // of the next command, since attr_command keeps arguments that are already set.
    m_echo_args.reset();
    call.done = false;
    record(std::move(call));
    return false;
}

// Runs a change of attributes and makes its undo from saved states. The first closure saves the
// named attributes and then calls exec; the second brings the saved states back. Both share one
// vector and find the attributes by name each time, so no pointer is kept between a run and its
// undo. The names should hold no duplicates, so that an attribute is saved and restored once;
// attr_command and make_referenced see to that.
bool AppBuiltinCommands::run_on_states(const CoreString& name, void* data, const CoreVector<CoreString>& attr_names,
                                       std::function<bool()> exec, std::function<bool()> extra_undo)
{
    OfObjectFactory& factory = m_app.get_factory();
    // A saved state leaves out values that are the defaults; their count is
    // kept beside it.
    // Curves read back from a state get new key ids: their copies keep them.
    struct Saved {
        State state;
        unsigned int count;
        std::vector<std::unique_ptr<FCurve>> curves;
    };
    auto states = std::make_shared<std::vector<Saved>>();
    return run(
        name, data,
        [&factory, states, attr_names, exec = std::move(exec)] {
            // The closure can run again after an undo, and then it has to save what it finds at
            // that time and not add to the old list.
            states->clear();
            for (const CoreString& attr_name : attr_names) {
                OfAttr* attr = factory.find_attribute(attr_name);
                // The slot is added before the attribute is tested, so that slot k still belongs
                // to attr_names[k] when an attribute is missing. The undo relies on that and skips
                // slots with no state.
                states->emplace_back();
                if (!attr) continue;
                Saved& saved = states->back();
                saved.state = State(attr->save_state(OfAttr::VALUE_PAGE_LIVE), &OfAttr::delete_state);
                saved.count = attr->get_value_count();
                if (attr->get_type() == OfAttr::TYPE_CURVE)
                    for (unsigned int i = 0; i < saved.count; ++i) {
                        const FCurve* curve = attr->get_curve(i);
                        // A value with no curve gets a null entry, which keeps entry i in step
                        // with value i. The undo leaves such a value as the restored state made
                        // it.
                        saved.curves.push_back(curve ? std::make_unique<FCurve>(*curve) : nullptr);
                    }
            }
            return exec();
        },
        [&factory, states, attr_names, extra_undo = std::move(extra_undo)] {
            // The extra step comes first: make_referenced uses it to remove the object it created
            // before the references that pointed to it are restored.
            if (extra_undo) extra_undo();
            // Goes back from the last slot to the first. The index is tested before it is lowered,
            // so the unsigned counter ends at 0 without wrapping, and an empty list does nothing.
            for (unsigned int k = static_cast<unsigned int>(states->size()); k-- > 0;) {
                OfAttr* attr = factory.find_attribute(attr_names[k]);
                const Saved& saved = (*states)[k];
                if (!attr || !saved.state) continue;
                // The order of the three steps matters. The state comes first; then the count is
                // corrected, since the state may have left values out; then the curves are
                // written, which needs each index to exist. The state is copied so that the saved
                // one can serve again.
                attr->restore_state(saved.state->create_copy(), true);
                if (attr->get_value_count() != saved.count) attr->set_value_count(saved.count, nullptr);
                for (unsigned int i = 0; i < saved.curves.size(); ++i)
                    if (saved.curves[i]) attr->set_curve(*saved.curves[i], i, nullptr);
            }
            return true;
        });
}

// The path that the attribute commands share. It finds each path, lets check look at all the
// targets, and only then runs change through run_on_states, so a refusal leaves every attribute as
// it was. check returns a reason or an empty text and is used only during this call. change is
// called once for each path with its position k, by which the commands find the entry of their
// lists that belongs to the path. change is handed on to run, so it must hold copies and not
// references to the caller's arrays.
bool AppBuiltinCommands::attr_command(Call call, const CoreBasicArray<CoreString>& paths,
                                      const std::function<CoreString(const std::vector<Target>&)>& check,
                                      std::function<void(OfAttr&, const Target&, const unsigned int&)> change)
{
    OfObjectFactory& factory = m_app.get_factory();
    call.paths = paths;
    // A command may bring its own text, as localize_attrs_in does. Otherwise one is put together
    // here: the paths, the texts in square brackets and the numbers in round ones. Paths a.x and
    // a.y with the text t and two numbers n and m give "a.x a.y [t] (n m)". The closing bracket is
    // written together with the last number, so an empty list leaves no brackets.
    if (call.arguments.is_empty()) {
        call.arguments = join_texts(paths);
        if (!call.texts.is_empty()) call.arguments += " [" + join_texts(call.texts) + "]";
        for (unsigned int i = 0; i < call.numbers.get_count(); ++i) {
            call.arguments += i ? " " : " (";
            call.arguments += call.numbers[i];
            if (i + 1 == call.numbers.get_count()) call.arguments += ")";
        }
    }
    // Nothing named: nothing to do, nothing to refuse.
    if (paths.is_empty()) {
        // Arguments stored by set_key before this point have to go, or the next command would echo
        // them as its own.
        m_echo_args.reset();
        record(std::move(call));
        return false;
    }
    std::vector<Target> targets;
    for (const CoreString& path : paths) {
        // find_attribute fills in the index and the flag, which stay 0 and false for a path that
        // names a whole attribute. The path is kept as it was given for the messages.
        Target t{path, CoreString(), false, 0};
        OfAttr* attr = factory.find_attribute(path, t.index, t.indexed);
        if (!attr) return refuse(std::move(call), "no attribute '" + path + "'");
        // Only an index that stands in the path is tested here. Indices that come in separate
        // lists are tested by the check of the command.
        if (t.indexed && t.index >= attr->get_value_count()) return refuse(std::move(call), beyond(t.index, *attr));
        // The full name of the attribute, without an index. The change uses it to find the
        // attribute again, and the checks do so through attr_of.
        t.name = attr->get_full_name();
        targets.push_back(t);
    }
    const CoreString reason = check ? check(targets) : CoreString();
    if (!reason.is_empty()) return refuse(std::move(call), reason);
    CoreVector<CoreString> names;
    // Two paths that name values 0 and 1 of one attribute make two targets but one name, so its
    // state is saved once, before either change. Each target still gets its own call of change.
    for (const Target& t : targets)
        if (!names.exists(t.name)) names.add(t.name);
    // set_key has stored its own arguments by now, in another form, and they are kept.
    if (!m_echo_args) m_echo_args = echo_of(call);
    call.done = run_on_states(call.name, call.data, names, [&factory, targets, change = std::move(change)] {
        // The attributes are looked up again by name, because this can run after an undo, when
        // earlier pointers may no longer hold. A missing one ends the loop and makes the command
        // fail.
        for (unsigned int k = 0; k < targets.size(); ++k) {
            OfAttr* attr = factory.find_attribute(targets[k].name);
            if (!attr) return false;
            change(*attr, targets[k], k);
        }
        return true;
    });
    // The result is read out before the call is moved into the record, since the moved object
    // should not be read afterwards.
    const bool done = call.done;
    record(std::move(call));
    return done;
}

namespace {

AppBuiltinCommands::Call make_call(const char* name, void* data)
{
    AppBuiltinCommands::Call call;
    call.name = name;
    call.data = data;
    return call;
}

// A double holds each unsigned 32-bit number exactly, so no index or id is changed by being
// recorded this way.
CoreVector<double> numbers_of(const CoreBasicArray<unsigned int>& values)
{
    CoreVector<double> out;
    for (const unsigned int v : values) out.add(v);
    return out;
}

// Flags are recorded as 1 and 0, in the order of the paths they belong to.
CoreVector<double> numbers_of(const CoreBasicArray<bool>& values)
{
    CoreVector<double> out;
    for (const bool v : values) out.add(v ? 1.0 : 0.0);
    return out;
}

// Puts nested lists into one row: the lists 0 2 and 1 become 0 2 1. Where one list ends and the
// next begins is lost, so the result serves the record and the echo, while the commands work on
// their own copies of the nested lists.
template <class T> CoreVector<double> flat_numbers(const CoreArray<CoreArray<T>>& lists)
{
    CoreVector<double> out;
    for (const CoreArray<T>& list : lists)
        for (const T& v : list) out.add(static_cast<double>(v));
    return out;
}

// The attribute of a target, as the checks see it before anything runs.
OfAttr& attr_of(OfObjectFactory& factory, const AppBuiltinCommands::Target& t)
{
    // The result is used without a test for null. This may be called only with targets that
    // attr_command has just found, from within a check, before anything has been changed.
    return *factory.find_attribute(t.name);
}

} // namespace

// ---- Values ----------------------------------------------------------------------------------

bool AppBuiltinCommands::add_value(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<CoreString>& values,
                                   void* data)
{
    // Adds every text to every path: two paths and three texts make six new values. The check
    // tries each text against the type of each attribute beforehand, so that the whole command is
    // refused when a single one does not fit, and no list is left half filled.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_add_value, data);
    call.texts = values;
    // The change closure captures this copy by value, since it is handed on to run and its undo.
    // The check may capture by reference, as it is called before this method returns.
    const CoreVector<CoreString> texts = values;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            for (const Target& t : targets) {
                const OfAttr& attr = attr_of(factory, t);
                if (t.indexed) return "the path '" + t.path + "' names one value: values are added to whole lists";
                // Arrays of objects grow too: embedded ones by their editor's Add menu,
                // references by a link drawn onto an empty one.
                const bool object_array = attr.is_array() && (attr.get_type() == OfAttr::TYPE_OBJECT ||
                                                              attr.get_type() == OfAttr::TYPE_REFERENCE);
                if (!attr.is_list() && !object_array) return "'" + t.name + "' is not a list";
                if (CoreString why = writable(attr); !why.is_empty()) return why;
                for (const CoreString& text : texts) {
                    const CoreString refused = "the value '" + text + "' is refused by '" + t.name + "': ";
                    // These only receive the parsed values; the check needs to know whether the
                    // text can be read and throws the numbers away.
                    bool b = false;
                    int32_t l = 0;
                    double d = 0.0;
                    switch (attr.get_type()) {
                    case OfAttr::TYPE_BOOL:
                        if (!parse_bool(text, b)) return refused + "it is not a boolean";
                        break;
                    case OfAttr::TYPE_LONG:
                        if (!parse_long(text, l)) return refused + "it is not a whole number";
                        break;
                    case OfAttr::TYPE_DOUBLE:
                        if (!parse_double(text, d)) return refused + "it is not a number";
                        break;
                    case OfAttr::TYPE_REFERENCE: {
                        // An empty text stands for an empty reference and needs no object behind
                        // it.
                        if (text.is_empty()) break;
                        const OfObject* object = factory.object_exists(text);
                        if (!object) return refused + "there is no object '" + text + "'";
                        // The framework would drop the whole call, and nothing would tell.
                        if (attr.is_dg_active() && attr.get_output_dirtiness() != 0 && !attr.is_dg_cyclic() &&
                            object->is_cyclic_reference(&attr))
                            return refused + "it would make a cycle of dependencies";
                        break;
                    }
                    case OfAttr::TYPE_OBJECT:
                        // For an attribute of embedded objects the text is the name of a class and
                        // not of an object, so it is looked up among the classes.
                        if (!factory.get_classes().get(text)) return refused + "there is no class '" + text + "'";
                        break;
                    case OfAttr::TYPE_STRING:
                    case OfAttr::TYPE_FILE: break;
                    default: return refused + "this kind of attribute takes no text";
                    }
                }
            }
            return CoreString();
        },
        [texts, data](OfAttr& attr, const Target&, const unsigned int&) {
            for (const CoreString& text : texts) {
                bool b = false;
                int32_t l = 0;
                double d = 0.0;
                // The results of the parse functions are not looked at, because the check has
                // accepted each text for this type. References, embedded objects, texts and files
                // go through add_string, which is given the text itself.
                switch (attr.get_type()) {
                case OfAttr::TYPE_BOOL:
                    parse_bool(text, b);
                    attr.add_bool(b, data);
                    break;
                case OfAttr::TYPE_LONG:
                    parse_long(text, l);
                    attr.add_long(l, data);
                    break;
                case OfAttr::TYPE_DOUBLE:
                    parse_double(text, d);
                    attr.add_double(d, data);
                    break;
                default: attr.add_string(text, data); break;
                }
            }
        });
}

// The lists run beside the paths: list k holds the indices to remove from path k. With two paths
// and the lists 0 2 and 1, values 0 and 2 leave the first attribute and value 1 leaves the second.
// An empty list is accepted and names nothing to remove.
bool AppBuiltinCommands::remove_value(const CoreBasicArray<CoreString>& paths,
                                      const CoreArray<CoreArray<unsigned int>>& indices, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_remove_value, data);
    call.numbers = flat_numbers(indices);
    const CoreArray<CoreArray<unsigned int>> lists = indices;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            // The counts are compared before the loop, which reads lists[k] for each target.
            if (lists.get_count() != targets.size())
                return count_mismatch(lists.get_count(), "index lists", static_cast<unsigned int>(targets.size()));
            for (unsigned int k = 0; k < targets.size(); ++k) {
                const OfAttr& attr = attr_of(factory, targets[k]);
                if (CoreString why = whole(targets[k].path, targets[k].indexed); !why.is_empty()) return why;
                if (CoreString why = writable(attr); !why.is_empty()) return why;
                // Each index is compared with the count before the removal. The whole list goes to
                // remove_item in one call, so the indices do not have to be corrected by the
                // caller for values removed before them.
                for (const unsigned int i : lists[k])
                    if (i >= attr.get_value_count()) return beyond(i, attr);
            }
            return CoreString();
        },
        [lists, data](OfAttr& attr, const Target&, const unsigned int& k) { attr.remove_item(lists[k], data); });
}

// Order k belongs to path k and must name each value of that attribute once; is_permutation
// refuses a short list, a repeated index or one out of range. The count of orders must equal the
// count of paths, even when the same order is meant for all of them.
bool AppBuiltinCommands::permute_values(const CoreBasicArray<CoreString>& paths,
                                        const CoreArray<CoreArray<unsigned int>>& permutations, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_permute_values, data);
    call.numbers = flat_numbers(permutations);
    const CoreArray<CoreArray<unsigned int>> orders = permutations;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            if (orders.get_count() != targets.size())
                return count_mismatch(orders.get_count(), "permutations", static_cast<unsigned int>(targets.size()));
            for (unsigned int k = 0; k < targets.size(); ++k) {
                const OfAttr& attr = attr_of(factory, targets[k]);
                if (CoreString why = whole(targets[k].path, targets[k].indexed); !why.is_empty()) return why;
                if (CoreString why = writable(attr); !why.is_empty()) return why;
                if (!is_permutation(orders[k], attr.get_value_count()))
                    return "the order given for '" + targets[k].name + "' is not a permutation of its " +
                           number_text(attr.get_value_count()) + " values";
            }
            return CoreString();
        },
        [orders, data](OfAttr& attr, const Target&, const unsigned int& k) { attr.permute(orders[k], false, data); });
}

// Empties whole lists. An attribute that is not a list is refused, and so is a path with an index,
// since removing a single value is the work of remove_value. Undo brings the values back through
// the states that run_on_states saved.
bool AppBuiltinCommands::remove_all_values(const CoreBasicArray<CoreString>& paths, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    return attr_command(
        make_call(s_remove_all_values, data), paths,
        [&](const std::vector<Target>& targets) {
            for (const Target& t : targets) {
                const OfAttr& attr = attr_of(factory, t);
                if (CoreString why = whole(t.path, t.indexed); !why.is_empty()) return why;
                if (!attr.is_list()) return "'" + t.name + "' is not a list";
                if (CoreString why = writable(attr); !why.is_empty()) return why;
            }
            return CoreString();
        },
        [data](OfAttr& attr, const Target&, const unsigned int&) { attr.remove_all(data); });
}

// Count k is applied to path k. A path that names one value is refused, because a count concerns
// the attribute as a whole. When an attribute is made shorter, the undo restores the saved state
// first and then the old count.
bool AppBuiltinCommands::set_value_count(const CoreBasicArray<CoreString>& paths,
                                         const CoreBasicArray<unsigned int>& counts, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_value_count, data);
    call.numbers = numbers_of(counts);
    const CoreVector<unsigned int> n = counts;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            // Without this test the change below could read past the end of the counts, as it
            // takes n[k] for each path.
            if (n.get_count() != targets.size())
                return count_mismatch(n.get_count(), "counts", static_cast<unsigned int>(targets.size()));
            for (const Target& t : targets) {
                if (CoreString why = whole(t.path, t.indexed); !why.is_empty()) return why;
                if (CoreString why = writable(attr_of(factory, t)); !why.is_empty()) return why;
            }
            return CoreString();
        },
        [n, data](OfAttr& attr, const Target&, const unsigned int& k) { attr.set_value_count(n[k], data); });
}

namespace {

// Value indices[j] of path j: the lists must match and each index be there.
CoreString check_value_indices(OfObjectFactory& factory, const std::vector<AppBuiltinCommands::Target>& targets,
                               const CoreBasicArray<unsigned int>& indices)
{
    // Shared by the commands that change one value for each path and take its index in a list of
    // its own. The paths must therefore name whole attributes: with paths a.x and b.y and the
    // indices 0 and 3, value 0 of the first and value 3 of the second are meant. The same
    // attribute may be listed again with another index.
    if (indices.get_count() != targets.size())
        return count_mismatch(indices.get_count(), "indices", static_cast<unsigned int>(targets.size()));
    for (unsigned int k = 0; k < targets.size(); ++k) {
        const OfAttr& attr = attr_of(factory, targets[k]);
        if (CoreString why = whole(targets[k].path, targets[k].indexed); !why.is_empty())
            return why;
        // The last valid index is one below the count, so an attribute with no values refuses each
        // index.
        if (indices[k] >= attr.get_value_count()) return beyond(indices[k], attr);
    }
    return CoreString();
}

// Only values of texts and objects can be disabled.
CoreString can_disable_values(OfObjectFactory& factory, const std::vector<AppBuiltinCommands::Target>& targets)
{
    // Looks at the types only. set_value_disabled calls it after check_value_indices, so a wrong
    // index is reported before an unfit type.
    for (const AppBuiltinCommands::Target& t : targets) {
        const OfAttr::Type type = attr_of(factory, t).get_type();
        if (type != OfAttr::TYPE_STRING && type != OfAttr::TYPE_REFERENCE && type != OfAttr::TYPE_OBJECT)
            return "the values of '" + t.name + "' cannot be disabled";
    }
    return CoreString();
}

} // namespace

// One flag goes for all the paths, while each path has its own index. In the record the flag comes
// after the indices: indices 0 and 3 with disabled set give the numbers 0 3 1.
bool AppBuiltinCommands::set_value_disabled(const CoreBasicArray<CoreString>& paths,
                                            const CoreBasicArray<unsigned int>& indices, const bool& disabled,
                                            void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_value_disabled, data);
    call.numbers = numbers_of(indices);
    call.numbers.add(disabled ? 1.0 : 0.0);
    const CoreVector<unsigned int> at = indices;
    // The parameter is a reference, and the closure needs a value of its own that holds after this
    // method has returned. The other commands with a flag copy it for the same reason.
    const bool flag = disabled;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            const CoreString why = check_value_indices(factory, targets, at);
            return why.is_empty() ? can_disable_values(factory, targets) : why;
        },
        [at, flag, data](OfAttr& attr, const Target&, const unsigned int& k) {
            attr.set_value_disabled(at[k], flag, data);
        });
}

// Works like set_value_disabled, with the flag last in the numbers, but takes attributes of each
// type. writable is not part of the check, so an attribute that is locked as a whole is not
// refused here.
bool AppBuiltinCommands::lock_attr_values(const CoreBasicArray<CoreString>& paths,
                                          const CoreBasicArray<unsigned int>& indices, const bool& lock, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_lock_attr_values, data);
    call.numbers = numbers_of(indices);
    call.numbers.add(lock ? 1.0 : 0.0);
    const CoreVector<unsigned int> at = indices;
    const bool flag = lock;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) { return check_value_indices(factory, targets, at); },
        [at, flag, data](OfAttr& attr, const Target&, const unsigned int& k) {
            attr.set_value_locked(at[k], flag, data);
        });
}

// ---- State ----------------------------------------------------------------------------------

namespace {

std::function<CoreString(const std::vector<AppBuiltinCommands::Target>&)> whole_attributes()
{
    // Returns the check of the commands whose only condition is that the paths name whole
    // attributes. It captures nothing, so it can be stored or called on the spot; other checks end
    // with whole_attributes()(targets) after their own tests.
    return [](const std::vector<AppBuiltinCommands::Target>& targets) {
        for (const AppBuiltinCommands::Target& t : targets)
            if (CoreString why = whole(t.path, t.indexed); !why.is_empty()) return why;
        return CoreString();
    };
}

} // namespace

// Needs no list beside the paths. The values that were there come back on undo from the states
// saved before the change.
bool AppBuiltinCommands::reset_attributes(const CoreBasicArray<CoreString>& paths, void* data)
{
    return attr_command(make_call(s_reset_attributes, data), paths, whole_attributes(),
                        [](OfAttr& attr, const Target&, const unsigned int&) { attr.reset(); });
}

bool AppBuiltinCommands::localize_attrs_in(const CoreString& target, const CoreBasicArray<CoreString>& attribute_names,
                                           const CoreBasicArray<CoreString>& object_path, void* data)
{
    // Localizes each named attribute on each object of object_path. The target has to exist and is
    // shown in the arguments, but the attributes that are changed come from object_path alone.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_localize_attrs_in, data);
    call.texts = attribute_names;
    // Set here so that attr_command does not build its own text from the joined paths, which would
    // not show the target.
    call.arguments = target + " [" + join_texts(attribute_names) + "] " + join_texts(object_path);
    if (!factory.object_exists(target)) {
        // The attribute paths are not built yet, so the refused call is recorded with the object
        // path instead.
        call.paths = object_path;
        return refuse(std::move(call), "no object '" + target + "'");
    }
    // Each object is combined with each name: objects a and b with the names x and y give a.x,
    // a.y, b.x and b.y. attr_command refuses the whole command when one of these does not exist,
    // so each object on the path must have all the attributes.
    CoreVector<CoreString> paths;
    for (const CoreString& object : object_path)
        for (const CoreString& name : attribute_names) paths.add(object + "." + name);
    return attr_command(std::move(call), paths, whole_attributes(),
                        [data](OfAttr& attr, const Target&, const unsigned int&) { attr.localize(true, data); });
}

// Locks or unlocks whole attributes with one flag for all. The check leaves writable out on
// purpose of the unlocking: it refuses a locked attribute, and with it no attribute could be
// unlocked again.
bool AppBuiltinCommands::lock_attrs(const CoreBasicArray<CoreString>& paths, const bool& lock, void* data)
{
    Call call = make_call(s_lock_attrs, data);
    call.numbers.add(lock ? 1.0 : 0.0);
    const bool flag = lock;
    return attr_command(std::move(call), paths, whole_attributes(),
                        [flag, data](OfAttr& attr, const Target&, const unsigned int&) { attr.set_locked(flag, data); });
}

// The flag is recorded as a single number and applied to each path. Only whole attributes are
// taken; set_value_disabled is the command for one value.
bool AppBuiltinCommands::disable_attrs(const CoreBasicArray<CoreString>& paths, const bool& disable, void* data)
{
    Call call = make_call(s_disable_attrs, data);
    call.numbers.add(disable ? 1.0 : 0.0);
    const bool flag = disable;
    return attr_command(std::move(call), paths, whole_attributes(),
                        [flag](OfAttr& attr, const Target&, const unsigned int&) { attr.set_disabled(flag); });
}

// Has the same form as disable_attrs: one flag, recorded as 1 or 0, and paths that must name whole
// attributes.
bool AppBuiltinCommands::mute_local_value_attrs(const CoreBasicArray<CoreString>& paths, const bool& mute, void* data)
{
    Call call = make_call(s_mute_local_value_attrs, data);
    call.numbers.add(mute ? 1.0 : 0.0);
    const bool flag = mute;
    return attr_command(std::move(call), paths, whole_attributes(),
                        [flag](OfAttr& attr, const Target&, const unsigned int&) { attr.mute_local_value(flag); });
}

// ---- Expressions and keys --------------------------------------------------------------------

bool AppBuiltinCommands::activate_expression(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<bool>& active,
                                             void* data)
{
    // Flag k switches the expression of path k on or off. Unlike most commands on state this one
    // accepts a path to a single value; a path without an index means value 0. The whole command
    // is refused when one of the values has no expression bound to it.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_activate_expression, data);
    call.numbers = numbers_of(active);
    const CoreVector<bool> flags = active;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            if (flags.get_count() != targets.size())
                return count_mismatch(flags.get_count(), "flags", static_cast<unsigned int>(targets.size()));
            for (const Target& t : targets) {
                const OfAttr& attr = attr_of(factory, t);
                // The same rule for a missing index is used again in the change below, and the two
                // must stay alike, or the value that was checked would not be the value that is
                // changed.
                const unsigned int index = t.indexed ? t.index : 0;
                if (!attr.is_expression_bound(index))
                    return "the value " + number_text(index) + " of '" + t.name + "' has no expression";
            }
            return CoreString();
        },
        [flags, data](OfAttr& attr, const Target& t, const unsigned int& k) {
            attr.activate_expression(flags[k], t.indexed ? t.index : 0, data);
        });
}

// Sets one key at the same time on each path, with value k for path k and one interpolation type
// for all. A path without an index means value 0.
bool AppBuiltinCommands::set_key(const CoreBasicArray<CoreString>& paths, const double& time,
                                 const CoreBasicArray<double>& values, const int& interpolation_type, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_key, data);
    // In the record everything is one row of numbers: the time, then the values, then the type. A
    // time of 10 with the values 1.5 and 2 and the type 3 gives 10 1.5 2 3.
    call.numbers.add(time);
    for (const double v : values) call.numbers.add(v);
    call.numbers.add(interpolation_type);
    // The echo keeps the parts apart, in the order of the extra signature that
    // register_attr_commands gives SetKey. It is stored before attr_command is called, which then
    // does not replace it; on a refusal or an empty list of paths it is dropped again.
    m_echo_args = std::make_unique<CoreArray<OfCommandArgument>>(4);
    (*m_echo_args)[0] = OfCommandArgument(paths);
    (*m_echo_args)[1] = OfCommandArgument(time);
    (*m_echo_args)[2] = OfCommandArgument(values);
    (*m_echo_args)[3] = OfCommandArgument(interpolation_type);
    const CoreVector<double> ys = values;
    const double x = time;
    const int type = interpolation_type;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            if (ys.get_count() != targets.size())
                return count_mismatch(ys.get_count(), "values", static_cast<unsigned int>(targets.size()));
            // The type is tested before the change casts it to the enum. The time and the values
            // are tested for infinity and NaN before any attribute is looked at, since they are
            // shared by the command as a whole.
            if (!valid_key_type(type)) return CoreString("the interpolation type is not one of 0 to 4");
            if (!std::isfinite(x)) return CoreString("the time is not finite");
            for (const double y : ys)
                if (!std::isfinite(y)) return CoreString("a key value is not finite");
            for (const Target& t : targets) {
                const OfAttr& attr = attr_of(factory, t);
                if (!attr.is_animatable()) return "'" + t.name + "' is not animatable";
                // An attribute without values has no value 0, which is what a path without an
                // index would mean here.
                if (attr.get_value_count() == 0) return "'" + t.name + "' holds no value";
                if (CoreString why = writable(attr); !why.is_empty()) return why;
            }
            return CoreString();
        },
        [ys, x, type, data](OfAttr& attr, const Target& t, const unsigned int& k) {
            // The attribute sets the key first, and only then is the curve asked for, since a
            // value that was not animated may have none before. The curve then gets the wanted
            // value and type at the same time x.
            const unsigned int index = t.indexed ? t.index : 0;
            attr.set_key(x, index, data);
            if (FCurve* curve = attr.get_fcurve(index))
                curve->set_key(x, static_cast<FCurveKey::KeyType>(type), ys[k]);
        });
}

// The ids come as one row in which each path has its count first and its ids after it. For two
// paths, the row 2 7 8 1 5 means keys 7 and 8 of the first path and key 5 of the second. A count
// of 0 is allowed and removes nothing from that path.
bool AppBuiltinCommands::remove_key(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<unsigned int>& ids,
                                    void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_remove_key, data);
    call.numbers = numbers_of(ids);
    // The ids of each path, read once the list is known to fit.
    auto per_path = std::make_shared<std::vector<CoreVector<FCurveKeyId>>>();
    const CoreVector<unsigned int> list = ids;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            // The position of the next number to read. It moves on through the whole row while the
            // targets are taken in order.
            unsigned int at = 0;
            for (const Target& t : targets) {
                if (at >= list.get_count()) return "the key list ends before the ids of '" + t.path + "'";
                const unsigned int count = list[at++];
                // The count is compared with what is left and not added to the position, because a
                // very large count could wrap the unsigned sum and pass. In the row 2 7 8 1 5 the
                // first count leaves 4 numbers, and 2 of them are taken.
                if (count > list.get_count() - at) return "the key list ends within the ids of '" + t.path + "'";
                CoreVector<FCurveKeyId> mine;
                for (unsigned int j = 0; j < count; ++j) mine.add(FCurveKeyId(list[at++]));
                // The check fills this list and the change reads it by the same k, so the row is
                // split only once. The shared pointer keeps the list alive for the change, which
                // can run again after this method has returned.
                per_path->push_back(mine);
                const unsigned int index = t.indexed ? t.index : 0;
                if (!attr_of(factory, t).get_fcurve(index))
                    return "the value " + number_text(index) + " of '" + t.name + "' has no animation curve";
            }
            // Numbers left over mean that the counts and the paths do not belong together, so the
            // command is refused rather than ignoring the rest.
            if (at != list.get_count()) return CoreString("the key list holds more ids than the paths take");
            return CoreString();
        },
        [per_path](OfAttr& attr, const Target& t, const unsigned int& k) {
            // The curve is asked for again at each run, as the one seen by the check may have been
            // replaced since.
            if (FCurve* curve = attr.get_fcurve(t.indexed ? t.index : 0))
                for (const FCurveKeyId& id : (*per_path)[k]) curve->remove_key(id);
        });
}

// A path with an index concerns the curve of that value. A path without one passes 0xFFFFFFFF in
// place of the index, both to the check and to the removal, and does not fall back to value 0 as
// the key commands do.
bool AppBuiltinCommands::remove_fcurve(const CoreBasicArray<CoreString>& paths, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    return attr_command(
        make_call(s_remove_fcurve, data), paths,
        [&](const std::vector<Target>& targets) {
            for (const Target& t : targets) {
                const OfAttr& attr = attr_of(factory, t);
                if (!attr.has_fcurve(t.indexed ? t.index : 0xFFFFFFFFu))
                    return "'" + t.path + "' has no animation curve";
            }
            return CoreString();
        },
        [data](OfAttr& attr, const Target& t, const unsigned int&) {
            attr.remove_fcurve(t.indexed ? t.index : 0xFFFFFFFFu, data);
        });
}

// ---- Curves ----------------------------------------------------------------------------------

namespace {

std::function<CoreString(const std::vector<AppBuiltinCommands::Target>&)>
curve_check(OfObjectFactory& factory, std::function<CoreString(const OfAttr&)> more)
{
    // Builds the check of the curve commands: a whole attribute, of the curve type, that can be
    // written, and then the condition of the command itself. The order lets that last part rely on
    // the first three. It is copied into the closure along with what it captured, while the
    // factory is held by reference.
    return [&factory, more](const std::vector<AppBuiltinCommands::Target>& targets) {
        for (const AppBuiltinCommands::Target& t : targets) {
            const OfAttr& attr = attr_of(factory, t);
            if (CoreString why = whole(t.path, t.indexed); !why.is_empty()) return why;
            if (CoreString why = curve_attr(attr); !why.is_empty()) return why;
            if (CoreString why = writable(attr); !why.is_empty()) return why;
            if (more)
                if (CoreString why = more(attr); !why.is_empty()) return why;
        }
        return CoreString();
    };
}

void add_keys_record(AppBuiltinCommands::Call& call, const CoreArray<CoreArray<int>>& types,
                     const CoreArray<CoreArray<double>>& times, const CoreArray<CoreArray<double>>& values)
{
    // Records the three nested arrays one after another: all types, then all times, then all
    // values. One value with the types 0 1, the times 0 10 and the values 5 6 gives 0 1 0 10 5 6.
    // The row does not tell how the keys were spread over the values.
    call.numbers = flat_numbers(types);
    for (const double v : flat_numbers(times)) call.numbers.add(v);
    for (const double v : flat_numbers(values)) call.numbers.add(v);
}

} // namespace

// Replaces whole curves: list i gives the new curve of value i, and the same lists go to each
// path. Values for which there is no list keep their curves. An empty list gives a curve to which
// no key is added, which differs from leaving the list out.
bool AppBuiltinCommands::set_curve(const CoreBasicArray<CoreString>& paths, const CoreArray<CoreArray<int>>& types,
                                   const CoreArray<CoreArray<double>>& times, const CoreArray<CoreArray<double>>& values,
                                   void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_curve, data);
    add_keys_record(call, types, times, values);
    // Copies for the two closures, which each hold the arrays by value. The check and the change
    // therefore see the same keys, whatever the caller does with its arrays afterwards.
    const CoreArray<CoreArray<int>> t = types;
    const CoreArray<CoreArray<double>> x = times;
    const CoreArray<CoreArray<double>> y = values;
    return attr_command(
        std::move(call), paths,
        curve_check(factory, [t, x, y](const OfAttr& attr) { return check_curve_arrays(attr, t, x, y); }),
        [t, x, y, data](OfAttr& attr, const Target&, const unsigned int&) {
            for (unsigned int i = 0; i < t.get_count(); ++i) {
                // A fresh curve for each value, so that the keys of one value do not run on into
                // the next. The undo puts back the copies of the old curves that run_on_states
                // kept, with their key ids.
                FCurve curve;
                for (unsigned int j = 0; j < t[i].get_count(); ++j)
                    curve.add_key(x[i][j], y[i][j], static_cast<FCurveKey::KeyType>(t[i][j]));
                attr.set_curve(curve, i, data);
            }
        });
}

// Takes the same arrays as set_curve and checks them in the same way, but adds the keys to the
// curves that are there. An empty inner list leaves its value as it is, so a key can be added to
// value 2 alone with two empty lists before it.
bool AppBuiltinCommands::add_curve_value(const CoreBasicArray<CoreString>& paths, const CoreArray<CoreArray<int>>& types,
                                         const CoreArray<CoreArray<double>>& times,
                                         const CoreArray<CoreArray<double>>& values, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_add_curve_value, data);
    add_keys_record(call, types, times, values);
    const CoreArray<CoreArray<int>> t = types;
    const CoreArray<CoreArray<double>> x = times;
    const CoreArray<CoreArray<double>> y = values;
    return attr_command(
        std::move(call), paths,
        curve_check(factory, [t, x, y](const OfAttr& attr) { return check_curve_arrays(attr, t, x, y); }),
        [t, x, y, data](OfAttr& attr, const Target&, const unsigned int&) {
            for (unsigned int i = 0; i < t.get_count(); ++i)
                for (unsigned int j = 0; j < t[i].get_count(); ++j) attr.add_curve_key(t[i][j], x[i][j], y[i][j], i, data);
        });
}

// List i holds the ids of the keys to remove from value i, and the same lists are used for each
// path. There may be fewer lists than values, but not more. To reach value 1 alone, the first list
// is left empty.
bool AppBuiltinCommands::remove_curve_value(const CoreBasicArray<CoreString>& paths,
                                            const CoreArray<CoreArray<unsigned int>>& ids, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_remove_curve_value, data);
    call.numbers = flat_numbers(ids);
    const CoreArray<CoreArray<unsigned int>> lists = ids;
    return attr_command(
        std::move(call), paths,
        curve_check(factory,
                    [lists](const OfAttr& attr) {
                        if (lists.get_count() <= attr.get_value_count()) return CoreString();
                        return "the id lists name " + number_text(lists.get_count()) + " values for the " +
                               number_text(attr.get_value_count()) + " of '" + attr.get_full_name() + "'";
                    }),
        [lists, data](OfAttr& attr, const Target&, const unsigned int&) {
            // An empty list names no key, so the attribute is not called for that value.
            for (unsigned int i = 0; i < lists.get_count(); ++i)
                if (!lists[i].is_empty()) attr.remove_curve_key(key_ids(lists[i]), i, data);
        });
}

// Position j belongs to key id j, so the two arrays must have the same length. In the record the
// positions come first and the ids follow: the positions 1.5 and 4 for the keys 7 and 9 give 1.5 4
// 7 9.
bool AppBuiltinCommands::set_curve_key_position(const CoreBasicArray<CoreString>& paths,
                                                const CoreArray<double>& positions, const CoreArray<unsigned int>& ids,
                                                void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_curve_key_position, data);
    call.numbers = positions;
    for (const double v : numbers_of(ids)) call.numbers.add(v);
    const CoreArray<double> xs = positions;
    const CoreVector<FCurveKeyId> keys = key_ids(ids);
    return attr_command(
        std::move(call), paths,
        curve_check(factory,
                    [xs, keys](const OfAttr&) {
                        // This compares the two arguments with each other and does not depend on
                        // the attribute, but it sits in the check so that a refusal goes the
                        // common way and is recorded with its paths.
                        if (xs.get_count() != keys.get_count())
                            return number_text(xs.get_count()) + " positions for " + number_text(keys.get_count()) +
                                   " key ids";
                        for (const double x : xs)
                            if (!std::isfinite(x)) return CoreString("a key position is not finite");
                        return CoreString();
                    }),
        [xs, keys, data](OfAttr& attr, const Target&, const unsigned int&) { attr.set_curve_key_x(xs, keys, data); });
}

// Differs from set_curve_key_position in what is counted: the values are held against the values
// of the attribute, not against the key ids. An attribute with three values takes up to three
// numbers here. In the record the numbers come first and the ids follow.
bool AppBuiltinCommands::set_curve_key_value(const CoreBasicArray<CoreString>& paths, const CoreArray<double>& values,
                                             const CoreArray<unsigned int>& ids, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_curve_key_value, data);
    call.numbers = values;
    for (const double v : numbers_of(ids)) call.numbers.add(v);
    const CoreArray<double> ys = values;
    const CoreVector<FCurveKeyId> keys = key_ids(ids);
    return attr_command(
        std::move(call), paths,
        curve_check(factory,
                    [ys](const OfAttr& attr) {
                        if (ys.get_count() > attr.get_value_count())
                            return number_text(ys.get_count()) + " values for the " +
                                   number_text(attr.get_value_count()) + " of '" + attr.get_full_name() + "'";
                        for (const double y : ys)
                            if (!std::isfinite(y)) return CoreString("a key value is not finite");
                        return CoreString();
                    }),
        [ys, keys, data](OfAttr& attr, const Target&, const unsigned int&) { attr.set_curve_key_y(ys, keys, data); });
}

// The list is a row of triples, each with a value index, a key id and a type. The triple 0 12 3
// gives key 12 of value 0 the type 3. The same triples are applied to each path, so the index must
// exist in all of them.
bool AppBuiltinCommands::set_curve_key_type(const CoreBasicArray<CoreString>& paths, const CoreArray<unsigned int>& triples,
                                            void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_curve_key_type, data);
    call.numbers = numbers_of(triples);
    const CoreArray<unsigned int> list = triples;
    return attr_command(
        std::move(call), paths,
        curve_check(factory,
                    [list](const OfAttr& attr) {
                        // Tested first, because the loop reads two numbers beyond each start. With
                        // a multiple of 3 both are there.
                        if (list.get_count() % 3 != 0)
                            return CoreString("the key types come in triples (value, key id, type)");
                        for (unsigned int j = 0; j < list.get_count(); j += 3) {
                            if (list[j] >= attr.get_value_count()) return beyond(list[j], attr);
                            // A number too large for an int could turn negative in the cast, which
                            // valid_key_type refuses; the second test looks at the number before
                            // the cast and holds the limit that the message names.
                            if (!valid_key_type(static_cast<int>(list[j + 2])) || list[j + 2] > 4)
                                return CoreString("a key type is not one of 0 to 4");
                        }
                        return CoreString();
                    }),
        [list, data](OfAttr& attr, const Target&, const unsigned int&) {
            // Note the turned order: the list has value, id, type, while the call takes type, id,
            // value.
            for (unsigned int j = 0; j + 2 < list.get_count(); j += 3)
                attr.set_curve_key_type(static_cast<int>(list[j + 2]), FCurveKeyId(list[j + 1]), list[j], data);
        });
}

bool AppBuiltinCommands::move_curve_value(const CoreBasicArray<CoreString>& paths, const CoreArray<double>& quadruples,
                                          void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_move_curve_value, data);
    call.numbers = quadruples;
    const CoreArray<double> list = quadruples;
    return attr_command(
        std::move(call), paths,
        curve_check(factory,
                    [list](const OfAttr& attr) {
                        if (list.get_count() % 4 != 0)
                            return CoreString("the moves come in quadruples (value, key id, time, value)");
                        for (unsigned int j = 0; j < list.get_count(); j += 4) {
                            unsigned int channel = 0, id = 0;
                            // as_uint refuses fractions, negative numbers, NaN and anything above
                            // 32 bits. Only after that can the index be compared with the count of
                            // values.
                            if (!as_uint(list[j], channel) || !as_uint(list[j + 1], id))
                                return CoreString("a value index or key id is not a whole number");
                            if (channel >= attr.get_value_count()) return beyond(channel, attr);
                            if (!std::isfinite(list[j + 2]) || !std::isfinite(list[j + 3]))
                                return CoreString("a key time or value is not finite");
                        }
                        return CoreString();
                    }),
        [list, data](OfAttr& attr, const Target&, const unsigned int&) {
            for (unsigned int j = 0; j + 3 < list.get_count(); j += 4) {
                unsigned int channel = 0, id = 0;
                // The results are not tested, because the check has accepted the same numbers. The
                // time and the value are then set in two calls on the same key id.
                as_uint(list[j], channel);
                as_uint(list[j + 1], id);
                attr.set_curve_key_x(list[j + 2], FCurveKeyId(id), channel, data);
                attr.set_curve_key_y(list[j + 3], FCurveKeyId(id), channel, data);
            }
        });
}

// ---- Shading ------------------------------------------------------------------------------------

bool AppBuiltinCommands::set_texture(const CoreBasicArray<CoreString>& paths, const CoreString& texture, void* data)
{
    // Sets one texture on all the paths. An empty name takes the texture away, by passing null.
    // The texture is kept by name and looked up at each run, so a redo does not depend on a
    // pointer from the first run.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_set_texture, data);
    call.texts.add(texture);
    const CoreString name = texture;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            // The name is tested once, before the paths, as it is the same for all of them. The
            // empty name is let through here because it has a meaning of its own.
            if (!name.is_empty() && !factory.object_exists(name)) return "no object '" + name + "'";
            for (const Target& t : targets) {
                if (CoreString why = whole(t.path, t.indexed); !why.is_empty()) return why;
                if (!attr_of(factory, t).is_texturable()) return "'" + t.name + "' is not texturable";
            }
            return CoreString();
        },
        [&factory, name, data](OfAttr& attr, const Target&, const unsigned int&) {
            attr.set_texture(name.is_empty() ? nullptr : factory.object_exists(name), data);
        });
}

bool AppBuiltinCommands::set_channel(const CoreBasicArray<CoreString>& paths, const CoreString& channel_group,
                                     void* data)
{
    Call call = make_call(s_set_channel, data);
    call.texts.add(channel_group);
    // The label is turned into its number here, ahead of the check, and the change uses the
    // number. A label that is not found is not refused at once but in the check, so that the call
    // is recorded with its paths. With no enum the loop does not run, and the label counts as not
    // found.
    const OfEnum* groups = m_app.get_channel_manager().get_groups_enum();
    int value = 0;
    bool found = false;  // "all" is -1
    // Stops at the first label that matches. The separate flag is needed because no number could
    // be set aside to mean that nothing was found.
    for (unsigned int i = 0; groups && !found && i < groups->get_value_count(); ++i)
        if (groups->get_label(i) == channel_group) {
            value = groups->get_value(i);
            found = true;
        }
    const CoreString label = channel_group;
    return attr_command(
        std::move(call), paths,
        [found, label](const std::vector<Target>& targets) {
            if (!found) return "no channel group '" + label + "'";
            return whole_attributes()(targets);
        },
        [value, data](OfAttr& attr, const Target&, const unsigned int&) {
            attr.set_texture_channel_group(static_cast<short>(value), data);
        });
}

bool AppBuiltinCommands::bind_to_shading_variable(const CoreBasicArray<CoreString>& paths,
                                                  const CoreBasicArray<CoreString>& names, void* data)
{
    // Name k is bound to path k, so the counts must agree. An empty name is refused for the whole
    // command. The paths must name whole attributes, which is tested last.
    Call call = make_call(s_bind_to_shading_variable, data);
    call.texts = names;
    const CoreVector<CoreString> variables = names;
    return attr_command(
        std::move(call), paths,
        [variables](const std::vector<Target>& targets) {
            if (variables.get_count() != targets.size())
                return count_mismatch(variables.get_count(), "names", static_cast<unsigned int>(targets.size()));
            for (const CoreString& name : variables)
                if (name.is_empty()) return CoreString("a shading variable has no name");
            return whole_attributes()(targets);
        },
        [variables, data](OfAttr& attr, const Target&, const unsigned int& k) {
            attr.bind_shading_variable(variables[k], data);
        });
}

bool AppBuiltinCommands::activate_shading_variable(const CoreBasicArray<CoreString>& paths,
                                                   const CoreBasicArray<bool>& active, void* data)
{
    // Flag k switches the binding of path k on or off. The attribute must be bound already: this
    // command does not bind, which is the work of bind_to_shading_variable.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_activate_shading_variable, data);
    call.numbers = numbers_of(active);
    const CoreVector<bool> flags = active;
    return attr_command(
        std::move(call), paths,
        [&](const std::vector<Target>& targets) {
            if (flags.get_count() != targets.size())
                return count_mismatch(flags.get_count(), "flags", static_cast<unsigned int>(targets.size()));
            for (const Target& t : targets)
                if (!attr_of(factory, t).is_bound_to_shading_variable())
                    return "'" + t.name + "' is bound to no shading variable";
            return whole_attributes()(targets);
        },
        [flags, data](OfAttr& attr, const Target&, const unsigned int& k) {
            attr.activate_shading_variable(flags[k], data);
        });
}

// Takes only paths, and those must name whole attributes. It ends the binding itself, where
// activate_shading_variable only switches it.
bool AppBuiltinCommands::unbind_shading_variable(const CoreBasicArray<CoreString>& paths, void* data)
{
    return attr_command(make_call(s_unbind_shading_variable, data), paths, whole_attributes(),
                        [data](OfAttr& attr, const Target&, const unsigned int&) { attr.unbind_shading_variable(data); });
}

// ---- Items ----------------------------------------------------------------------------------------

bool AppBuiltinCommands::comment_item(const OfItem& item, const CoreString& comment, void* data)
{
    // A comment belongs to the item and not to an attribute, so this goes to run directly and
    // keeps the old text for the undo instead of an attribute state.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_comment_item, data);
    // The name and the old comment are copied now. The closures look the item up by name and do
    // not hold the reference they were given, which may not outlive this call.
    const CoreString name = item.get_full_name();
    const CoreString before = item.get_comment();
    call.paths.add(name);
    call.texts.add(comment);
    call.arguments = name + " [" + comment + "]";
    if (!factory.item_exists(name)) return refuse(std::move(call), "no item '" + name + "'");
    m_echo_args = echo_of(call);
    call.done = run(
        s_comment_item, data,
        [&factory, name, comment] {
            OfItem* at = factory.item_exists(name);
            if (!at) return false;
            at->set_comment(comment);
            return true;
        },
        [&factory, name, before] {
            // The undo reports success even when the item is gone, since there is then no comment
            // left to restore.
            if (OfItem* at = factory.item_exists(name)) at->set_comment(before);
            return true;
        });
    const bool done = call.done;
    record(std::move(call));
    return done;
}

// The common part of create_group and create_reference: makes an object in a context, puts the
// given items into its list of objects, and points each path to it. All the conditions are tested
// before anything is made. It does not use attr_command, because it also needs the new object, but
// it saves the attribute states in the same way through run_on_states.
OfObject* AppBuiltinCommands::make_referenced(Call call, const CoreBasicArray<CoreString>& paths,
                                              const CoreString& class_name, const CoreBasicArray<CoreString>& item_paths,
                                              const CoreString& name, const CoreString& context_path)
{
    OfObjectFactory& factory = m_app.get_factory();
    call.paths = paths;
    call.texts = item_paths;
    call.texts.add(name);
    call.texts.add(context_path);
    call.arguments = join_texts(paths) + " [" + join_texts(item_paths) + "] " + name + " " + context_path;
    OfContext* context = find_context(context_path);
    // refuse returns false, and the comma gives null as the result of this method. The same form
    // is used for each refusal below.
    if (!context) return refuse(std::move(call), "no context '" + context_path + "'"), nullptr;
    if (!is_context_writable(*context))
        return refuse(std::move(call), "the context '" + context->get_full_name() + "' is not writable"), nullptr;
    if (!factory.get_classes().get(class_name)) return refuse(std::move(call), "no class '" + class_name + "'"), nullptr;
    if (name.is_empty()) return refuse(std::move(call), "the new object has no name"), nullptr;
    // targets has one entry for each path, with the value to set; names has each attribute once,
    // for the saved states. Two paths to values 0 and 1 of one attribute give two targets and one
    // name.
    CoreVector<CoreString> names;
    std::vector<std::pair<CoreString, unsigned int>> targets;
    for (const CoreString& path : paths) {
        unsigned int index = 0;
        bool indexed = false;
        OfAttr* attr = factory.find_attribute(path, index, indexed);
        if (!attr) return refuse(std::move(call), "no attribute '" + path + "'"), nullptr;
        if (attr->get_type() != OfAttr::TYPE_REFERENCE)
            return refuse(std::move(call), "'" + attr->get_full_name() + "' holds no reference"), nullptr;
        if (indexed && index >= attr->get_value_count()) return refuse(std::move(call), beyond(index, *attr)), nullptr;
        if (CoreString why = writable(*attr); !why.is_empty()) return refuse(std::move(call), why), nullptr;
        // A path without an index means value 0. That value need not exist yet, as the run makes
        // room for it.
        targets.emplace_back(attr->get_full_name(), indexed ? index : 0);
        if (!names.exists(attr->get_full_name())) names.add(attr->get_full_name());
    }
    for (const CoreString& item : item_paths)
        if (!factory.object_exists(item)) return refuse(std::move(call), "no object '" + item + "'"), nullptr;
    const CoreString context_name = context->get_full_name();
    const CoreString cls = class_name;
    const CoreVector<CoreString> items = item_paths;
    void* data = call.data;
    // The full name of the object that was made. The run writes it, and the undo and the end of
    // this method read it, so all three share it. It is taken from the object itself and not put
    // together from the name that was asked for.
    auto made = std::make_shared<CoreString>();
    m_echo_args = echo_of(call);
    call.done = run_on_states(
        call.name, data, names,
        [&factory, made, context_name, cls, name, items, targets, data] {
            // The context is looked up by name and tested again, because it may have gone between
            // an undo and a redo. Without it no object is made and the run fails.
            OfItem* at = factory.item_exists(context_name);
            OfContext* into = at ? at->to_context() : nullptr;
            OfObject* object = into ? into->add_object(name, cls, 0, 0) : nullptr;
            if (!object) return false;
            *made = object->get_full_name();
            // Only a group brings items. A class without an attribute for its objects is left
            // without them, and that is not an error.
            if (!items.is_empty())
                if (OfAttr* list = object->attribute_exists(s_group_objects)) list->add_string(items, data);
            for (const auto& target : targets)
                if (OfAttr* attr = factory.find_attribute(target.first)) {
                    // An index in a path was checked against the count, so this mostly concerns a
                    // path without an index on an empty list: the target is value 0, the count is
                    // 0, and it is raised to 1 before the object is set.
                    if (target.second >= attr->get_value_count()) attr->set_value_count(target.second + 1, data);
                    attr->set_object(object, target.second, data);
                }
            return true;
        },
        [&factory, made] {
            // Runs before the saved states come back. The object is removed from the context that
            // holds it now, and each step is tested, so an object that is already gone does no
            // harm.
            if (OfItem* item = factory.item_exists(*made))
                if (OfObject* object = item->to_object())
                    if (OfContext* holder = object->get_context()) holder->remove_object(*object, true);
            return true;
        });
    const bool done = call.done;
    record(std::move(call));
    // The object is looked up by the name that the run stored, and only when the run succeeded.
    // Null tells the caller that nothing was made.
    OfItem* object = done ? factory.item_exists(*made) : nullptr;
    return object ? object->to_object() : nullptr;
}

// The class is fixed to "Group". The paths may be empty: the group is then made with its items and
// nothing points to it.
OfObject* AppBuiltinCommands::create_group(const CoreBasicArray<CoreString>& paths,
                                           const CoreBasicArray<CoreString>& item_paths, const CoreString& name,
                                           const CoreString& context_path, void* data)
{
    return make_referenced(make_call(s_create_group, data), paths, "Group", item_paths, name, context_path);
}

// Passes an empty list of items, so the step that fills the list of objects is left out and any
// class can be used.
OfObject* AppBuiltinCommands::create_reference(const CoreBasicArray<CoreString>& paths, const CoreString& class_name,
                                               const CoreString& name, const CoreString& context_path, void* data)
{
    Call call = make_call(s_create_reference, data);
    call.texts.add(class_name);
    return make_referenced(std::move(call), paths, class_name, CoreVector<CoreString>(), name, context_path);
}

bool AppBuiltinCommands::add_to_group(const CoreBasicArray<CoreString>& group_paths,
                                      const CoreBasicArray<CoreString>& item_paths, void* data)
{
    // Turns each group into the path of its list of objects and leaves the rest to attr_command.
    // All the items go to each of the groups.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_add_to_group, data);
    call.texts = item_paths;
    // Tested ahead of the paths built below, so that the message names the missing group and not
    // an attribute of it. The refused call is recorded with the groups as they were given.
    for (const CoreString& group : group_paths)
        if (!factory.object_exists(group)) {
            call.paths = group_paths;
            return refuse(std::move(call), "no object '" + group + "'");
        }
    CoreVector<CoreString> lists;
    // The group g becomes the path "g.objects". These are also the paths that the record shows for
    // a command that runs.
    for (const CoreString& group : group_paths) lists.add(group + "." + s_group_objects);
    const CoreVector<CoreString> items = item_paths;
    return attr_command(
        std::move(call), lists,
        [&](const std::vector<Target>& targets) {
            // The attribute must hold references and be a list, as an object that is no group
            // could have an attribute of the same name with another type.
            for (const Target& t : targets)
                if (attr_of(factory, t).get_type() != OfAttr::TYPE_REFERENCE || !attr_of(factory, t).is_list())
                    return "'" + t.name + "' is no list of references";
            for (const CoreString& item : items)
                if (!factory.object_exists(item)) return "no object '" + item + "'";
            return CoreString();
        },
        [items, data](OfAttr& attr, const Target&, const unsigned int&) { attr.add_string(items, data); });
}

bool AppBuiltinCommands::add_custom_attribute(const CoreBasicArray<CoreString>& item_paths,
                                              const OfItem::AttrCreationParams& params, void* data)
{
    // Adds one definition to several items. There is no earlier attribute to save, so the undo
    // only removes what was added, and the command goes to run directly.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_add_custom_attribute, data);
    call.paths = item_paths;
    call.texts.add(params.name);
    call.arguments = join_texts(item_paths) + " [" + params.name + "]";
    // The identifier form of the name, by which the attribute is looked for in the test for
    // duplicates and removed by the undo. The definition is handed to add_attribute as it was
    // given. The test for an empty name looks at the given one.
    CoreString name = params.name;
    name.make_identifier();
    if (params.name.is_empty()) return refuse(std::move(call), "the attribute has no name");
    if (item_paths.is_empty()) {
        record(std::move(call));
        return false;
    }
    // All items are tested before the first one is changed. An item that is not an object, such as
    // a context, is not asked whether it allows custom attributes.
    for (const CoreString& path : item_paths) {
        OfItem* item = factory.item_exists(path);
        if (!item) return refuse(std::move(call), "no item '" + path + "'");
        if (item->attribute_exists(name)) return refuse(std::move(call), "'" + path + "' already has an attribute '" + name + "'");
        if (OfObject* object = item->to_object(); object && !object->allow_custom_attributes())
            return refuse(std::move(call), "'" + path + "' takes no custom attribute");
    }
    const CoreVector<CoreString> items = item_paths;
    const OfItem::AttrCreationParams definition = params;
    m_echo_args = echo_of(call);
    call.done = run(
        s_add_custom_attribute, data,
        [&factory, items, definition] {
            bool any = false;
            // The call stands before the "||" so that it is made for each item. With the flag
            // first, the items after the first success would be skipped. The command counts as
            // done when at least one item took the attribute.
            for (const CoreString& path : items)
                if (OfItem* item = factory.item_exists(path)) any = item->add_attribute(definition) != nullptr || any;
            return any;
        },
        [&factory, items, name] {
            for (const CoreString& path : items) remove_attr(factory, path, name);
            return true;
        });
    const bool done = call.done;
    record(std::move(call));
    return done;
}

bool AppBuiltinCommands::edit_custom_attribute(const CoreBasicArray<CoreString>& paths,
                                               const OfItem::AttrCreationParams& params, void* data)
{
    // An edit removes the attribute and adds it again from the new definition, at its old place.
    // Everything needed for that and for the undo is taken from the attributes beforehand, so the
    // closures work from these descriptions and not from the attributes.
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_edit_custom_attribute, data);
    call.paths = paths;
    call.texts.add(params.name);
    call.arguments = join_texts(paths) + " [" + params.name + "]";
    CoreString name = params.name;
    name.make_identifier();
    if (params.name.is_empty()) return refuse(std::move(call), "the attribute has no name");
    if (paths.is_empty()) {
        record(std::move(call));
        return false;
    }
    // One description for each path, in their order. The closures share the list and do not change
    // it, so an undo and a redo start from the same old definitions.
    auto olds = std::make_shared<std::vector<Defined>>();
    for (const CoreString& path : paths) {
        OfAttr* attr = factory.find_attribute(path);
        if (!attr) return refuse(std::move(call), "no attribute '" + path + "'");
        // Only custom attributes can be edited, and the parent object is needed because its name
        // is how the item is found again.
        if (!attr->is_custom() || !attr->get_parent_object())
            return refuse(std::move(call), "'" + attr->get_full_name() + "' is not a custom attribute");
        // A name that stays the same is no clash, though the attribute itself would be found under
        // it. Only a new name has to be free on the object.
        if (name != attr->get_name() && attr->get_parent_object()->attribute_exists(name))
            return refuse(std::move(call), "'" + attr->get_parent_object()->get_full_name() +
                                               "' already has an attribute '" + name + "'");
        olds->push_back(define_of(*attr));
    }
    const OfItem::AttrCreationParams definition = params;
    m_echo_args = echo_of(call);
    call.done = run(
        s_edit_custom_attribute, data,
        [&factory, olds, definition] {
            // The old attribute is removed under its old name before the new one is added, as the
            // two may share it. The values are carried over only when the type is unchanged, which
            // put_back decides.
            for (const Defined& d : *olds) {
                remove_attr(factory, d.item, d.params.name);
                put_back(factory, d, definition, false);
            }
            return true;
        },
        [&factory, olds, name] {
            for (auto it = olds->rbegin(); it != olds->rend(); ++it) {
                // The attribute now has the name of the new definition, so it is removed under
                // that one. The old definition then comes back with its saved state, which is
                // exact where the texts would not do for each type.
                remove_attr(factory, it->item, name);
                put_back(factory, *it, it->params, true);
            }
            return true;
        });
    const bool done = call.done;
    record(std::move(call));
    return done;
}

// Removes whole custom attributes. Each one is described with define_of while it still exists,
// since its definition and state could not be read after the removal, and the undo makes it again
// from that.
bool AppBuiltinCommands::remove_custom_attribute(const CoreBasicArray<CoreString>& paths, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    Call call = make_call(s_remove_custom_attribute, data);
    call.paths = paths;
    call.arguments = join_texts(paths);
    if (paths.is_empty()) {
        record(std::move(call));
        return false;
    }
    auto olds = std::make_shared<std::vector<Defined>>();
    for (const CoreString& path : paths) {
        OfAttr* attr = factory.find_attribute(path);
        if (!attr) return refuse(std::move(call), "no attribute '" + path + "'");
        // Tested for all the paths before the first removal, so one attribute that is not custom
        // refuses the command as a whole.
        if (!attr->is_custom() || !attr->get_parent_object())
            return refuse(std::move(call), "'" + attr->get_full_name() + "' is not a custom attribute");
        olds->push_back(define_of(*attr));
    }
    m_echo_args = echo_of(call);
    call.done = run(
        s_remove_custom_attribute, data,
        [&factory, olds] {
            for (const Defined& d : *olds) remove_attr(factory, d.item, d.params.name);
            return true;
        },
        [&factory, olds] {
            for (auto it = olds->rbegin(); it != olds->rend(); ++it) put_back(factory, *it, it->params, true);
            return true;
        });
    const bool done = call.done;
    record(std::move(call));
    return done;
}

// ---- File references of contexts -----------------------------------------------------------------

namespace {

// Tells file_command which change to make. FILE_SET_INDICES, FILE_REMOVE and FILE_PERMUTE read one
// index list for each context; FILE_ADD and FILE_SET_ONE read none and are given an empty array.
enum FileMode { FILE_ADD, FILE_SET_INDICES, FILE_SET_ONE, FILE_REMOVE, FILE_PERMUTE };

OfFileReferenceContextEngine* reference_engine(OfContext* context)
{
    // The cast is valid only after the engine has said what it is. A null context gives null too,
    // so callers can pass on the result of a lookup that failed.
    if (!context || !context->get_engine().is_file_reference_engine()) return nullptr;
    return static_cast<OfFileReferenceContextEngine*>(&context->get_engine());
}

} // namespace

bool AppBuiltinCommands::file_command(Call call, const CoreBasicArray<OfContext*>& contexts, const int& mode,
                                      const CoreArray<CoreArray<unsigned int>>& indices,
                                      const CoreBasicArray<CoreString>& files)
{
    // The common path of the commands on the files of contexts. It checks all the contexts first,
    // then runs the chosen change on each, and keeps for each the undo data that its engine
    // returns. The contexts are kept by name and looked up again at each run.
    OfObjectFactory& factory = m_app.get_factory();
    call.texts = files;
    call.numbers = flat_numbers(indices);
    CoreVector<CoreString> names;
    // A null context gets a placeholder name, so that the names stay in step with the contexts. It
    // is refused below, where reference_engine gives null for it, and the message can still name
    // it.
    for (OfContext* context : contexts) names.add(context ? context->get_full_name() : CoreString("<null>"));
    call.paths = names;
    call.arguments = join_texts(names) + " [" + join_texts(files) + "]";
    if (contexts.is_empty()) {
        record(std::move(call));
        return false;
    }
    // The modes that read indices[k]. Their count is tested here, before the loop uses it.
    const bool listed = mode == FILE_SET_INDICES || mode == FILE_REMOVE || mode == FILE_PERMUTE;
    if (listed && indices.get_count() != contexts.get_count())
        return refuse(std::move(call), count_mismatch(indices.get_count(), "index lists", contexts.get_count()));
    for (unsigned int k = 0; k < contexts.get_count(); ++k) {
        OfFileReferenceContextEngine* engine = reference_engine(contexts[k]);
        if (!engine) return refuse(std::move(call), "'" + names[k] + "' refers to no file");
        const unsigned int count = engine->get_filenames().get_count();
        if (mode == FILE_PERMUTE && !is_permutation(indices[k], count))
            return refuse(std::move(call), "the order given for '" + names[k] + "' is not a permutation of its " +
                                               number_text(count) + " files");
        // The same files are set on each context, so each index list must be as long as the list
        // of files: file j goes to index j of the list. With the files a and b and the list 2 0, a
        // goes to place 2 and b to place 0.
        if (mode == FILE_SET_INDICES && indices[k].get_count() != files.get_count())
            return refuse(std::move(call), number_text(files.get_count()) + " files for the " +
                                               number_text(indices[k].get_count()) + " indices of '" + names[k] + "'");
        // A permutation has its range tested by is_permutation, so only the other two modes with
        // lists need this loop.
        if (mode == FILE_SET_INDICES || mode == FILE_REMOVE)
            for (const unsigned int i : indices[k])
                if (i >= count)
                    return refuse(std::move(call), "the index " + number_text(i) + " is beyond the " +
                                                       number_text(count) + " files of '" + names[k] + "'");
    }
    typedef OfFileReferenceContextEngine::CmdFilenameUndoData Undo;
    // One slot for each context, empty until the first run. It is shared between the run, which
    // fills it, and the undo, which reads it.
    auto undos = std::make_shared<std::vector<std::unique_ptr<Undo>>>(names.get_count());
    const CoreArray<CoreArray<unsigned int>> lists = indices;
    const CoreVector<CoreString> given = files;
    m_echo_args = echo_of(call);
    call.done = run(
        call.name, call.data,
        [&factory, names, undos, mode, lists, given] {
            for (unsigned int k = 0; k < names.get_count(); ++k) {
                OfItem* item = factory.item_exists(names[k]);
                OfFileReferenceContextEngine* engine = reference_engine(item ? item->to_context() : nullptr);
                if (!engine) continue;
                // Ownership leaves the slot while the engine works: it is given the data of an
                // earlier run, or null the first time, and returns what is to be kept. Storing
                // that result closes the circle. Were the slot to keep its pointer meanwhile,
                // getting the same one back could free it while it is in use.
                Undo* kept = (*undos)[k].release();
                switch (mode) {
                case FILE_ADD: kept = engine->do_add_filename(given, kept); break;
                case FILE_SET_INDICES: kept = engine->do_set_filenames(lists[k], given, kept); break;
                case FILE_SET_ONE: kept = engine->do_set_filename(given.is_empty() ? CoreString() : given[0], kept); break;
                case FILE_REMOVE: kept = engine->do_remove_filename(lists[k], kept); break;
                // The default is FILE_PERMUTE, the one mode that has no case of its own.
                default: kept = engine->do_permute_reference_filename(lists[k], kept); break;
                }
                (*undos)[k].reset(kept);
            }
            return true;
        },
        [&factory, names, undos] {
            // Goes back from the last context to the first. The engine only reads the pointer from
            // the slot, which keeps owning the data for a later redo.
            for (unsigned int k = names.get_count(); k-- > 0;) {
                OfItem* item = factory.item_exists(names[k]);
                if (OfFileReferenceContextEngine* engine = reference_engine(item ? item->to_context() : nullptr))
                    engine->undo_cmd_filename((*undos)[k].get());
            }
            return true;
        });
    const bool done = call.done;
    record(std::move(call));
    return done;
}

// Gives all the files to each of the contexts. No index lists are needed, so an empty array is
// passed.
bool AppBuiltinCommands::add_reference_filename(const CoreBasicArray<OfContext*>& contexts,
                                                const CoreBasicArray<CoreString>& files, void* data)
{
    return file_command(make_call(s_add_reference_filename, data), contexts, FILE_ADD,
                        CoreArray<CoreArray<unsigned int>>(), files);
}

// Sets files at chosen places: list k belongs to context k and must have an index for each file.
bool AppBuiltinCommands::set_reference_filename(const CoreBasicArray<OfContext*>& contexts,
                                                const CoreArray<CoreArray<unsigned int>>& indices,
                                                const CoreBasicArray<CoreString>& files, void* data)
{
    return file_command(make_call(s_set_reference_filename, data), contexts, FILE_SET_INDICES, indices, files);
}

bool AppBuiltinCommands::set_reference_filename(const CoreBasicArray<OfContext*>& contexts, const CoreString& file,
                                                void* data)
{
    // The single file is put into a list because file_command takes one; the mode then uses its
    // first entry and needs no index.
    CoreVector<CoreString> files;
    files.add(file);
    return file_command(make_call(s_set_reference_filename, data), contexts, FILE_SET_ONE,
                        CoreArray<CoreArray<unsigned int>>(), files);
}

// List k names the places to remove from context k. There are no files to pass, so the record
// shows an empty list of them.
bool AppBuiltinCommands::remove_reference_filename(const CoreBasicArray<OfContext*>& contexts,
                                                   const CoreArray<CoreArray<unsigned int>>& indices, void* data)
{
    return file_command(make_call(s_remove_reference_filename, data), contexts, FILE_REMOVE, indices,
                        CoreVector<CoreString>());
}

// Order k must be a permutation of the files that context k has now, which file_command tests
// against the current count.
bool AppBuiltinCommands::permute_reference_filename(const CoreBasicArray<OfContext*>& contexts,
                                                    const CoreArray<CoreArray<unsigned int>>& permutations, void* data)
{
    return file_command(make_call(s_permute_reference_filename, data), contexts, FILE_PERMUTE, permutations,
                        CoreVector<CoreString>());
}

// ---- Pastes ----------------------------------------------------------------------------------------

bool AppBuiltinCommands::paste_attributes(const int& mode, const ParserEntry& entry, const CoreBasicArray<OfAttr*>& attrs,
                                          void* data)
{
    // Reads one serial entry into several attributes. The pointers are turned into full names
    // here, so that the paste goes through attr_command like the other commands and gets its undo
    // from the saved states.
    Call call = make_call(s_paste_attributes, data);
    call.numbers.add(mode);
    CoreVector<CoreString> paths;
    // Null pointers are left out. When none remains, attr_command records the call and returns
    // false without changing anything.
    for (OfAttr* attr : attrs)
        if (attr) paths.add(attr->get_full_name());
    // The mode arrives as a plain number and is cast to the enum in the change, so its range is
    // tested first. The paths are set by hand because attr_command, which would do it, is not
    // reached.
    if (mode < OfSerialOptions::MODE_PASTE_ATTR || mode > OfSerialOptions::MODE_PASTE_ATTR_TEXTURE) {
        call.paths = paths;
        return refuse(std::move(call), "the paste mode " + number_text(static_cast<unsigned int>(mode)) +
                                           " is not one of 1 to 4");
    }
    // The entry belongs to the caller, while the change can run again later, so it works on a
    // copy. The shared pointer spares a further copy each time the closure is copied.
    auto copy = std::make_shared<ParserEntry>(entry);
    AppObject& app = m_app;
    return attr_command(std::move(call), paths, whole_attributes(),
                        [copy, mode, &app](OfAttr& attr, const Target&, const unsigned int&) {
                            // The options are made anew for each attribute, so nothing that one
                            // paste leaves in them can reach the next.
                            OfSerialOptions options(app, OfSerialOptions::MODE_PASTE);
                            options.m_paste_mode = static_cast<OfSerialOptions::ModePasteAdvanced>(mode);
                            attr.deserialize(*copy, options);
                        });
}
