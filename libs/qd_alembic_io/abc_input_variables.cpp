// Object variables: scalar properties (or arrays of one element a sample)
// found by name anywhere in an object's properties and read at a time as
// CoreVariant components; numbers are blended between samples.
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/private/abc_property_support.h"
#include "qd_alembic_io/private/abc_variable_support.h"

namespace {

namespace Abc = Alembic::Abc;
namespace Util = Alembic::Util;
using Variable = AbcInput::AbcVariable;

// The first header of that name and kind, depth-first in member order.
const Abc::PropertyHeader* search(const Abc::ICompoundProperty& compound, const CoreString& name, const bool& arrays,
                                  Abc::ICompoundProperty& parent)
{
    const size_t count = compound.getNumProperties();
    for (size_t i = 0; i < count; ++i) {
        const Abc::PropertyHeader* header = compound.getPropertyHeader(i);
        if (!header) continue;
        if (header->isCompound()) {
            const Abc::ICompoundProperty child(compound, header->getName());
            // A match inside a compound ends the search before later siblings are looked at, so a
            // nested property can win over one of the same name further along this level.
            if (const Abc::PropertyHeader* found = search(child, name, arrays, parent)) return found;
            continue;
        }
        if ((arrays ? header->isArray() : header->isScalar()) && abc_props::is_named(header->getName(), name)) {
            // Set on success alone. The property is opened by name from the compound that holds it
            // directly, and this copy outlives the local child of the recursion.
            parent = compound;
            return header;
        }
    }
    return nullptr;
}

// The variable's components, stored and blended as the stored type.
bool read_numbers(const Util::PlainOldDataType& pod, const size_t& extent, const unsigned char* first,
                  const unsigned char* second, const abc_props::SampleChoice& choice, Variable& variable)
{
    // The extent is the number of components in one element, so a three-component vector gives
    // three values. second is read only when the choice blends, so its contents do not matter
    // otherwise.
    if (!abc_variables::is_numeric(pod) || extent == 0) return false;
    variable.values.set_count(static_cast<unsigned int>(extent));
    for (size_t k = 0; k < extent; ++k)
        variable.values[static_cast<unsigned int>(k)] =
            choice.blended() ? abc_variables::blend_component(pod, first, second, k, choice.weight)
                             : abc_variables::component(pod, first, k);
    return true;
}

bool read_scalar(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const double& time,
                 Variable& variable)
{
    const Abc::IScalarProperty property(parent, header.getName());
    if (!property.valid()) return false;
    const size_t count = property.getNumSamples();
    if (count == 0) return false;
    const Util::PlainOldDataType pod = header.getDataType().getPod();
    if (pod == Util::kStringPOD || pod == Util::kWstringPOD) {
        // Text cannot be blended, so one whole sample is chosen and the result is a single value.
        const Abc::ISampleSelector selector(abc_props::choose_text_sample(property.getTimeSampling(), count, time));
        CoreString text;
        if (pod == Util::kStringPOD) {
            std::string value;
            property.get(&value, selector);
            text = abc_props::from_std(value);
        } else {
            std::wstring value;
            property.get(&value, selector);
            text = abc_variables::to_utf8(value);
        }
        variable.values.set_count(1);
        variable.values[0] = CoreVariant(text);
        return true;
    }
    const size_t bytes = header.getDataType().getNumBytes();
    alignas(8) unsigned char first[2048];
    alignas(8) unsigned char second[2048];
    // This check has to come before the memset and get calls, which write into the fixed buffers.
    // A 4x4 matrix of doubles takes 128 of the 2048 bytes; an element larger than the buffer makes
    // the variable not found.
    if (!abc_variables::is_numeric(pod) || bytes == 0 || bytes > sizeof first) return false;
    const abc_props::SampleChoice choice = abc_props::choose_samples(property.getTimeSampling(), count, time);
    std::memset(first, 0, bytes);
    std::memset(second, 0, bytes);
    property.get(first, Abc::ISampleSelector(choice.i0));
    if (choice.blended()) property.get(second, Abc::ISampleSelector(choice.i1));
    return read_numbers(pod, header.getDataType().getExtent(), first, second, choice, variable);
}

bool read_element(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header, const double& time,
                  Variable& variable)
{
    const Abc::IArrayProperty property(parent, header.getName());
    if (!property.valid() || !property.isScalarLike()) return false;
    const size_t count = property.getNumSamples();
    if (count == 0) return false;
    const Util::PlainOldDataType pod = header.getDataType().getPod();
    if (pod == Util::kStringPOD || pod == Util::kWstringPOD) {
        const Abc::ISampleSelector selector(abc_props::choose_text_sample(property.getTimeSampling(), count, time));
        Abc::ArraySamplePtr sample;
        property.get(sample, selector);
        if (!sample || !sample->getData() || sample->size() == 0) return false;
        const CoreString text = pod == Util::kStringPOD
                                    ? abc_props::from_std(*static_cast<const std::string*>(sample->getData()))
                                    : abc_variables::to_utf8(*static_cast<const std::wstring*>(sample->getData()));
        variable.values.set_count(1);
        variable.values[0] = CoreVariant(text);
        return true;
    }
    if (!abc_variables::is_numeric(pod)) return false;
    const abc_props::SampleChoice choice = abc_props::choose_samples(property.getTimeSampling(), count, time);
    // These pointers own the sample memory that a and b point into, so they must live until
    // read_numbers returns.
    Abc::ArraySamplePtr first, second;
    property.get(first, Abc::ISampleSelector(choice.i0));
    if (!first || !first->getData() || first->size() == 0) return false;
    const unsigned char* a = static_cast<const unsigned char*>(first->getData());
    const unsigned char* b = a;
    if (choice.blended()) {
        property.get(second, Abc::ISampleSelector(choice.i1));
        // An empty second sample fails the whole read; there is no falling back to the first
        // sample alone.
        if (!second || !second->getData() || second->size() == 0) return false;
        b = static_cast<const unsigned char*>(second->getData());
    }
    return read_numbers(pod, header.getDataType().getExtent(), a, b, choice, variable);
}

void read_variables(const Abc::ICompoundProperty& top, CoreBasicArray<Variable>& variables, const double& time)
{
    for (Variable& variable : variables) {
        // Resolved variables keep their values, so the same array can be passed over several
        // objects in turn, each filling in what is still open. The first object that yields a
        // variable settles it.
        if (variable.is_resolved) continue;
        // Cleared before the search so that an exception during this variable's read leaves it not
        // found.
        variable.is_found = false;
        Abc::ICompoundProperty parent;
        bool found = false;
        // A scalar anywhere below top goes before an array of that name, even one nearer the top.
        // Once a scalar is found, failing to read it does not lead on to the arrays.
        if (const Abc::PropertyHeader* header = search(top, variable.name, false, parent)) {
            found = read_scalar(parent, *header, time, variable);
        } else if (const Abc::PropertyHeader* array = search(top, variable.name, true, parent)) {
            found = read_element(parent, *array, time, variable);
        }
        variable.is_found = found;
        if (found) variable.is_resolved = true;
    }
}

// The archive-wide reads: the variable on the first child of the top that
// has it; the handle's object is its child in turn and none at the end.
template <class Out>
unsigned int read_archive_variable(AbcInputArchiveHandle& handle, const CoreString& name, Out* values,
                                   const unsigned int& max_count)
{
    // The early returns here and after acquire_archive leave the handle's object as it was; past
    // them the handle ends up without an object, also after an exception.
    if (!handle.is_archive_valid() || max_count == 0 || !values) return 0;
    unsigned int result = 0;
    try {
        const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
        if (!archive) return 0;
        const Abc::IObject top = archive->getTop();
        const size_t children = top.getNumChildren();
        for (size_t i = 0; i < children && result == 0; ++i) {
            // The earlier child goes first: set_object takes over the new one.
            handle.delete_object();
            handle.set_object(std::make_unique<Abc::IObject>(top.getChild(i)).release(),
                              AbcInputArchiveHandle::OBJECT_TYPE_NONE);
            CoreArray<Variable> variables(1);
            variables[0].name = name;
            // Reads through the handle's current object, which is why each child is set on it
            // first. The time is fixed at 0.0, so an animated variable gives its value there.
            AbcInput::load_scalar_properties(handle, variables, 0.0);
            const Variable& variable = variables[0];
            if (!variable.is_found || variable.values.is_empty()) continue;
            result = variable.values.get_count();
            // The copy is cut at max_count while the return value is the full component count: a
            // 16-component variable with max_count 4 writes 4 values and returns 16. Callers must
            // bound their own loops by max_count.
            const unsigned int copied = result < max_count ? result : max_count;
            for (unsigned int k = 0; k < copied; ++k) values[k] = abc_variables::convert<Out>(variable.values[k]);
        }
    } catch (const std::exception&) {
        // Some values may already have been written by then, so the returned 0 is what tells the
        // caller to ignore them.
        result = 0;
    }
    handle.delete_object();
    handle.set_object(nullptr, AbcInputArchiveHandle::OBJECT_TYPE_NONE);
    return result;
}

// Gives a handle of our own back to the cache.
struct OwnHandle {
    void operator()(AbcInputArchiveHandle* handle) const
    {
        // The archive goes back before the handle is deleted, as the release works on the handle.
        AbcInput::release_archive(handle);
        delete handle;
    }
};

}  // namespace

bool abc_variables::read_scalar_variable(const Abc::ICompoundProperty& parent, const Abc::PropertyHeader& header,
                                         const double& time, AbcInput::AbcVariable& variable)
{
    return read_scalar(parent, header, time, variable);
}

void AbcInput::load_scalar_properties(AbcInputArchiveHandle& handle, CoreBasicArray<AbcVariable>& variables,
                                      const double& time)
{
    // The object and its type, the type read again once the object is held:
    // another reader may have replaced it meanwhile.
    const AbcInputArchiveHandle::ObjectType type = handle.get_object_type();
    // The shared pointer keeps the object alive through the whole read even if the handle is given
    // another one meanwhile.
    const std::shared_ptr<void> object = handle.acquire_object();
    // The type decides how the untyped pointer is cast below, so a type that no longer belongs to
    // the object ends the read. The variables are left untouched then.
    if (!object || handle.get_object_type() != type) return;
    // Locked through a handle of our own onto the same archive: the given
    // one may be shared with other readers (the pivot queries of a
    // transform), and its stack of held locks is theirs.
    AbcInputArchiveManager* manager = AbcInputArchiveManager::get();
    // Stays null when there is no manager, no filename or no handle from the manager, and the
    // given handle is used instead. It must outlive the unlock, since reader may refer to it; its
    // deleter gives the archive back on return.
    std::unique_ptr<AbcInputArchiveHandle, OwnHandle> own(
        manager && handle.get_filenames().get_count() > 0 ? manager->get_archive(handle.get_filenames(), false)
                                                           : nullptr);
    if (own && own->get_archive() != handle.get_archive()) own.reset();  // reopened meanwhile: read as given
    AbcInputArchiveHandle& reader = own ? *own : handle;
    // The catch sits between lock and unlock so that a failing Alembic read still reaches the
    // unlock.
    reader.lock();
    try {
        const Abc::IObject copy = *abc_lookups::as_object(object.get(), type);
        read_variables(copy.getProperties(), variables, time);
    } catch (const std::exception&) {
        // What was read stays; the rest is not found.
    }
    reader.unlock();
}

unsigned int AbcInput::get_object_variable_double(AbcInputArchiveHandle& handle, const CoreString& name,
                                                  double* values, const unsigned int& max_count)
{
    return read_archive_variable(handle, name, values, max_count);
}

unsigned int AbcInput::get_object_variable_long(AbcInputArchiveHandle& handle, const CoreString& name,
                                                long long* values, const unsigned int& max_count)
{
    return read_archive_variable(handle, name, values, max_count);
}
