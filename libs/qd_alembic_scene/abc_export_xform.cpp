// Transform samples: one matrix, or the item's transform decomposed into
// Alembic's operations with pivot hints as the import reads them back; the
// matrices of a scatterer's instances.

#include <cmath>

#include "qd_alembic_scene/abc_export.h"
#include "qd_math/ruzuz_transform.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_scene_object_tree.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
using ExportNode = AbcSceneOutput::ExportNode;
using Matrix = RUzuzMatrix4x4<double>;

// An absolute limit per component, used alike for offsets, pivots, angles and shear.
constexpr double s_epsilon = 1e-8;

bool non_zero(const RUzuzVec3<double>& v)
{
    return std::fabs(v[0]) > s_epsilon || std::fabs(v[1]) > s_epsilon || std::fabs(v[2]) > s_epsilon;
}

// The hint leaves the maths unchanged; it tells a reader which part of the transform this
// translation stands for.
void add_translate(G::XformSample& sample, const uint8_t& hint, const RUzuzVec3<double>& v)
{
    G::XformOp op(G::kTranslateOperation, hint);
    op.setVector({v[0], v[1], v[2]});
    sample.addOp(op);
}

// The three single-axis rotations, last letter of the order first.
void add_rotations(G::XformSample& sample, const uint8_t& hint, const RUzuzVec3<double>& angles,
                   const RUzuzRotationOrder& order)
{
    // Alembic applies the first listed operation last. For order XYZ the list is Z, Y, X, so a
    // point is turned about X first. An order not listed here adds no rotation at all.
    const char* axes = nullptr;
    switch (order) {
    case RUZUZ_ROTATION_ORDER_XYZ: axes = "ZYX"; break;
    case RUZUZ_ROTATION_ORDER_XZY: axes = "YZX"; break;
    case RUZUZ_ROTATION_ORDER_YXZ: axes = "ZXY"; break;
    case RUZUZ_ROTATION_ORDER_YZX: axes = "XZY"; break;
    case RUZUZ_ROTATION_ORDER_ZXY: axes = "YXZ"; break;
    case RUZUZ_ROTATION_ORDER_ZYX: axes = "XYZ"; break;
    default: return;
    }
    for (const char* axis = axes; *axis; ++axis) {
        // The letter doubles as the component index: 'X' gives 0, 'Y' 1 and 'Z' 2.
        const unsigned int index = unsigned(*axis - 'X');
        const G::XformOperationType type =
            index == 0 ? G::kRotateXOperation : index == 1 ? G::kRotateYOperation : G::kRotateZOperation;
        G::XformOp op(type, hint);
        op.setAngle(angles[index]);
        sample.addOp(op);
    }
}

// The item's matrix relative to its parent when it inherits the parent's.
Matrix local_matrix(const ModuleSceneItem& item)
{
    const Matrix& global = item.get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
    const ModuleSceneItem* parent = item.get_parent();
    if (!parent || !item.is_inherit_transform()) return global;
    // The global matrix is parent times local, so the parent's inverse goes on the left. With the
    // parent at x = 5 and the item at x = 7, the result is a shift of 2.
    return parent->get_inv_global_matrix(OfAttr::VALUE_PAGE_LIVE) * global;
}

} // namespace

// Transposes on the way, because Alembic matrices act on row vectors and keep the translation in
// the fourth row: m.m[0][3] lands in values[12].
void AbcSceneOutput::add_matrix_op(G::XformSample& sample, const Matrix& m)
{
    G::M44d values{};
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) values[4 * r + c] = m.m[c][r];
    G::XformOp op(G::kMatrixOperation, G::kMatrixHint);
    op.setMatrix(values);
    sample.addOp(op);
}

void AbcSceneOutput::add_transform_ops(G::XformSample& sample, const RUzuzTransform& t)
{
    // Offsets take the pivot-translation hints and the pivots (with their
    // inverses) the pivot-point hints, as the import reads them.
    add_translate(sample, G::kTranslateHint, t.translation + t.translation_offset);
    if (non_zero(t.rotation_pivot_offset))
        add_translate(sample, G::kRotatePivotTranslationHint, t.rotation_pivot_offset);
    // Tested exactly like its inverse further down, so the two are written together or not at all;
    // one alone would shift the object. Since the first listed operation acts last, a point is
    // moved by the negative pivot, rotated, then moved back.
    if (non_zero(t.rotation_pivot)) add_translate(sample, G::kRotatePivotPointHint, t.rotation_pivot);
    if (non_zero(t.rotation)) add_rotations(sample, G::kRotateHint, t.rotation, t.rotation_order);
    if (non_zero(t.rotation_offset))
        add_rotations(sample, G::kRotateOrientationHint, t.rotation_offset, t.rotation_offset_order);
    if (non_zero(t.rotation_pivot)) add_translate(sample, G::kRotatePivotPointHint, -t.rotation_pivot);
    if (non_zero(t.scaling_pivot_offset))
        add_translate(sample, G::kScalePivotTranslationHint, t.scaling_pivot_offset);
    if (non_zero(t.scaling_pivot)) add_translate(sample, G::kScalePivotPointHint, t.scaling_pivot);
    if (non_zero(t.shearing)) {
        // Filled for row vectors: x gains shearing[0] times y plus shearing[1] times z, and y
        // gains shearing[2] times z. A shearing of (0.5, 0, 0) takes the point (0, 2, 0) to (1, 2,
        // 0).
        G::M44d shear = G::identity();
        shear[4 * 1 + 0] = t.shearing[0];
        shear[4 * 2 + 0] = t.shearing[1];
        shear[4 * 2 + 1] = t.shearing[2];
        G::XformOp op(G::kMatrixOperation, G::kMayaShearHint);
        op.setMatrix(shear);
        sample.addOp(op);
    }
    G::XformOp scale(G::kScaleOperation, G::kScaleHint);
    // Scaling and its offset are merged into one factor per axis, 2 and 1.5 giving 3, so a reader
    // cannot separate them again. Unlike the optional parts, this operation is always written.
    scale.setVector({t.scaling[0] * t.scaling_offset[0], t.scaling[1] * t.scaling_offset[1],
                     t.scaling[2] * t.scaling_offset[2]});
    sample.addOp(scale);
    // Listed last, so it acts first. With pivot 2 and scale 3 on an axis, 3 becomes 1, then 3,
    // then 5, while the pivot itself stays at 2.
    if (non_zero(t.scaling_pivot)) add_translate(sample, G::kScalePivotPointHint, -t.scaling_pivot);
}

// Chooses between a single matrix and separate operations. Only the operations use the given time;
// the matrix cases read the live values, so the scene must already be at the sample's time. An
// object without a ModuleSceneItem writes nothing and still returns true.
bool AbcSceneOutput::write_xform_sample_data(const ExportNode& node, Abc::OObject* xform, const double& time,
                                             const AbcExportOptions& options)
{
    // Must come first: instance nodes have no object and would otherwise leave below without a
    // sample. They write to the node's own abc_object, not to the xform argument.
    if (node.is_instance_xform) return write_scatterer_instance_xform_sample_data(node, time);
    const auto* item = node.object ? dynamic_cast<const ModuleSceneItem*>(node.object->get_module()) : nullptr;
    if (!item || !xform) return true;
    G::XformSample sample;
    bool inherits = true;
    // Expanded content keeps its global matrix and still inherits, so the nodes above place it. A
    // base at x = 2 under an instance that shifts by 10 ends at 12, before the scatterer's own
    // transform.
    if (node.origin == ExportNode::ORIGIN_COMBINER || node.origin == ExportNode::ORIGIN_SCATTERER)
        add_matrix_op(sample, item->get_global_matrix(OfAttr::VALUE_PAGE_LIVE));
    else if (item->is_constrained()) {
        add_matrix_op(sample, local_matrix(*item));
        // Goes together with local_matrix, which returns the global matrix when the item does not
        // inherit. Changing just one of them would apply the parent's transform twice or lose it.
        inherits = item->is_inherit_transform();
    } else if (options.hierarchy_mode == 0 && node.is_orphan) {
        // An orphan's parent has no node in the tree, so a matrix relative to that parent would
        // lose the parent's placement.
        add_matrix_op(sample, item->get_global_matrix(OfAttr::VALUE_PAGE_LIVE));
        inherits = item->is_inherit_transform();
    } else {
        const OfAttr* pivot_mode = node.object->attribute_exists("pivot_mode");
        // An object without a pivot_mode attribute takes the separate operations, just like one
        // whose value is 1.
        if (pivot_mode && pivot_mode->get_long(0, OfAttr::VALUE_PAGE_LIVE) != 1)
            add_matrix_op(sample, local_matrix(*item));
        else
            add_transform_ops(sample, item->get_transform_at(time));
        inherits = item->is_inherit_transform();
    }
    sample.setInheritsXforms(inherits);
    static_cast<G::OXform*>(xform)->getSchema().set(sample);
    return true;
}

bool AbcSceneOutput::write_scatterer_instance_xform_sample_data(const ExportNode& node, const double&)
{
    if (!node.abc_object || !node.scatterer) return true;
    G::XformSample sample;
    // The index is the position in the scatterer's instance list, as stored when the tree was
    // expanded.
    add_matrix_op(sample, node.scatterer->get_instance_matrix(node.instance_index));
    sample.setInheritsXforms(true);
    static_cast<G::OXform*>(node.abc_object.get())->getSchema().set(sample);
    return true;
}
