// The copy of Alembic-made objects from their source files: the source
// object, its face sets and (by the node's flags) its parent transform, with
// every property and sample, under the source's own timing.

#include <memory>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_file_list.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_export_log.h"
#include "qd_base/core_name_server.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
using ExportNode = AbcSceneOutput::ExportNode;

// Compared for an exact match with the "schema" metadata of a source object's children; a child
// with any other schema is not copied along.
constexpr const char* s_face_set_schema = "AbcGeom_FaceSet_v1";
// Compounds of a source file nest at most this deep in a copy.
constexpr unsigned int s_max_compound_depth = 64;

// An invalid handle gives false before its metadata is read, so the result of getParent() can be
// passed in directly.
bool is_xform(const Abc::IObject& object)
{
    return object.valid() && object.getMetaData().get("schema") == G::kXformSchemaTitle;
}

// Converts frame numbers to seconds. At 1/24 s per frame, frame 48 is at 2.0 s; without an
// application a frame counts as one second, so frame 48 is at 48.0 s.
double seconds_per_frame(const AbcExportOptions& options)
{
    return options.application ? options.application->get_factory().get_time().get_spf() : 1.0;
}

// The source archive of the object's files, given back when done.
class SourceArchive {
public:
    explicit SourceArchive(const CoreBasicArray<CoreString>& files)
    {
        m_handle.reset(AbcInput::get_archive(AbcFileList(files)));
        if (m_handle) m_archive = AbcInternal::acquire_archive(*m_handle);
    }
    // The order matters: the reference to the Alembic archive is dropped first, then the handle is
    // given back, and only after this body does m_handle delete the handle itself.
    ~SourceArchive()
    {
        m_archive.reset();
        if (m_handle) AbcInput::release_archive(m_handle.get());
    }
    // One instance stands for one get_archive and one release_archive; a copy would give the same
    // handle back twice.
    SourceArchive(const SourceArchive&) = delete;
    SourceArchive& operator=(const SourceArchive&) = delete;
    // Null when no archive was acquired. The pointer is good only while this SourceArchive lives.
    const Abc::IArchive* get() const { return m_archive.get(); }

private:
    std::unique_ptr<AbcInputArchiveHandle> m_handle;
    std::shared_ptr<const Abc::IArchive> m_archive;
};

// Copies a compound property tree by recursion. Compounds are recreated, and for each scalar or
// array plan() picks the time sampling and the sample range before the values are moved unchanged.
// It keeps a reference to the options, which must outlive it.
class PropertyCopy {
public:
    explicit PropertyCopy(const AbcExportOptions& options) : m_options(options)
    {
        m_single_frame = options.start_frame == options.end_frame;
        m_frame_time = options.start_frame * seconds_per_frame(options);
    }

    // The depth is the number of compounds already entered, 0 for the outermost call. With the
    // limit at 64, a compound met at depth 63 is still copied and one met at depth 64 ends the
    // whole copy with false. Properties written before that stay in the target.
    bool copy(const Abc::ICompoundProperty& source, Abc::OCompoundProperty& target, const unsigned int& depth)
    {
        const size_t count = source.getNumProperties();
        for (size_t i = 0; i < count; ++i) {
            const Abc::PropertyHeader* header = source.getPropertyHeader(i);
            if (!header) continue;
            if (header->isCompound()) {
                if (depth >= s_max_compound_depth) {
                    abc_log(1, "export: the property '", header->getName(), "' nests compounds deeper than ",
                            static_cast<uint32_t>(s_max_compound_depth), " levels; its source data is not copied.");
                    return false;
                }
                Abc::ICompoundProperty child(source, header->getName());
                // The metadata goes along because Alembic's readers recognise a schema's compound
                // by it, not by the name alone.
                Abc::OCompoundProperty out(target, header->getName(), header->getMetaData());
                if (!copy(child, out, depth + 1)) return false;
            } else if (header->isScalar())
                copy_scalar(source, target, *header);
            else if (header->isArray())
                copy_array(source, target, *header);
        }
        return true;
    }

private:
    // The output sampling and the source samples to copy, first to last.
    struct Plan {
        // The defaults describe an empty range: with last below first, the copy loops do not run
        // and the property is created without samples. Sampling 0 is the one every Alembic archive
        // has from the start.
        uint32_t sampling = 0;
        Abc::index_t first = 0;
        Abc::index_t last = -1;
    };

    // A single-frame export takes one sample; otherwise the source's whole range is taken with its
    // own timing, not cut to the exported frames. This may run for every property, since
    // addTimeSampling returns the existing index for a sampling the archive already holds.
    Plan plan(const Abc::OCompoundProperty& target, const Abc::PropertyHeader& header, const size_t& samples)
    {
        Plan out;
        const Abc::TimeSamplingPtr& sampling = header.getTimeSampling();
        Abc::OArchive archive = target.getArchive();
        if (m_single_frame) {
            // The sample held at the exported frame, at that frame's time.
            const double spf = seconds_per_frame(m_options);
            out.sampling = archive.addTimeSampling(Abc::TimeSampling(spf, m_frame_time));
            if (samples > 0) {
                // Picks the last sample at or before the frame's time, held to the valid range.
                // With samples at 0.0, 0.5 and 1.0 s, a frame at 0.7 s gives index 1, and one at
                // 3.0 s gives index 2.
                out.first = sampling ? sampling->getFloorIndex(m_frame_time, Abc::index_t(samples)).first : 0;
                out.last = out.first;
            }
            return out;
        }
        if (sampling) out.sampling = archive.addTimeSampling(*sampling);
        // Ten samples give the range 0 to 9; none gives last = -1, so nothing is written.
        out.last = Abc::index_t(samples) - 1;
        return out;
    }

    void copy_scalar(const Abc::ICompoundProperty& source, Abc::OCompoundProperty& target,
                     const Abc::PropertyHeader& header)
    {
        const Abc::DataType type = header.getDataType();
        const Alembic::Util::PlainOldDataType pod = type.getPod();
        // A property of unknown type or zero extent is left out of the target without failing the
        // copy.
        if (pod >= Alembic::Util::kNumPlainOldDataTypes || type.getExtent() == 0) return;
        Abc::IScalarProperty in(source, header.getName());
        const Plan p = plan(target, header, in.getNumSamples());
        Abc::OScalarProperty out(target, header.getName(), type, p.sampling, header.getMetaData());
        if (pod == Alembic::Util::kStringPOD) {
            // Strings need constructed elements, one per extent, because get() assigns to them;
            // the raw buffer used for numbers below would not do.
            std::vector<std::string> values(type.getExtent());
            for (Abc::index_t s = p.first; s <= p.last; ++s) {
                in.get(values.data(), Abc::ISampleSelector(s));
                out.set(values.data());
            }
        } else if (pod == Alembic::Util::kWstringPOD) {
            std::vector<std::wstring> values(type.getExtent());
            for (Abc::index_t s = p.first; s <= p.last; ++s) {
                in.get(values.data(), Abc::ISampleSelector(s));
                out.set(values.data());
            }
        } else {
            // The POD's size times the extent: at most 255 values of 8 bytes.
            std::vector<uint64_t> buffer((type.getNumBytes() + 7) / 8, 0);
            // The 64-bit words keep the buffer aligned for any numeric type, and the size is
            // rounded up: three 32-bit floats are 12 bytes, so (12 + 7) / 8 = 2 words.
            for (Abc::index_t s = p.first; s <= p.last; ++s) {
                in.get(buffer.data(), Abc::ISampleSelector(s));
                out.set(buffer.data());
            }
        }
    }

    // Needs no branch per type as copy_scalar does: the array sample Alembic returns carries its
    // own type and storage, strings included.
    void copy_array(const Abc::ICompoundProperty& source, Abc::OCompoundProperty& target,
                    const Abc::PropertyHeader& header)
    {
        const Abc::DataType type = header.getDataType();
        if (type.getPod() >= Alembic::Util::kNumPlainOldDataTypes || type.getExtent() == 0) return;
        Abc::IArrayProperty in(source, header.getName());
        const Plan p = plan(target, header, in.getNumSamples());
        Abc::OArrayProperty out(target, header.getName(), type, p.sampling, header.getMetaData());
        for (Abc::index_t s = p.first; s <= p.last; ++s) {
            Abc::ArraySamplePtr sample;
            in.get(sample, Abc::ISampleSelector(s));
            // A missing sample is written as an empty one. Skipping it would move every later
            // sample one step earlier in time.
            if (sample)
                out.set(*sample);
            else
                out.set(Abc::ArraySample(nullptr, type, Abc::Dimensions(0)));
        }
    }

    const AbcExportOptions& m_options;
    bool m_single_frame = false;
    double m_frame_time = 0.0;
};

} // namespace

bool AbcSceneOutput::copy_properties(const Abc::ICompoundProperty& source, Abc::OCompoundProperty& target,
                                     const AbcExportOptions& options)
{
    PropertyCopy copy(options);
    return copy.copy(source, target, 0);
}

// True also covers a node with nothing to copy and a source object that was not found, so it does
// not promise that node.abc_object is set.
bool AbcSceneOutput::copy_data_from_source(ExportNode& node, Abc::OObject& parent, const AbcExportOptions& options,
                                           CoreNameServer& names)
{
    if (!node.from_source || !node.object) return true;
    if (copy_source_object(node, parent, options, names)) return true;
    // Not transferred: what was written stays in the archive, the node
    // keeps no object.
    node.abc_object.reset();
    // Reset after abc_object, which may be a child of this transform.
    node.abc_xform.reset();
    return false;
}

bool AbcSceneOutput::copy_source_object(ExportNode& node, Abc::OObject& parent, const AbcExportOptions& options,
                                        CoreNameServer& names)
{

    CoreVector<CoreString> files;
    if (const OfAttr* attr = node.object->get_attribute("filename")) attr->get_values(files);
    // Declared before the source object and kept to the end of the function, since all reads below
    // go through this archive.
    const SourceArchive archive(files);
    if (!archive.get() || !archive.get()->valid()) {
        abc_log(1, "export: failed to open file(s) '", AbcFileList(files).to_string(), "' to copy source data.");
        return false;
    }

    CoreString object_name;
    if (const OfAttr* attr = node.object->get_attribute("object_name"))
        object_name = attr->get_string(0, OfAttr::VALUE_PAGE_LIVE);
    Abc::IObject source;
    if (object_name.is_empty()) return true;
    if (!AbcInternal::get_object_by_full_name(archive.get()->getTop(), object_name, source) || !source.valid())
        return true;

    Abc::OObject* copy_parent = &parent;
    // A source that is itself a transform skips this block and is copied directly under parent.
    // For a shape, the transform above it is handled first.
    if (!is_xform(source)) {
        const Abc::IObject source_parent = source.getParent();
        if (is_xform(source_parent)) {
            ObjectPtr xform;
            if (node.source_xform) {
                CoreString name(source_parent.getName().c_str());
                names.make_unique(name);
                xform = make_object<Abc::OObject>(parent, std::string(name.get_data(), name.get_length()),
                                                  source_parent.getMetaData());
            } else {
                CoreString name = node.name;
                name += "Xfo";
                // Created without samples on the node's frame sampling; nothing from the source
                // transform is copied into it here.
                xform = make_object<G::OXform>(parent, std::string(name.get_data(), name.get_length()),
                                               node.time_sampling_index);
            }
            if (!xform->valid()) return false;
            if (node.source_xform) {
                Abc::OCompoundProperty target = xform->getProperties();
                if (!copy_properties(source_parent.getProperties(), target, options)) return false;
            }
            // Only the transform is wanted: it becomes the node's main object and the shape below
            // it is not copied.
            if (node.export_as_xform) {
                node.abc_object = std::move(xform);
                return true;
            }
            node.abc_xform = std::move(xform);
            // The node owns the transform from here on, so the pointer stays good while the shape
            // is created under it.
            copy_parent = node.abc_xform.get();
        } else if (node.export_as_xform) {
            // The shape has no transform above it, so a new one with the node's name takes its
            // place.
            node.abc_object = make_object<G::OXform>(parent, std::string(node.name.get_data(), node.name.get_length()),
                                                     node.time_sampling_index, source.getMetaData());
            return node.abc_object->valid();
        }
    }

    // A plain object is enough for any schema: the source's metadata names the schema and the
    // copied properties supply its content.
    node.abc_object = make_object<Abc::OObject>(*copy_parent, source.getName(), source.getMetaData());
    if (!node.abc_object->valid()) return false;
    Abc::OCompoundProperty target = node.abc_object->getProperties();
    if (!copy_properties(source.getProperties(), target, options)) return false;

    // Face sets come along; other children are objects of their own.
    const size_t count = source.getNumChildren();
    // Looks at direct children only. Each face set's handle closes at the end of its pass, and a
    // failed one fails the whole object, which makes copy_data_from_source drop the node's
    // objects.
    for (size_t i = 0; i < count; ++i) {
        const Abc::ObjectHeader* header = source.getChildHeader(i);
        if (!header || header->getMetaData().get("schema") != s_face_set_schema) continue;
        const Abc::IObject child(source, header->getName());
        Abc::OObject face_set(*node.abc_object, header->getName(), header->getMetaData());
        Abc::OCompoundProperty face_set_target = face_set.getProperties();
        if (!copy_properties(child.getProperties(), face_set_target, options)) return false;
    }
    return true;
}
