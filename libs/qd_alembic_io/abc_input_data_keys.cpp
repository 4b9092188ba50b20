// Data keys of objects, meshes, subdivision meshes, curves and points:
// "ABC" and the digests the archive stores with the samples nearest to the
// time, so that items whose data is the same share one loaded resource.
// Every part follows a ":" and every optional part keeps its place (empty
// when absent), so that parts of different properties never run together.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_alembic_io/private/abc_property_support.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

// Turns stored sample digests into text keys without decoding the samples themselves. The helpers
// append to one key string passed by reference, so the order of the calls is the layout of the
// key. The per-type functions run inside guarded, which falls back to bare "ABC" when there is no
// usable object or a read throws. Two routes lead to them: one handle with a requested type, read
// under the handle's lock, and a list of names looked up in one archive, read at time 0. Types
// without a key function of their own take a bounded walk over their properties on the first route
// only.
Abc::ISampleSelector near(const double& time) { return Abc::ISampleSelector(time, Abc::ISampleSelector::kNearIndex); }

// The stored digest of the property's sample at time; nothing for an
// invalid property or one without samples.
template <class PROPERTY>
void append_digest(CoreString& key, const PROPERTY& property, const double& time)
{
    // The early return appends no text at all, so the caller must already have written the ":"
    // that marks the place.
    if (!property.valid() || property.getNumSamples() == 0) return;
    Abc::ArraySampleKey sample_key;
    property.getKey(sample_key, near(time));
    AbcInternal::append_digest_text(key, sample_key.digest);
}

template <class PROPERTY>
void append_part(CoreString& key, const PROPERTY& property, const double& time)
{
    key += ":";
    append_digest(key, property, time);
}

// A geometry parameter: its values, and its indices when it has them.
template <class PARAM>
void append_param(CoreString& key, const PARAM& param, const double& time)
{
    // An indexed parameter yields two parts, ":V:I", a plain one yields ":V", and a missing one
    // ":". The same values reached through different indices therefore give different keys.
    key += ":";
    if (!param.valid() || param.getNumSamples() == 0) return;
    append_digest(key, param.getValueProperty(), time);
    if (param.isIndexed()) append_part(key, param.getIndexProperty(), time);
}

// A scalar of the schema (a curve's type and basis, the scheme): its
// stored digest.
void append_scalar(CoreString& key, const Abc::ICompoundProperty& schema, const char* name, const double& time)
{
    // The header is looked up before the property is opened, so a missing or non-scalar property
    // costs only an empty part. Opening it blindly could throw, and guarded would then drop the
    // whole key.
    key += ":";
    const Abc::PropertyHeader* header = schema.getPropertyHeader(name);
    if (!header || !header->isScalar()) return;
    append_digest(key, Abc::IScalarProperty(schema, name), time);
}

void append_array(CoreString& key, const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header,
                  const double& time)
{
    // The header comes from parent itself, so the name is known to exist there and to be an array;
    // full_walk checks the kind before calling.
    append_part(key, Abc::IArrayProperty(parent, header.getName()), time);
}

// Thrown out of a key walk that meets more compounds than the archive holds.
struct WalkPastLimit {
    // Path of the compound that crossed the limit, for the log message. The type does not derive
    // from std::exception, so guarded would let it through: whoever calls full_walk has to catch
    // it.
    std::string path;
};

// Goes depth first in stored order and appends the array properties; scalars add nothing. walked
// is shared by the whole recursion through the reference, so it bounds the total number of
// compounds visited and not just the depth.
void full_walk(CoreString& key, const Abc::ICompoundProperty& compound, const double& time, const uint64_t& limit,
               uint64_t& walked, const std::string& path)
{
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header) continue;
        if (header->isCompound()) {
            const std::string inner = path + "/" + header->getName();
            // Counted before the compound is opened, so the recursion stops even when compounds
            // lead back to shared ones. With a limit of 2 the third nested compound throws; the
            // starting compound is not counted.
            if (++walked > limit) throw WalkPastLimit{inner};
            full_walk(key, Abc::ICompoundProperty(compound, header->getName()), time, limit, walked, inner);
        } else if (header->isArray()) {
            append_array(key, compound, *header, time);
        }
    }
}

// Each face set's name and faces.
void append_face_sets(CoreString& key, const Abc::IObject& object, const double& time)
{
    // Face sets are child objects of the mesh, not properties of its schema, hence the loop over
    // children. Sets a and b with digests A and B give ":a:A:b:B", so renaming a set changes the
    // key even when its faces stay the same.
    const size_t count = object.getNumChildren();
    for (size_t i = 0; i < count; ++i) {
        const Abc::ObjectHeader* header = object.getChildHeader(i);
        if (!header || !G::IFaceSet::matches(header->getMetaData())) continue;
        key += ":";
        key += abc_props::from_std(header->getName());
        const G::IFaceSet face_set(object, header->getName());
        // Written before the validity test, so a set that cannot be opened still leaves its name
        // and an empty faces part.
        key += ":";
        if (!face_set.valid()) continue;
        const Abc::ICompoundProperty schema = face_set.getSchema().getPtr();
        const Abc::PropertyHeader* faces = schema.getPropertyHeader(".faces");
        if (faces && faces->isArray()) append_digest(key, Abc::IArrayProperty(schema, ".faces"), time);
    }
}

// A float parameter named name among the schema's own properties, else
// among its arbitrary parameters.
template <class PARAM>
PARAM find_param(const Abc::ICompoundProperty& schema, const Abc::ICompoundProperty& arbitrary, const char* name)
{
    // The type is tested along with the name: a property of the right name but another type is
    // passed over and the arbitrary parameters get their turn. When neither place has a match, the
    // invalid parameter returned becomes an empty part in append_param.
    const Abc::PropertyHeader* header = schema.getPropertyHeader(name);
    if (header && PARAM::matches(*header)) return PARAM(schema, name);
    if (arbitrary.valid()) {
        header = arbitrary.getPropertyHeader(name);
        if (header && PARAM::matches(*header)) return PARAM(arbitrary, name);
    }
    return PARAM();
}

// Runs build on a key that already holds the text of empty, so the parts follow that prefix.
CoreString guarded(const char* empty, const std::function<void(CoreString&)>& build)
{
    CoreString key(empty);
    try {
        build(key);
    } catch (const std::exception&) {
        // Parts appended before the exception are thrown away. A truncated key could equal that of
        // another object which differs only in the data that was not read.
        key = CoreString(empty);
    }
    return key;
}

// The walk bound of archive, read from the disk once while its reader
// lives, as a handle keeps its archive's: an import asks for it at every
// mesh's key. The weak pointer tells the reader from a later one made at
// the same address.
uint64_t kept_walk_limit(const Abc::IArchive& archive)
{
    // Being thread_local, these need no lock, and each thread keeps the limit of one reader only:
    // switching between two archives reads the limit again at each switch. The weak pointer does
    // not keep the archive open.
    thread_local std::weak_ptr<Alembic::AbcCoreAbstract::ArchiveReader> t_reader;
    thread_local const void* t_address = nullptr;
    thread_local uint64_t t_limit = 0;
    const Alembic::AbcCoreAbstract::ArchiveReaderPtr& reader = archive.getPtr();
    if (reader && reader.get() == t_address && !t_reader.expired()) return t_limit;
    // Read before any of the three cached values changes, so an exception here leaves the previous
    // reader's entry whole. A null reader is never cached.
    const uint64_t limit = AbcInternal::get_walk_limit(archive);
    if (reader) {
        t_reader = reader;
        t_address = reader.get();
        t_limit = limit;
    }
    return limit;
}

}  // namespace

CoreString AbcInputArchiveManager::get_object_full_data_hash_key(Abc::IObject* object, const double& time)
{
    return guarded("ABC", [&](CoreString& key) {
        if (!object || !object->valid()) return;
        const Abc::IArchive archive = object->getArchive();
        const uint64_t limit = kept_walk_limit(archive);
        uint64_t walked = 0;
        // This inner try is needed because guarded catches only std::exception. The object's full
        // name starts the path, so for an object "/geo/box" the message can name "/geo/box/.geom".
        try {
            full_walk(key, object->getProperties(), time, limit, walked, object->getFullName());
        } catch (const WalkPastLimit& past) {
            // Compounds shared by several parents: the walk would not end.
            CORE_LOG_ERROR("Alembic archive '" << abc_props::from_std(archive.getName())
                                               << "': the properties of '" << abc_props::from_std(object->getFullName())
                                               << "' hold more than " << static_cast<unsigned long long>(limit)
                                               << " compounds at '" << abc_props::from_std(past.path)
                                               << "' (compounds shared by several parents); no data key.\n");
            // The walk has already appended the parts it met before the limit, so the key is reset
            // and not left partial.
            key = CoreString("ABC");
        }
    });
}

CoreString AbcInputArchiveManager::get_mesh_data_hash_key(G::ISchemaObject<G::IPolyMeshSchema>* mesh,
                                                          const double& time)
{
    return guarded("ABC", [&](CoreString& key) {
        if (!mesh || !mesh->valid()) return;
        const G::IPolyMeshSchema& schema = mesh->getSchema();
        // Shading groups come from the face sets, so meshes of equal geometry but different groups
        // must not get the same key.
        append_face_sets(key, *mesh, time);
        // The order from here on is fixed, and changing it changes the keys. Without face sets,
        // velocities or normals, and with indexed UVs, the result is "ABC:P::I:C:U:J:", where J is
        // the digest of the UV indices.
        append_part(key, schema.getPositionsProperty(), time);
        append_part(key, schema.getVelocitiesProperty(), time);
        append_part(key, schema.getFaceIndicesProperty(), time);
        append_part(key, schema.getFaceCountsProperty(), time);
        append_param(key, schema.getUVsParam(), time);
        append_param(key, schema.getNormalsParam(), time);
    });
}

CoreString AbcInputArchiveManager::get_subd_mesh_data_hash_key(G::ISchemaObject<G::ISubDSchema>* subd,
                                                               const double& time)
{
    return guarded("ABC", [&](CoreString& key) {
        if (!subd || !subd->valid()) return;
        const G::ISubDSchema& schema = subd->getSchema();
        append_face_sets(key, *subd, time);
        append_part(key, schema.getPositionsProperty(), time);
        append_part(key, schema.getVelocitiesProperty(), time);
        append_part(key, schema.getFaceIndicesProperty(), time);
        append_part(key, schema.getFaceCountsProperty(), time);
        append_param(key, schema.getUVsParam(), time);
        append_part(key, schema.getCreaseIndicesProperty(), time);
        // Lengths matter beside the indices: crease indices 0 1 2 3 with length 4 are one chain,
        // with lengths 2 2 they are two separate edges.
        append_part(key, schema.getCreaseLengthsProperty(), time);
        append_part(key, schema.getCreaseSharpnessesProperty(), time);
        append_part(key, schema.getCornerIndicesProperty(), time);
        append_part(key, schema.getCornerSharpnessesProperty(), time);
        append_part(key, schema.getHolesProperty(), time);
        // Read by name through the schema's compound, since append_scalar needs the property
        // header and not the decoded text.
        append_scalar(key, schema.getPtr(), ".scheme", time);
    });
}

CoreString AbcInputArchiveManager::get_curve_data_hash_key(G::ISchemaObject<G::ICurvesSchema>* curves,
                                                           const double& time)
{
    return guarded("ABC", [&](CoreString& key) {
        if (!curves || !curves->valid()) return;
        const G::ICurvesSchema& schema = curves->getSchema();
        const Abc::ICompoundProperty arbitrary = schema.getArbGeomParams();
        G::IFloatGeomParam widths = schema.getWidthsParam();
        // ".radius" is consulted only when the schema has no widths of its own, so it does not
        // affect the key of curves that have both.
        if (!widths.valid()) widths = find_param<G::IFloatGeomParam>(schema.getPtr(), arbitrary, ".radius");
        const G::IC4fGeomParam colours = find_param<G::IC4fGeomParam>(schema.getPtr(), arbitrary, ".color");
        append_part(key, schema.getPositionsProperty(), time);
        append_part(key, schema.getVelocitiesProperty(), time);
        append_part(key, schema.getNumVerticesProperty(), time);
        append_param(key, schema.getUVsParam(), time);
        append_param(key, schema.getNormalsParam(), time);
        append_param(key, widths, time);
        append_param(key, colours, time);
        // Equal points and vertex counts can still describe different curves, linear or cubic for
        // instance. With only positions P, vertex counts N and this scalar B present, the key is
        // "ABC:P::N:::::B:::".
        append_scalar(key, schema.getPtr(), "curveBasisAndType", time);
        append_part(key, schema.getOrdersProperty(), time);
        append_part(key, schema.getKnotsProperty(), time);
        append_part(key, schema.getPositionWeightsProperty(), time);
    });
}

CoreString AbcInputArchiveManager::get_point_data_hash_key(G::ISchemaObject<G::IPointsSchema>* points,
                                                           const double& time)
{
    return guarded("ABC", [&](CoreString& key) {
        // Positions alone enter the key; the other point properties do not influence it.
        if (points && points->valid()) append_part(key, points->getSchema().getPositionsProperty(), time);
    });
}

CoreString AbcInputArchiveManager::get_object_data_hash_key(AbcInputArchiveHandle& handle, const double& time,
                                                            const AbcInputArchiveHandle::ObjectType& type)
{
    return read_single_data_hash_key(handle, time, type);
}

CoreString AbcInputArchiveManager::read_single_data_hash_key(AbcInputArchiveHandle& handle, const double& time,
                                                             const AbcInputArchiveHandle::ObjectType& type)
{
    // The lock is held until the key is complete. Exceptions from the reads below are caught
    // inside the function, so control still reaches the unlock.
    handle.lock();
    CoreString key("ABC");
    // The object as the handle holds it; a type that is not the held one
    // reads it as a plain object.
    const AbcInputArchiveHandle::ObjectType held = handle.get_object_type();
    const std::shared_ptr<void> object = handle.acquire_object();
    try {
        if (object) {
            // The pointer is untyped, so it has to be interpreted by held, the type it was stored
            // as, and not by the requested type. The switch then opens the plain object again
            // under the requested schema.
            Abc::IObject plain = *abc_lookups::as_object(object.get(), held);
            switch (type) {
                case AbcInputArchiveHandle::OBJECT_TYPE_POLYMESH: {
                    G::IPolyMesh mesh(plain);
                    key = get_mesh_data_hash_key(&mesh, time);
                    break;
                }
                case AbcInputArchiveHandle::OBJECT_TYPE_SUBDIV_MESH: {
                    G::ISubD subd(plain);
                    key = get_subd_mesh_data_hash_key(&subd, time);
                    break;
                }
                case AbcInputArchiveHandle::OBJECT_TYPE_CURVES: {
                    G::ICurves curves(plain);
                    key = get_curve_data_hash_key(&curves, time);
                    break;
                }
                case AbcInputArchiveHandle::OBJECT_TYPE_POINTS: {
                    G::IPoints points(plain);
                    key = get_point_data_hash_key(&points, time);
                    break;
                }
                // Types without a case use the property walk, which covers array properties of
                // whatever schema the object has.
                default:
                    key = get_object_full_data_hash_key(&plain, time);
                    break;
            }
        }
    } catch (const std::exception&) {
        // Opening the object under a schema it does not have can throw; the caller then gets the
        // same "ABC" as for an object that is not there.
        key = CoreString("ABC");
    }
    handle.unlock();
    return key;
}

CoreString AbcInput::get_object_data_hash_key(AbcInputArchiveHandle& handle, const double& time,
                                              const AbcInputArchiveHandle::ObjectType& type)
{
    AbcInputArchiveManager* manager = AbcInputArchiveManager::get();
    if (!manager) return CoreString("ABC");
    return manager->get_object_data_hash_key(handle, time, type);
}

void AbcInput::make_object_key(const AbcFileList& files, CoreArray<CoreString>& keys,
                               const CoreArray<CoreString>& names, AppProgressBar* progress)
{
    if (progress) progress->set_value(0.0f);
    AbcInputArchiveManager* manager = AbcInputArchiveManager::get();
    // With no manager the handle stays null, the block below is skipped and keys is left
    // untouched.
    std::unique_ptr<AbcInputArchiveHandle> handle(manager ? manager->get_archive(files, true) : nullptr);
    const std::shared_ptr<const Abc::IArchive> archive =
        handle ? AbcInternal::acquire_archive(*handle) : std::shared_ptr<const Abc::IArchive>();
    if (archive) {
        handle->lock();
        try {
            CoreHashTable<CoreString, Abc::IObject> objects;
            // Lists the archive's objects once, so each name costs a table lookup instead of a
            // search from the top. Progress runs over this pass first and is then restarted for
            // the names.
            AbcInputArchiveManager::build_file_object_list(archive->getTop(), objects, progress);
            if (progress) {
                progress->set_value(0.0f);
                progress->set_step_count(names.get_count());
            }
            // Every name has its entry, whatever the caller's length.
            if (keys.get_count() < names.get_count()) keys.set_count(names.get_count());
            for (unsigned int i = 0; i < names.get_count(); ++i) {
                const Abc::IObject* object = objects.find(names[i]);
                // A name that is not found leaves its entry in keys as it was, and so does an
                // object of a type not tested below; no property walk is done here.
                if (object && object->valid()) {
                    const Abc::MetaData& meta = object->getMetaData();
                    if (G::ICurves::matches(meta)) {
                        G::ICurves curves(*object);
                        keys[i] = AbcInputArchiveManager::get_curve_data_hash_key(&curves, 0.0);
                    } else if (G::IPolyMesh::matches(meta)) {
                        G::IPolyMesh mesh(*object);
                        keys[i] = AbcInputArchiveManager::get_mesh_data_hash_key(&mesh, 0.0);
                    } else if (G::ISubD::matches(meta)) {
                        G::ISubD subd(*object);
                        keys[i] = AbcInputArchiveManager::get_subd_mesh_data_hash_key(&subd, 0.0);
                    } else if (G::IPoints::matches(meta)) {
                        G::IPoints points(*object);
                        keys[i] = AbcInputArchiveManager::get_point_data_hash_key(&points, 0.0);
                    }
                }
                // Steps for skipped names too, so the count ends at the number of names.
                if (progress) progress->step(i + 1);
            }
        } catch (const std::exception&) {
            // The keys made so far stay.
        }
        handle->unlock();
    }
    // Given back only after the unlock above; the unique pointer destroys the handle itself later,
    // when the function returns.
    if (handle && manager) manager->release_archive(handle.get());
    if (progress) progress->set_value(1.0f);
}
