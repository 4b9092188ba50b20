/*
 * Provides an undoable command that writes texts into attributes found by path, either one text
 * for all of them or a list of texts. A run first checks every path and text and records the old
 * values in Slot and Resize entries, then resizes arrays, then writes, reading references back to
 * see whether they were taken. Undo walks the same entries, looking each attribute up again by
 * path. Refusals all pass through refuse(), which keeps the last reason and a running count for
 * callers to query.
 */
#include "qd_application/app_set_value.h"

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace app_set_value {

const char* const s_set_value = "SetValue";

namespace {

// The string is built on first use and shared by all runs of the command; do_exec clears it, so it
// is empty after a run that succeeds.
CoreString& last_refusal()
{
    static CoreString s_refusal;
    return s_refusal;
}

std::atomic<unsigned int> s_refusals{0};

// The result is always false, so that a check can end with "return refuse(...)" or "test ||
// refuse(...)".
bool refuse(const CoreString& reason)
{
    last_refusal() = reason;
    ++s_refusals;
    CORE_LOG_ERROR(s_set_value << ": " << reason << ".\n");
    return false;
}

// The whole text must be the number; blanks around it are not accepted.
// strtod sets ERANGE on underflow too, while returning the nearest
// subnormal (or zero): that value is taken. Only overflow is refused.
bool parse_double(const CoreString& text, double& value)
{
    if (text.is_empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.get_data(), &end);
    const bool underflow = errno == ERANGE && std::fabs(value) < DBL_MIN;
    // The end test refuses "12abc", where reading stops after two characters, and isfinite refuses
    // "inf" and "nan", which strtod reads without error. The first character is tested because
    // strtod skips leading blanks by itself.
    return (errno == 0 || underflow) && end == text.get_data() + text.get_length() && std::isfinite(value) &&
           !(text[0] == ' ' || text[0] == '\t');
}

// A whole number beyond 32 bits reads, but sets out_of_range.
bool parse_long(const CoreString& text, int32_t& value, bool* out_of_range = nullptr)
{
    if (out_of_range) *out_of_range = false;
    if (text.is_empty() || text[0] == ' ' || text[0] == '\t') return false;
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(text.get_data(), &end, 10);
    // The form is checked before the range, so a long run of digits ending in a letter is reported
    // as not a number rather than as out of range.
    if (end != text.get_data() + text.get_length() || end == text.get_data()) return false;
    // Reading through 64 bits lets 2147483648 be recognised as a whole number just past the limit;
    // ERANGE covers texts too long even for that.
    if (errno == ERANGE || read < INT32_MIN || read > INT32_MAX) {
        if (out_of_range) *out_of_range = true;
        return false;
    }
    if (errno != 0) return false;
    value = static_cast<int32_t>(read);
    return true;
}

// The result tells whether the text was a known word, not what it means: "off" returns true with
// value set to false.
bool parse_bool(const CoreString& text, bool& value)
{
    static const char* const s_true[] = {"1", "true", "yes", "on"};
    static const char* const s_false[] = {"0", "false", "no", "off"};
    for (const char* word : s_true)
        if (text == word) return (value = true);
    for (const char* word : s_false)
        if (text == word) return !(value = false);
    return false;
}

// One value of one attribute: what it held before, for the undo. The
// attribute is found again by its path when the command is undone or
// redone later: it may have gone meanwhile.
struct Slot {
    // Filled in by collect() and refreshed by unexec(). Only the was_ field that matches the
    // attribute's type is set; the others keep their defaults.
    OfAttr* attr = nullptr;
    CoreString path;
    unsigned int index = 0;
    bool was_bool = false;
    int32_t was_long = 0;
    double was_double = 0.0;
    CoreString was_string;
    CoreString was_object;  // the full name of the object referred to; empty for none
    CoreString text;        // what the command writes into it
};

// An array of references whose count follows the list it takes.
struct Resize {
    OfAttr* attr = nullptr;
    CoreString path;
    unsigned int was_count = 0;
    unsigned int count = 0;
    std::vector<CoreString> was_objects;  // every value it held, for the undo
};

// Holds the paths and texts as given, and resolves them at each run rather than at construction,
// so the attributes need to exist only when the command runs.
class SetValueCommand : public OfCommand {
public:
    // One text for every value of every path.
    SetValueCommand(OfApp& app, const CoreArray<CoreString>& paths, const CoreString& value)
        : m_app(app), m_paths(paths), m_texts(1, value)
    {
    }
    // The array form (see the header for the rule).
    SetValueCommand(OfApp& app, const CoreArray<CoreString>& paths, const CoreArray<CoreString>& texts)
        : m_app(app), m_paths(paths), m_texts(texts), m_array(true)
    {
    }
    CoreString get_name() const override { return s_set_value; }

    bool do_exec() override
    {
        // Cleared so that a reason left by an earlier run is not mistaken for one from this run.
        last_refusal().clear();
        m_slots.clear();
        m_resizes.clear();
        // Everything is checked first, so that a refusal changes nothing.
        std::vector<Slot> slots;
        // The entries are gathered in locals and moved into the members once every path has
        // passed; after a refusal the members are empty and an undo would have nothing to restore.
        std::vector<Resize> resizes;
        for (unsigned int k = 0; k < m_paths.get_count(); ++k)
            if (!collect(k, slots, resizes)) return false;
        m_slots = std::move(slots);
        m_resizes = std::move(resizes);
        // Counts come before values: when an array of 2 takes 5 texts, indexes 2 to 4 exist only
        // after this step.
        for (const Resize& resize : m_resizes) resize.attr->set_value_count(resize.count, get_requester());
        for (unsigned int i = 0; i < m_slots.size(); ++i) {
            write(m_slots[i]);
            if (taken(m_slots[i])) continue;
            // The framework refused the value (a reference that would make a
            // cycle): what was written goes back and the call is refused.
            for (unsigned int k = i + 1; k-- > 0;) restore(m_slots[k]);
            // Counts go back after the values, because the restored slots may lie beyond the old
            // count of an array that grew.
            for (Resize& resize : m_resizes) unresize(resize);
            // The path and text are copied out before the lists are cleared, since the message is
            // built after that.
            CoreString path = m_slots[i].attr->get_full_name();
            const CoreString text = m_slots[i].text;
            m_slots.clear();
            m_resizes.clear();
            return refuse("the value '" + text + "' is refused by '" + path +
                          "': it would make a cycle of dependencies");
        }
        return true;
    }

    bool unexec() override
    {
        // Values are restored before counts, as in the failed run above, and in the reverse order
        // of writing.
        for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) {
            // An attribute gone meanwhile is skipped, never read.
            it->attr = m_app.get_factory().find_attribute(it->path);
            // The attribute may also have shrunk since the run, so an index it no longer has is
            // passed over.
            if (it->attr && it->index < it->attr->get_value_count()) restore(*it);
        }
        for (Resize& resize : m_resizes)
            if ((resize.attr = m_app.get_factory().find_attribute(resize.path))) unresize(resize);
        return true;
    }

private:
    // Checks path k and appends what the run and the undo need for it. It changes no attribute, so
    // do_exec can stop at the first refusal with the scene untouched.
    bool collect(const unsigned int& k, std::vector<Slot>& slots, std::vector<Resize>& resizes) const
    {
        const CoreString& path = m_paths[k];
        unsigned int index = 0;
        bool indexed = false;
        // The path may name one value of the attribute; then indexed is set and index says which.
        OfAttr* attr = m_app.get_factory().find_attribute(path, index, indexed);
        if (!attr) return refuse("no attribute '" + path + "'");
        if (attr->is_read_only() || attr->is_locked()) return refuse("the attribute '" + path + "' is read-only");
        const unsigned int count = attr->get_value_count();
        if (indexed && index >= count) {
            CoreString reason = "the index ";
            reason += index;
            reason += " is beyond the ";
            reason += count;
            reason += " values of '" + attr->get_full_name() + "'";
            return refuse(reason);
        }
        // Which texts the values take: text t of the list goes to value
        // first + t, or text k to every value (one text per path).
        const unsigned int texts = m_texts.get_count();
        bool per_value = false;
        unsigned int text = 0;
        unsigned int values = count;
        // Three cases apply to a list. With 2 paths to single values and 2 texts, path k takes
        // text k. An attribute of 3 values given 3 texts takes one each. An array of references
        // takes a list of another length by being resized. The first case is tested first, so an
        // array of one reference among as many paths as texts is not resized.
        if (m_array) {
            // An indexed path names one value, so the list must then have exactly one text per
            // path.
            if (indexed || (count == 1 && texts == m_paths.get_count() && texts != 1)) {
                if (texts != m_paths.get_count()) return refuse(mismatch(path, true, m_paths.get_count()));
                text = k;
            } else if (texts == count) {
                per_value = true;
            } else if (attr->is_array() && attr->get_type() == OfAttr::TYPE_REFERENCE) {
                // The list replaces what the array holds.
                per_value = true;
                // May be zero: an empty list then yields no slot, only a resize that empties the
                // array.
                values = texts;
            } else {
                return refuse(mismatch(path, false, count));
            }
        }
        // Where one text serves all the values it is checked once; otherwise every text of the
        // list is checked.
        const unsigned int checked_end = per_value ? texts : 1;
        for (unsigned int t = 0; t < checked_end; ++t)
            if (!check_value(*attr, path, m_texts[per_value ? t : text])) return false;
        // An animated value follows its curve: a set would change nothing.
        for (unsigned int i = indexed ? index : 0; i < (indexed ? index + 1 : count); ++i)
            if (attr->is_animated(i))
                return refuse("the attribute '" + path + "' is animated: its curve gives its values, not a set");
        // Without an index every value of the attribute takes the text.
        const unsigned int first = indexed ? index : 0;
        // An attribute without values that takes a single text still gets one slot, at index 0.
        // When texts go one per value, the end is the length of the list, which can differ from
        // the present count.
        const unsigned int end = indexed ? index + 1 : (count == 0 && !per_value ? 1 : values);
        for (unsigned int i = first; i < end; ++i) {
            Slot slot;
            slot.attr = attr;
            // The full name is stored rather than the path given, which may carry an index; the
            // index has its own field.
            slot.path = attr->get_full_name();
            slot.index = i;
            slot.text = m_texts[per_value ? i : text];
            // A value that only comes into being through the resize has nothing to record, so its
            // old reference stays empty.
            if (i < count) {
                // The committed value: an interactive edit (a drag) may have changed the live one
                // already, and the undo must give back what was there before it.
                const OfAttr::ValuePage page = OfAttr::VALUE_PAGE_COMMITTED;
                switch (attr->get_type()) {
                case OfAttr::TYPE_BOOL: slot.was_bool = attr->get_bool(i, page); break;
                case OfAttr::TYPE_LONG: slot.was_long = attr->get_long(i, page); break;
                case OfAttr::TYPE_DOUBLE: slot.was_double = attr->get_double(i, page); break;
                case OfAttr::TYPE_REFERENCE:
                    // The object is kept by name and not by pointer, as it may be gone by the time
                    // of the undo.
                    if (OfObject* object = attr->get_object(i)) slot.was_object = object->get_full_name();
                    break;
                default: slot.was_string = attr->get_string(i, page); break;
                }
            }
            slots.push_back(slot);
        }
        if (values != count) {
            Resize resize;
            resize.attr = attr;
            resize.path = attr->get_full_name();
            resize.was_count = count;
            resize.count = values;
            // Every old reference is recorded, though unresize() reads just those past the new
            // length; the earlier ones also have their own slots.
            for (unsigned int i = 0; i < count; ++i) {
                OfObject* object = attr->get_object(i);
                resize.was_objects.push_back(object ? object->get_full_name() : CoreString());
            }
            resizes.push_back(resize);
        }
        return true;
    }

    // Gives the array its count and the values beyond the list back.
    void unresize(const Resize& resize) const
    {
        OfAttr& attr = *resize.attr;
        // An array cut from 5 references to 2 grows back to 5 here, and the loop refills indexes 2
        // to 4. One grown from 2 to 5 is only cut back, as the loop then starts past its end.
        attr.set_value_count(resize.was_count, get_requester());
        for (unsigned int i = resize.count; i < resize.was_count; ++i) {
            const CoreString& name = resize.was_objects[i];
            attr.set_object(name.is_empty() ? nullptr : m_app.get_factory().object_exists(name), i, get_requester());
        }
    }

    // "3 texts for the 2 paths", "3 texts for the 4 values of 'path'".
    CoreString mismatch(const CoreString& path, const bool& per_path, const unsigned int& count) const
    {
        CoreString reason;
        reason += m_texts.get_count();
        reason += " texts for the ";
        reason += count;
        reason += per_path ? " paths" : CoreString(" values of '") + path + "'";
        return reason;
    }

    // Decides by the attribute's type whether the text can be written, with the same parsers that
    // write() uses, so a text accepted here is read the same way there.
    bool check_value(const OfAttr& attr, const CoreString& path, const CoreString& text) const
    {
        const CoreString refused = "the value '" + text + "' is refused by '" + path + "': ";
        switch (attr.get_type()) {
        case OfAttr::TYPE_BOOL: {
            bool value = false;
            return parse_bool(text, value) || refuse(refused + "it is not a boolean (0, 1, true, false)");
        }
        case OfAttr::TYPE_LONG:
        case OfAttr::TYPE_DOUBLE: {
            double value = 0.0;
            if (attr.get_type() == OfAttr::TYPE_LONG) {
                int32_t whole = 0;
                bool beyond = false;
                if (!parse_long(text, whole, &beyond))
                    return refuse(refused + (beyond ? "it is outside the whole-number range -2147483648 to 2147483647"
                                                    : "it is not a whole number"));
                // Every 32-bit whole number is exact as a double, so both number types can share
                // the range test below.
                value = whole;
            } else if (!parse_double(text, value)) {
                return refuse(refused + "it is not a number");
            }
            if (attr.get_flags() & OfAttr::FLAG_NUMERIC_RANGE) {
                double min = 0.0, max = 0.0;
                attr.get_numeric_range(min, max);
                // Both bounds are allowed: for a range of 0 to 10, the text "10" passes and "11"
                // is refused.
                if (value < min || value > max) {
                    CoreString reason = refused + "it is outside the range ";
                    reason += min;
                    reason += " to ";
                    reason += max;
                    return refuse(reason);
                }
            }
            return true;
        }
        case OfAttr::TYPE_STRING:
        case OfAttr::TYPE_FILE: return true;
        case OfAttr::TYPE_REFERENCE:
            // An empty text is valid and stands for no object; a name must belong to an existing
            // object.
            return text.is_empty() || m_app.get_factory().object_exists(text) ||
                   refuse(refused + "there is no object '" + text + "'");
        default: return refuse(refused + "this kind of attribute is not set from a text");
        }
    }

    // The parsers' results are not looked at because check_value() has already accepted the text.
    void write(const Slot& slot) const
    {
        OfAttr& attr = *slot.attr;
        switch (attr.get_type()) {
        case OfAttr::TYPE_BOOL: {
            bool value = false;
            parse_bool(slot.text, value);
            attr.set_bool(value, slot.index, get_requester());
            break;
        }
        case OfAttr::TYPE_LONG: {
            int32_t value = 0;
            parse_long(slot.text, value);
            attr.set_long(value, slot.index, get_requester());
            break;
        }
        case OfAttr::TYPE_DOUBLE: {
            double value = 0.0;
            parse_double(slot.text, value);
            attr.set_double(value, slot.index, get_requester());
            break;
        }
        case OfAttr::TYPE_REFERENCE:
            attr.set_object(slot.text.is_empty() ? nullptr : m_app.get_factory().object_exists(slot.text), slot.index,
                            get_requester());
            break;
        // Only texts and files arrive here, since check_value() refuses the other kinds.
        default: attr.set_string(slot.text, slot.index, get_requester()); break;
        }
    }

    // Whether the value now holds what was written.
    bool taken(const Slot& slot) const
    {
        const OfAttr& attr = *slot.attr;
        // Only references are compared; for other types the write is taken as done, as it is for
        // an index the attribute does not have.
        if (attr.get_type() != OfAttr::TYPE_REFERENCE || slot.index >= attr.get_value_count()) return true;
        OfObject* wanted = slot.text.is_empty() ? nullptr : m_app.get_factory().object_exists(slot.text);
        return attr.get_object(slot.index) == wanted;
    }

    // Serves both the failed run and the undo. A reference whose old object no longer exists is
    // set to none.
    void restore(const Slot& slot) const
    {
        OfAttr& attr = *slot.attr;
        switch (attr.get_type()) {
        case OfAttr::TYPE_BOOL: attr.set_bool(slot.was_bool, slot.index, get_requester()); break;
        case OfAttr::TYPE_LONG: attr.set_long(slot.was_long, slot.index, get_requester()); break;
        case OfAttr::TYPE_DOUBLE: attr.set_double(slot.was_double, slot.index, get_requester()); break;
        case OfAttr::TYPE_REFERENCE:
            attr.set_object(slot.was_object.is_empty() ? nullptr : m_app.get_factory().object_exists(slot.was_object),
                            slot.index, get_requester());
            break;
        default: attr.set_string(slot.was_string, slot.index, get_requester()); break;
        }
    }

    OfApp& m_app;
    CoreArray<CoreString> m_paths;
    CoreArray<CoreString> m_texts;
    // Tells a list of one text from the single form: for an attribute of 4 numbers, the single
    // form fills all 4, while the list is refused as "1 texts for the 4 values".
    bool m_array = false;
    std::vector<Slot> m_slots;
    std::vector<Resize> m_resizes;
};

OfCommand* make_set_value(void* user_data, const CoreArray<OfCommandArgument>& args)
{
    // The application comes in as the user data given at registration; without it, or with a wrong
    // number of arguments, no command is made.
    if (!user_data || args.get_count() != 2) return nullptr;
    // The caller takes the command over.
    return std::make_unique<SetValueCommand>(*static_cast<OfApp*>(user_data),
                                             static_cast<CoreArray<CoreString>>(args[0]),
                                             static_cast<CoreString>(args[1]))
        .release();
}

OfCommand* make_set_values(void* user_data, const CoreArray<OfCommandArgument>& args)
{
    if (!user_data || args.get_count() != 2) return nullptr;
    return std::make_unique<SetValueCommand>(*static_cast<OfApp*>(user_data),
                                             static_cast<CoreArray<CoreString>>(args[0]),
                                             static_cast<CoreArray<CoreString>>(args[1]))
        .release();
}

} // namespace

void register_command(OfApp& app)
{
    // Makes a repeated call harmless: the name is registered once, with its two forms told apart
    // by whether the second argument is a text or an array of texts.
    if (CommandRegistrar::get_command(s_set_value)) return;
    CommandRegistrar::register_command(s_set_value, &make_set_value, OfCommandArgument::TYPE_ARRAY_STRING, "paths",
                                       OfCommandArgument::TYPE_STRING, "value", &app);
    CommandRegistrar::register_command(s_set_value, &make_set_values, OfCommandArgument::TYPE_ARRAY_STRING, "paths",
                                       OfCommandArgument::TYPE_ARRAY_STRING, "values", &app);
}

// Refers to the shared string itself, so a caller that wants to keep the reason past the next run
// must copy it.
const CoreString& get_last_refusal() { return last_refusal(); }

// The count only grows and is not reset by a run, so comparing it before and after a call shows
// whether something was refused in between.
unsigned int get_refusal_count() { return s_refusals.load(); }

} // namespace app_set_value
