// Contexts written as entries of the serial text, and exported as project files.
#include <memory>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {
// Whether the engine's "options" entry carries the context's rules.
bool options_hold_cams(const ParserGroup& group)
{
    // Used after the engine has written its part, since it looks at the entries already in the
    // group. A missing "options" entry, or one whose first value is not a group, counts as holding
    // no rules.
    const ParserEntry* options = group.get_entry(CoreString("options"));
    if (!options || options->get_value_count() == 0 || !options->is_value_group(0)) return false;
    return options->get_value(0)->get_group()->get_entry(CoreString("CAM")) != nullptr;
}

// Sets the engine's writing flag for the duration of a write.
class SerializingScope {
public:
    // The former value is kept, not assumed false, so when a write runs inside another, the inner
    // one leaves the flag set for the outer.
    explicit SerializingScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~SerializingScope() { m_flag = m_was; }
    // A copy would put the flag back a second time, possibly in the middle of a write.
    SerializingScope(const SerializingScope&) = delete;
    SerializingScope& operator=(const SerializingScope&) = delete;

private:
    bool& m_flag;
    bool m_was;
};
} // namespace

bool OfContext::is_valid_serial(const ParserEntry* entry)
{
    // This is the shape serialize gives its entries: the context's name as a string, then one
    // group with the content. Anything longer or shorter is refused, and so is null.
    return entry && entry->get_value_count() == 2 && entry->is_value_string(0) && entry->is_value_group(1);
}

// Builds the entry in the order name, header, content, rules. The caller owns the returned entry
// and has to delete it.
ParserEntry* OfContext::serialize(const OfSerialOptions& options, AppProgressBar* bar) const
{
    OfContextEngine& engine = get_engine();
    SerializingScope scope(engine.m_serializing);
    // The bar made here ends, and the entry being made goes, however the
    // write ends (a class hook may throw).
    struct OwnBar {
        AppProgressBar* bar = nullptr;
        ~OwnBar()
        {
            if (!bar) return;
            bar->finish();
            bar->destroy();
        }
    } own_bar;
    // Only a bar made here is stored in own_bar. One passed in by the caller is used but neither
    // finished nor destroyed.
    if (!bar) bar = own_bar.bar = get_application().create_progress_bar("Serializing Context...", false, false);

    const int32_t mode = options.m_mode;
    // An instance does not count as unknown, because all that is written of its content is the
    // path of its source.
    const bool unknown = engine.is_unknown_engine() && !m_source;
    CoreString entry_name;
    if (unknown) {
        entry_name = static_cast<const OfUnknownContextEngine&>(engine).get_serial_name();
    } else if (mode & (OfSerialOptions::MODE_EXPORT | OfSerialOptions::MODE_FLATTEN_TOP | OfSerialOptions::MODE_FLATTEN)) {
        // These modes write the content through the base engine below, so the entry carries the
        // project's serial name and not that of the engine in use.
        entry_name = OfProjectContextEngine::get_descriptor().serial_name;
    } else if (const OfContextEngine::Descriptor* descriptor = get_engine_descriptor(engine.get_class_info())) {
        entry_name = descriptor->serial_name;
    }
    // An engine without a descriptor, or one with an empty name, also falls back to the project's
    // name.
    if (entry_name.is_empty()) entry_name = OfProjectContextEngine::get_descriptor().serial_name;
    auto entry = std::make_unique<ParserEntry>(entry_name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry->add_string(get_name());
    ParserGroup& group = *entry->add_group(nullptr);

    if (unknown) {
        // An engine of unknown type fills the entry by itself. None of the header entries or rules
        // below are added for it.
        engine.serialize(entry.get(), options, bar);
    } else {
        // A copy records where it came from under "copy_from" and leaves out the creation date.
        const bool copying = (mode & OfSerialOptions::MODE_COPY) != 0;
        if (!copying) group.add_entry("#created")->add_int(static_cast<int>(static_cast<uint32_t>(get_creation_date())));
        const CoreString comment = get_comment();
        if (!comment.is_empty()) group.add_entry("comment")->add_string(comment);
        const CoreString colortag = get_colortag();
        if (!colortag.is_empty()) group.add_entry("colortag")->add_string(colortag);
        serialize_positions(group);
        if (is_user_locked()) group.add_entry("locked")->add_bool(true);
        if (get_flags() & FLAG_DISABLED) group.add_entry("disabled")->add_bool(true);
        if (copying) group.add_entry("copy_from")->add_string(get_full_name());
        // The source is tested before the modes, so an instance is written as a reference even
        // during an export or a flatten. Whichever branch runs, it has to come before the rules,
        // which depend on what the engine has written.
        if (m_source) {
            group.add_entry("source")->add_string(options.get_item_path(m_source->get_full_name()));
        } else if (mode & OfSerialOptions::MODE_EXPORT) {
            // Naming the base class in the call bypasses virtual dispatch, so an engine's own
            // override is not used here. The flatten branch does the same with serialize.
            engine.OfContextEngine::serialize_export(entry.get(), options, bar);
        } else if (mode & (OfSerialOptions::MODE_FLATTEN_TOP | OfSerialOptions::MODE_FLATTEN)) {
            engine.OfContextEngine::serialize(entry.get(), options, bar);
        } else {
            engine.serialize(entry.get(), options, bar);
        }
        // An instance keeps its own rules even though its content is its source's.
        // Rules the options already hold are not written a second time; a
        // file that has both copies still reads as one rule each.
        if (!engine.is_file_reference_engine() && (m_source || !(mode & OfSerialOptions::MODE_EXPORT)) &&
            !options_hold_cams(group))
            serialize_cams(group);
    }
    return entry.release();
}

CoreString OfContext::get_as_string(const OfSerialOptions& options)
{
    // The write collects resources in the options it is given. Working on a copy keeps them out of
    // the caller's set.
    OfSerialOptions local(options);
    std::unique_ptr<ParserEntry> entry(serialize(local, nullptr));
    // Entries that were not in the caller's set were added by this write and have no other owner,
    // so they are deleted. The ones the caller brought along stay alive.
    for (auto it = local.m_resources.begin(); it != local.m_resources.end(); ++it)
        if (!options.m_resources.contains(it.get_key())) delete it.get_value();
    CoreString text;
    if (entry) entry->get_text(text, true, 0);
    return text;
}

void OfContext::export_project(const CoreString& filename) const
{
    OfObjectFactory& factory = get_factory();
    // Switched on again in the last line. Nothing between the two returns early, and an early
    // return added here would have to switch it back on as well.
    factory.accept_keyables(false);
    OfSerialOptions options;
    // The prefix is this context's full name and the replacement is the root's name, so that paths
    // in the file can be written as if this context were the root.
    options.m_path_prefix = get_full_name();
    options.m_path_replacement = get_factory().get_root().get_name();
    options.m_path_replacement_context = nullptr;
    options.m_export_root = const_cast<OfContext*>(this);
    std::unique_ptr<ParserEntry> entry(serialize(options, nullptr));
    ParserFile file;
    ParserGroup& root = file.get_root();
    root.add_entry("#Kelvaran_Orvanta_Project_Version")->add_double(OfObjectFactory::get_version());
    // This has to come after serialize, which fills the set while it writes. The group is placed
    // ahead of the content and left out when there are no resources.
    if (!options.m_resources.is_empty()) {
        // The data of the resources the objects name, once each.
        ParserGroup* resources = root.add_entry("#resources")->add_group(nullptr);
        for (auto it = options.m_resources.begin(); it != options.m_resources.end(); ++it)
            resources->add_entry(*it.get_value());
        options.m_resources.remove_all();
    }
    // Only the entries inside the context's group go to the top level of the file. The wrapping
    // entry and the context's own name stay behind.
    if (entry && entry->get_value_count() > 1 && entry->is_value_group(1)) entry->get_group(1)->move_entries(root);
    // The outcome goes to the log only. The method returns nothing, so a caller cannot tell a
    // failed write from a good one.
    if (file.write(ParserFile::MODE_TEXT, filename, CoreString()))
        CORE_LOG_INFO("Successfully saved project '" << filename << "'.\n");
    else
        CORE_LOG_ERROR("Can't save project '" << filename << "'.\n");
    factory.accept_keyables(true);
}
