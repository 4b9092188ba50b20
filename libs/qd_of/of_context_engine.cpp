#include "qd_of/of_context_engine.h"

#include "qd_base/core_log.h"

CORE_IMPLEMENT_CLASS(OfContextEngine, CoreBaseObject)
CORE_IMPLEMENT_CLASS(OfProjectContextEngine, OfContextEngine)
CORE_IMPLEMENT_CLASS(OfUnknownContextEngine, OfContextEngine)
CORE_IMPLEMENT_CLASS(OfOverridesContextEngine, OfContextEngine)
CORE_IMPLEMENT_CLASS(OfFileReferenceContextEngine, OfOverridesContextEngine)

namespace {
void not_built(const char* what) { CORE_LOG_DEBUG(what << ": not built yet.\n"); }
} // namespace

void OfContextEngine::set_content_dirty(bool) { not_built("OfContextEngine.set_content_dirty"); }
const GuiIcon* OfContextEngine::get_icon() const { return nullptr; }
ParserGroup* OfContextEngine::get_settings() const { return nullptr; }
void OfContextEngine::init(ParserGroup*) {}
bool OfContextEngine::populate_settings(ParserGroup&, OfContext*) const
{
    not_built("OfContextEngine.populate_settings");
    return false;
}
void OfContextEngine::populate_options() {}
void OfContextEngine::on_options_changed(OfObject&) {}
void OfContextEngine::on_context_event(const CoreString&) {}
int OfContextEngine::on_item_event(const EventObject::EventInfo&, OfItem*) { return 0; }
ParserEntry* OfContextEngine::serialize(ParserEntry*, const OfSerialOptions&, AppProgressBar*) const
{
    not_built("OfContextEngine.serialize");
    return nullptr;
}
ParserEntry* OfContextEngine::serialize_export(ParserEntry*, const OfSerialOptions&, AppProgressBar*) const
{
    not_built("OfContextEngine.serialize_export");
    return nullptr;
}
OfContextEngine::Result OfContextEngine::deserialize_objects(ParseSerialData* data, const OfSerialOptions& options,
                                                             AppProgressBar* bar)
{
    add_state_deserializing(STATE_DESERIALIZING_OBJECTS);
    const Result result = do_deserialize_objects(data, options, bar);
    remove_state_deserializing(STATE_DESERIALIZING_OBJECTS);
    return result;
}
void OfContextEngine::deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar)
{
    add_state_deserializing(STATE_DESERIALIZING_ATTRS);
    do_deserialize_attrs(data, options, bar);
    remove_state_deserializing(STATE_DESERIALIZING_ATTRS);
}
OfContextEngine::Result OfContextEngine::do_deserialize_objects(ParseSerialData*, const OfSerialOptions&, AppProgressBar*)
{
    not_built("OfContextEngine.do_deserialize_objects");
    return RESULT_NOTHING_LOADED;
}
void OfContextEngine::do_deserialize_attrs(ParseSerialData*, const OfSerialOptions&, AppProgressBar*)
{
    not_built("OfContextEngine.do_deserialize_attrs");
}

namespace {
template <class Engine>
OfContextEngine::Descriptor make_descriptor(const char* serial_name)
{
    OfContextEngine::Descriptor descriptor;
    descriptor.class_info = &Engine::class_info();
    descriptor.serial_name = serial_name;
    descriptor.create_engine = &Engine::create_engine;
    return descriptor;
}
} // namespace

const OfContextEngine::Descriptor& OfProjectContextEngine::get_descriptor()
{
    static const Descriptor descriptor = make_descriptor<OfProjectContextEngine>("Context");
    return descriptor;
}
OfContextEngine* OfProjectContextEngine::create_engine(OfContext& context) { return new OfProjectContextEngine(context); }

const OfContextEngine::Descriptor& OfUnknownContextEngine::get_descriptor()
{
    static const Descriptor descriptor = make_descriptor<OfUnknownContextEngine>("");
    return descriptor;
}
OfContextEngine* OfUnknownContextEngine::create_engine(OfContext& context) { return new OfUnknownContextEngine(context); }

OfOverrides* OfOverridesContextEngine::get_overrides() const
{
    not_built("OfOverridesContextEngine.get_overrides");
    return nullptr;
}
bool OfOverridesContextEngine::is_top_level_reference() const { return false; }

const OfContextEngine::Descriptor& OfFileReferenceContextEngine::get_descriptor()
{
    static const Descriptor descriptor = make_descriptor<OfFileReferenceContextEngine>("Reference");
    return descriptor;
}
OfContextEngine* OfFileReferenceContextEngine::create_engine(OfContext& context)
{
    return new OfFileReferenceContextEngine(context);
}
