// The process-wide data of the library, set up when it is loaded: the class
// descriptors and the word tables of class-definition text.
#include "qd_of/of_action.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_module.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"

// These two classes get their class implementation here, and the constructor below asks for their
// descriptors along with the others.
CORE_IMPLEMENT_CLASS(OfDirtinessEventInfo, CoreBaseObject)
CORE_IMPLEMENT_CLASS(OfReferenceOverrideGroup, CoreBaseObject)

namespace {
struct OfStaticData {
    // The calls are made for their effect alone, as every result is dropped. Descriptors come
    // first and the word tables last, so that both are requested during loading rather than at
    // some first use later on.
    OfStaticData()
    {
        OfChannelManager::class_info();
        OfObjectFactory::class_info();
        OfClassFactory::class_info();
        OfAction::class_info();
        OfModule::class_info();
        OfClass::class_info();
        OfTime::class_info();
        OfItem::class_info();
        OfVars::class_info();
        OfApp::class_info();
        OfObject::class_info();
        OfContext::class_info();
        OfCommandManager::class_info();
        OfAttr::class_info();
        OfDirtinessEventInfo::class_info();
        OfContextEngine::class_info();
        OfProjectContextEngine::class_info();
        OfNodalPositionManager::class_info();
        OfUnknownContextEngine::class_info();
        OfOverridesContextEngine::class_info();
        OfReferenceOverrideGroup::class_info();
        OfFileReferenceContextEngine::class_info();
        OfCid::get_container_words();
        OfCid::get_dirtiness_words();
        OfCid::get_flag_words();
        OfCid::get_visual_hint_words();
        OfCid::get_type_words();
    }
};
// Nothing refers to this object by name; it exists so that its constructor runs during static
// initialisation. C++ leaves the order between source files open, so static initialisers elsewhere
// must not count on this one having run already.
const OfStaticData s_static_data;
} // namespace
