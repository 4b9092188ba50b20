// Typed geometry parameters of exported properties: the traits chosen from
// the value type and extent, one parameter per property.

#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_export_log.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

} // namespace

// Creates the parameter for one fixed traits type and keeps its properties in this record, where
// later sample writing can reach them. The scope is per vertex and the array extent 1, because the
// traits already cover all components of a value.
template <class TRAITS>
void AbcSceneOutput::ExportedProperty::create_typed_geom_param(Abc::OCompoundProperty& parent,
                                                               const uint32_t& time_sampling_index)
{
    const bool indexed = kind == KIND_INDEXED;
    // The parameter object goes; the two properties stay with the record.
    const G::OTypedGeomParam<TRAITS> param(parent, abc_name, indexed, G::kVertexScope, 1, time_sampling_index);
    values_property = param.getValueProperty();
    // A plain parameter has no index property, so indices_property is left as it was.
    if (indexed) indices_property = param.getIndexProperty();
    abc_log(9, "export: created ", indexed ? "indexed" : "plain", " geometry property '", abc_name, "'.");
}

// Turns the type and extent known at run time into a compile-time traits type. For example, type 9
// with extent 3 selects V3fTPTraits, a vector of three floats.
void AbcSceneOutput::ExportedProperty::create_geom_param(Abc::OCompoundProperty& parent,
                                                         const uint32_t& time_sampling_index)
{
    const int32_t type = value_type;
    // The argument is passed for its type alone: decltype picks the template instance. Returning
    // true lets each case record in one expression that a match was found.
    const auto make = [&](auto traits) {
        create_typed_geom_param<decltype(traits)>(parent, time_sampling_index);
        return true;
    };
    bool made = false;
    // Strings are matched before the extent is looked at, so types 11 and 12 are accepted with any
    // extent.
    if (type == 11)
        made = make(Abc::StringTPTraits());
    else if (type == 12)
        made = make(Abc::WstringTPTraits());
    else {
        switch (value_extent) {
        // Single values are the one extent that covers all numeric types from 0 to 10; the larger
        // extents accept only some of them.
        case 1:
            switch (type) {
            case 0: made = make(Abc::Int8TPTraits()); break;
            case 1: made = make(Abc::Uint8TPTraits()); break;
            case 2: made = make(Abc::Int16TPTraits()); break;
            case 3: made = make(Abc::Uint16TPTraits()); break;
            case 4: made = make(Abc::Int32TPTraits()); break;
            case 5: made = make(Abc::Uint32TPTraits()); break;
            case 6: made = make(Abc::Int64TPTraits()); break;
            case 7: made = make(Abc::Uint64TPTraits()); break;
            case 8: made = make(Abc::Float16TPTraits()); break;
            case 9: made = make(Abc::Float32TPTraits()); break;
            case 10: made = make(Abc::Float64TPTraits()); break;
            default: break;
            }
            break;
        case 2:
            switch (type) {
            case 2: made = make(Abc::V2sTPTraits()); break;
            case 4: made = make(Abc::V2iTPTraits()); break;
            case 9: made = make(Abc::V2fTPTraits()); break;
            case 10: made = make(Abc::V2dTPTraits()); break;
            default: break;
            }
            break;
        // The traits also decide the meaning: with three components, types 1 and 8 become colours,
        // while 2, 4, 9 and 10 become vectors.
        case 3:
            switch (type) {
            case 1: made = make(Abc::C3cTPTraits()); break;
            case 2: made = make(Abc::V3sTPTraits()); break;
            case 4: made = make(Abc::V3iTPTraits()); break;
            case 8: made = make(Abc::C3hTPTraits()); break;
            case 9: made = make(Abc::V3fTPTraits()); break;
            case 10: made = make(Abc::V3dTPTraits()); break;
            default: break;
            }
            break;
        // Four components have three readings: colours for types 1 and 8, two-dimensional boxes
        // (two corners of two values) for 2 and 4, and quaternions for 9 and 10.
        case 4:
            switch (type) {
            case 1: made = make(Abc::C4cTPTraits()); break;
            case 2: made = make(Abc::Box2sTPTraits()); break;
            case 4: made = make(Abc::Box2iTPTraits()); break;
            case 8: made = make(Abc::C4hTPTraits()); break;
            case 9: made = make(Abc::QuatfTPTraits()); break;
            case 10: made = make(Abc::QuatdTPTraits()); break;
            default: break;
            }
            break;
        // Six components are read as a three-dimensional box, its minimum and maximum corner with
        // three values each.
        case 6:
            switch (type) {
            case 2: made = make(Abc::Box3sTPTraits()); break;
            case 4: made = make(Abc::Box3iTPTraits()); break;
            case 9: made = make(Abc::Box3fTPTraits()); break;
            case 10: made = make(Abc::Box3dTPTraits()); break;
            default: break;
            }
            break;
        // Nine and sixteen components are 3 by 3 and 4 by 4 matrices, which exist for types 9 and
        // 10 only.
        case 9:
            if (type == 9) made = make(Abc::M33fTPTraits());
            if (type == 10) made = make(Abc::M33dTPTraits());
            break;
        case 16:
            if (type == 9) made = make(Abc::M44fTPTraits());
            if (type == 10) made = make(Abc::M44dTPTraits());
            break;
        default: break;
        }
    }
    // An unmatched pair, such as type 0 with extent 2, is logged and not thrown. No parameter is
    // created and the property handles keep their previous state.
    if (!made)
        abc_log(1, "export: unsupported extent-type combination ", ResourceProperty::get_type_name(value_type), "[",
                value_extent, "] for a GeomParam.");
}
