// Engine replacement, the context's full-name set, the default icon and the
// revert test of attribute events.
#include <memory>
#include <vector>

#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_text_parser/parser_group.h"

bool OfAttr::is_revert_event_info(const OfAttrEvent& event)
{
    return event.m_type == OfAttrEvent::TYPE_SET_VALUE && (event.m_flags & OfAttrEvent::EVENT_FLAG_REVERT) != 0;
}

const GuiIcon* OfContext::get_default_icon() { return OfProjectContextEngine::get_descriptor().icon; }

void OfContext::get_full_names(CoreVector<CoreString>& result) const
{
    CoreSet<OfContext*> visited;
    _get_full_names(result, visited);
}

void OfContext::_get_full_names(CoreVector<CoreString>& result, CoreSet<OfContext*>& visited) const
{
    if (!m_parent) {
        result.add(get_name());
        return;
    }
    // A parent already walked adds nothing: no context is walked twice.
    if (!visited.add(m_parent)) return;
    CoreVector<CoreString> parent_names;
    m_parent->_get_full_names(parent_names, visited);
    for (const CoreString& name : parent_names) result.add(name + "/" + get_name());
}

void OfContext::_recreate_engine(OfContextEngine::Descriptor const& (*&get_descriptor)(), ParserGroup* settings)
{
    OfContext& owner = source();
    const OfContextEngine::Descriptor& descriptor = get_descriptor();
    // Without settings the rules survive the switch through a group of their own.
    std::unique_ptr<ParserGroup> kept;
    if (!settings) {
        kept = std::make_unique<ParserGroup>();
        owner.serialize_cams(*kept);
    }
    owner.m_engine->add_private_flag(OfContextEngine::PRIVATE_FLAG_REPLACED);
    // The old engine goes while it is still the context's engine: an override
    // engine bakes its overrides into the content through the context.
    owner.m_engine.get_deleter()(owner.m_engine.get());
    (void)owner.m_engine.release();
    owner.m_engine.reset(descriptor.create_engine(owner));
    owner.refresh_engine_links();
    // The rules point at option attributes that are about to go.
    std::vector<Cam> old_cams;
    old_cams.swap(owner.m_cams);
    count_held_cams(-static_cast<int64_t>(old_cams.size()));
    for (const Cam& cam : old_cams) release_cam_targets(cam);
    owner.remove_all_attributes();
    owner.m_engine->populate_options();
    CoreVector<OfAttr*> restored;
    owner.deserialize_cams(settings ? *settings : *kept, restored);
    owner.m_engine->init(settings);
}
