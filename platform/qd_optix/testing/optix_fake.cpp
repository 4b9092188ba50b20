/*
 * Stands in for the OptiX and CUDA calls with a table of static functions that act on the one live
 * fake. Each logged call goes through with_fake, which locks the fake, and then log_and_check,
 * which records the call and applies an injected failure before arguments are checked or state
 * changes. Handles are the addresses of Object records that make() creates and find() looks up;
 * destroying one only marks it, so labels and material bindings can still be read afterwards. The
 * public methods set up devices and failures beforehand and read the log and object states later,
 * under the same per-fake mutex.
 */
#include "qd_optix/testing/optix_fake.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// The values index s_kind_names and key m_next_id, so a new kind goes before KIND_COUNT with its
// name at the same position in the array.
enum Kind { KIND_CONTEXT, KIND_BUFFER, KIND_PROGRAM, KIND_MATERIAL, KIND_VARIABLE, KIND_COUNT };
const char* const s_kind_names[KIND_COUNT] = {"context", "buffer", "program", "material", "variable"};

// Numbers the fakes so that a thread can tell whether its remembered device belongs to the current
// one. The first fake gets 1.
std::atomic<uint64_t> s_generations{0};

// The current device of this thread, for the fake of that generation.
struct ThreadDevice {
    // 0 matches no fake, because the constructor hands out numbers from 1; a thread that has not
    // used CUDA yet therefore starts from the initial device.
    uint64_t generation = 0;
    int device = 0;
};
// This outlives any single fake, since a thread may run through several of them. The generation is
// what makes a device set under an earlier fake count as unset, without having to reach into other
// threads.
thread_local ThreadDevice t_device;

std::string hex(const unsigned int& value)
{
    // The longest text for a 32-bit value is "0x", eight digits and the terminator, 11 characters.
    // 515 gives "0x203".
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

// "entry@source" from the program file's name.
std::string program_label(const std::string& path, const std::string& entry)
{
    std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::string prefix = "cuda_compile_ptx_1_generated_";
    if (file.compare(0, prefix.size(), prefix) == 0) file = file.substr(prefix.size());
    // The size test keeps the compare position from wrapping below zero for short names, and
    // leaves a file called just ".ptx" with its name.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".ptx") == 0) file.resize(file.size() - 4);
    return entry + "@" + file;
}

// 0 when the file lists the entry, else the failure.
RTresult find_entry(const std::string& path, const std::string& entry)
{
    struct stat info;
    // A directory also counts as not found, so it is ruled out before the stream is opened.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return RT_RESULT_FILE_NOT_FOUND;
    // 1 << 20 is 1048576 bytes; a file of exactly that size is still read. The limit bounds the
    // time spent here, as the scan runs while both mutexes are held.
    if (info.st_size > (1 << 20)) return RT_RESULT_FAILED;
    std::ifstream file(path);
    if (!file) return RT_RESULT_FILE_NOT_FOUND;
    std::string line;
    const std::string wanted = ".entry " + entry;
    while (std::getline(file, line)) {
        // Drops the carriage return that getline leaves on files with CRLF line ends, which would
        // otherwise defeat the exact comparison below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The whole line has to match, so ".entry occlusion_far" or an indented line does not
        // satisfy "occlusion". Comment lines need no special case, since they can never equal the
        // wanted text.
        if (line == wanted) return RT_RESULT_SUCCESS;
    }
    return RT_RESULT_NO_SUCH_PROGRAM;
}

} // namespace

// Record behind every handle. It is owned by m_objects for the life of the fake, and the context
// and variables pointers only borrow from there. The record stays allocated after destruction, so
// its address cannot be reused by a later object and a stale handle stays recognizable.
struct OptixFake::Object {
    int kind;
    Object* context;  // null for a context
    std::string label;
    bool destroyed = false;
    // Materials.
    MaterialState material;
    // Variables of a context.
    std::map<std::string, Object*> variables;
};

OptixFake* OptixFake::s_active = nullptr;
// Guards s_active and is held for the whole of each backend call. Where both mutexes are needed
// this one is taken first, then the fake's m_mutex; the opposite order could deadlock.
std::mutex OptixFake::s_active_mutex;

// The backend's entries: each finds the live fake, logs the call and acts.
struct OptixFakeCalls {
    using Object = OptixFake::Object;
    using Device = OptixFake::Device;
    // Runs fn with the fake locked; without a fake the layer has no device.
    template <class Fn>
    static RTresult with_fake(Fn fn)
    {
        // Holding this until fn returns keeps the destructor from finishing while a call still
        // uses the fake. fn must use the unlocked helpers (find, make, label_of) and not public
        // methods such as get_label, which would lock m_mutex a second time.
        std::lock_guard<std::mutex> active(OptixFake::s_active_mutex);
        OptixFake* fake = OptixFake::s_active;
        if (!fake) return RT_RESULT_NO_DEVICE;
        std::lock_guard<std::mutex> lock(fake->m_mutex);
        return fn(*fake);
    }

    static RTresult device_count(unsigned int* count)
    {
        // The lambdas convert their results to RTresult explicitly because a deduced return type
        // has to be the same in every return statement, including the plain "return code".
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check("rtDeviceGetDeviceCount", "", code)) return code;
            if (f.m_count_fails) return RTresult(RT_RESULT_NO_DEVICE);
            if (!count) return RTresult(RT_RESULT_INVALID_VALUE);
            *count = static_cast<unsigned int>(f.m_devices.size());
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    static RTresult device_attribute(int ordinal, int attribute, size_t size, void* out)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check("rtDeviceGetAttribute",
                                std::to_string(ordinal) + ", " + std::to_string(attribute) + ", " + std::to_string(size),
                                code))
                return code;
            if (ordinal < 0 || size_t(ordinal) >= f.m_devices.size() || !out) return RTresult(RT_RESULT_INVALID_VALUE);
            const Device& device = f.m_devices[size_t(ordinal)];
            if (attribute == RT_DEVICE_ATTRIBUTE_NAME) {
                // The layer fills the buffer and does not terminate a name that fills it.
                if (size == 0) return RTresult(RT_RESULT_INVALID_VALUE);
                // With the name "Card A" and size 256, six bytes are copied and a terminator
                // follows at index 6. With size 6 or less the buffer is filled completely and gets
                // no terminator, so callers have to add their own.
                const size_t n = device.name.size() < size ? device.name.size() : size;
                std::memcpy(out, device.name.data(), n);
                if (n < size) static_cast<char*>(out)[n] = '\0';
                return RTresult(RT_RESULT_SUCCESS);
            }
            if (attribute == RT_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY) {
                // The size has to be exactly that of two ints, major first and minor second; a
                // larger buffer is refused as well.
                if (size != 2 * sizeof(int)) return RTresult(RT_RESULT_INVALID_VALUE);
                const int values[2] = {device.major, device.minor};
                std::memcpy(out, values, sizeof(values));
                return RTresult(RT_RESULT_SUCCESS);
            }
            return RTresult(RT_RESULT_INVALID_VALUE);
        });
    }

    static RTresult global_attribute(unsigned int attribute, size_t size, const void* value)
    {
        return with_fake([&](OptixFake& f) {
            std::string arguments = hex(attribute) + ", " + std::to_string(size);
            // The value is logged only if it has the size of an int. For other sizes or a null
            // pointer the log shows the attribute and size alone. Nothing is stored; the answer
            // depends only on which attribute is set.
            if (size == sizeof(int) && value) {
                int v;
                std::memcpy(&v, value, sizeof(v));
                arguments += ", " + std::to_string(v);
            }
            RTresult code;
            if (f.log_and_check("rtGlobalSetAttribute", arguments, code)) return code;
            return RTresult(attribute == RT_GLOBAL_ATTRIBUTE_EXECUTION_MODE ? RT_RESULT_SUCCESS
                                                                            : RT_RESULT_INVALID_VALUE);
        });
    }

    static RTresult context_create(RTcontext* out)
    {
        return with_fake([&](OptixFake& f) {
            // Cleared before the failure check so that an injected failure also leaves the caller
            // with a null handle. The other creating calls do the same.
            if (out) *out = nullptr;
            RTresult code;
            if (f.log_and_check("rtContextCreate", "", code)) return code;
            if (!out) return RTresult(RT_RESULT_INVALID_VALUE);
            if (f.m_devices.empty()) return RTresult(RT_RESULT_NO_DEVICE);
            *out = reinterpret_cast<RTcontext>(f.make(KIND_CONTEXT, nullptr, ""));
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    static RTresult context_destroy(RTcontext context)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check("rtContextDestroy", f.label_of(context), code)) return code;
            Object* c = f.find(context, KIND_CONTEXT);
            if (!c) return RTresult(RT_RESULT_INVALID_VALUE);
            // Everything made on the context ends with it.
            for (const std::unique_ptr<Object>& object : f.m_objects) {
                // Only records whose context is c are touched, so a second context and its objects
                // live on. Contexts have a null context pointer and never match here, which is why
                // c itself is marked after the loop.
                if (object->context == c) {
                    object->destroyed = true;
                    object->material.destroyed = true;
                }
            }
            c->destroyed = true;
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    // Takes no lock and does not look at the fake, so it also answers when none is alive. The
    // texts are string literals, so the pointer stays valid and nobody has to free it.
    static void error_string(RTcontext, RTresult code, const char** text)
    {
        if (!text) return;
        switch (code) {
        case RT_RESULT_SUCCESS: *text = "Success"; break;
        case RT_RESULT_NO_DEVICE: *text = "Fake: no device"; break;
        case RT_RESULT_INVALID_VALUE: *text = "Fake: invalid value"; break;
        case RT_RESULT_FILE_NOT_FOUND: *text = "Fake: file not found"; break;
        case RT_RESULT_NO_SUCH_PROGRAM: *text = "Fake: no such program"; break;
        case RT_RESULT_FAILED: *text = "Fake: injected failure"; break;
        default: *text = "Fake: unknown error"; break;
        }
    }

    static RTresult set_devices(RTcontext context, unsigned int count, const int* devices)
    {
        return with_fake([&](OptixFake& f) {
            std::string list;
            // A null array is logged as an empty list. For devices 0 and 2 on the first context
            // the logged arguments are "context1, 2, [0, 2]".
            for (unsigned int i = 0; devices && i < count; ++i) list += (i ? ", " : "") + std::to_string(devices[i]);
            RTresult code;
            if (f.log_and_check("rtContextSetDevices", f.label_of(context) + ", " + std::to_string(count) + ", [" + list + "]",
                                code))
                return code;
            if (!f.find(context, KIND_CONTEXT) || count == 0 || !devices) return RTresult(RT_RESULT_INVALID_VALUE);
            // Each index has to name a device of the current list, so with two devices 0 and 1
            // pass and 2 is refused. The selection is checked and logged but not remembered.
            for (unsigned int i = 0; i < count; ++i)
                if (devices[i] < 0 || size_t(devices[i]) >= f.m_devices.size()) return RTresult(RT_RESULT_INVALID_VALUE);
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    // Shared by the two count setters, which differ only in the logged name. Any count is accepted
    // and none is kept, so later program bindings are not compared with it.
    static RTresult context_count(const char* name, RTcontext context, unsigned int count)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check(name, f.label_of(context) + ", " + std::to_string(count), code)) return code;
            return RTresult(f.find(context, KIND_CONTEXT) ? RT_RESULT_SUCCESS : RT_RESULT_INVALID_VALUE);
        });
    }
    static RTresult ray_type_count(RTcontext context, unsigned int count)
    {
        return context_count("rtContextSetRayTypeCount", context, count);
    }
    static RTresult entry_point_count(RTcontext context, unsigned int count)
    {
        return context_count("rtContextSetEntryPointCount", context, count);
    }

    static RTresult usage_callback(RTcontext context, RTusagereportcallback callback, int verbosity, void* data)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check("rtContextSetUsageReportCallback",
                                f.label_of(context) + ", " + (callback ? "callback" : "null") + ", " +
                                    std::to_string(verbosity) + ", " + (data ? "data" : "null"),
                                code))
                return code;
            if (!f.find(context, KIND_CONTEXT)) return RTresult(RT_RESULT_INVALID_VALUE);
            // One callback is kept per fake, not per context, so the last successful install on
            // any context wins. Installing null makes report_usage do nothing.
            f.m_usage_callback = callback;
            f.m_usage_data = data;
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    static RTresult context_program(const char* name, RTcontext context, unsigned int index, RTprogram program)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check(name, f.label_of(context) + ", " + std::to_string(index) + ", " + f.label_of(program),
                                code))
                return code;
            Object* c = f.find(context, KIND_CONTEXT);
            Object* p = f.find(program, KIND_PROGRAM);
            // A program can be bound only on the context that made it. A null, destroyed or
            // foreign handle makes find return null and ends in the same invalid value.
            return RTresult(c && p && p->context == c ? RT_RESULT_SUCCESS : RT_RESULT_INVALID_VALUE);
        });
    }
    static RTresult ray_generation(RTcontext context, unsigned int entry, RTprogram program)
    {
        return context_program("rtContextSetRayGenerationProgram", context, entry, program);
    }
    static RTresult miss(RTcontext context, unsigned int ray_type, RTprogram program)
    {
        return context_program("rtContextSetMissProgram", context, ray_type, program);
    }

    // Serves both query and declare, which share the log format and the argument checks and differ
    // only in how they treat a name that is already there or not.
    static RTresult variable(const char* call, bool declare, RTcontext context, const char* name, RTvariable* out)
    {
        return with_fake([&](OptixFake& f) {
            if (out) *out = nullptr;
            RTresult code;
            if (f.log_and_check(call, f.label_of(context) + ", " + (name ? name : "null"), code)) return code;
            Object* c = f.find(context, KIND_CONTEXT);
            if (!c || !name || !out) return RTresult(RT_RESULT_INVALID_VALUE);
            auto it = c->variables.find(name);
            if (!declare) {
                // An unknown name is not an error for a query: the call succeeds and the handle
                // stays null from the top of the function. Callers must test the handle, not just
                // the result.
                if (it != c->variables.end()) *out = reinterpret_cast<RTvariable>(it->second);
                return RTresult(RT_RESULT_SUCCESS);
            }
            // Declaring the same name twice on one context is refused, and the first variable
            // stays in the map. The same name on another context is independent.
            if (it != c->variables.end()) return RTresult(RT_RESULT_INVALID_VALUE);
            Object* v = f.make(KIND_VARIABLE, c, "");
            c->variables[name] = v;
            *out = reinterpret_cast<RTvariable>(v);
            return RTresult(RT_RESULT_SUCCESS);
        });
    }
    static RTresult query_variable(RTcontext context, const char* name, RTvariable* out)
    {
        return variable("rtContextQueryVariable", false, context, name, out);
    }
    static RTresult declare_variable(RTcontext context, const char* name, RTvariable* out)
    {
        return variable("rtContextDeclareVariable", true, context, name, out);
    }

    static RTresult buffer_create(RTcontext context, unsigned int type, RTbuffer* out)
    {
        return with_fake([&](OptixFake& f) {
            if (out) *out = nullptr;
            RTresult code;
            if (f.log_and_check("rtBufferCreate", f.label_of(context) + ", " + std::to_string(type), code)) return code;
            Object* c = f.find(context, KIND_CONTEXT);
            if (!c || !out) return RTresult(RT_RESULT_INVALID_VALUE);
            *out = reinterpret_cast<RTbuffer>(f.make(KIND_BUFFER, c, ""));
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    // Common path for buffers, programs and materials. Destroying the same handle twice fails the
    // second time, since find no longer returns it, yet the log still shows its label because
    // label_of ignores the destroyed mark.
    static RTresult destroy(const char* name, const void* handle, int kind)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check(name, f.label_of(handle), code)) return code;
            Object* o = f.find(handle, kind);
            if (!o) return RTresult(RT_RESULT_INVALID_VALUE);
            o->destroyed = true;
            o->material.destroyed = true;
            return RTresult(RT_RESULT_SUCCESS);
        });
    }
    static RTresult buffer_destroy(RTbuffer buffer) { return destroy("rtBufferDestroy", buffer, KIND_BUFFER); }
    static RTresult program_destroy(RTprogram program) { return destroy("rtProgramDestroy", program, KIND_PROGRAM); }
    static RTresult material_destroy(RTmaterial material)
    {
        return destroy("rtMaterialDestroy", material, KIND_MATERIAL);
    }

    // The value arrives already formatted, so each setter chooses hex or decimal itself. It goes
    // only into the log; tests check formats and sizes there.
    static RTresult buffer_value(const char* name, RTbuffer buffer, const std::string& value)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check(name, f.label_of(buffer) + ", " + value, code)) return code;
            return RTresult(f.find(buffer, KIND_BUFFER) ? RT_RESULT_SUCCESS : RT_RESULT_INVALID_VALUE);
        });
    }
    static RTresult buffer_format(RTbuffer buffer, unsigned int format)
    {
        return buffer_value("rtBufferSetFormat", buffer, hex(format));
    }
    static RTresult buffer_size(RTbuffer buffer, size_t width)
    {
        return buffer_value("rtBufferSetSize1D", buffer, std::to_string(width));
    }
    static RTresult buffer_element_size(RTbuffer buffer, size_t size)
    {
        return buffer_value("rtBufferSetElementSize", buffer, std::to_string(size));
    }

    static RTresult variable_set_object(RTvariable variable, RTobject object)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check("rtVariableSetObject", f.label_of(variable) + ", " + f.label_of(object), code)) return code;
            Object* v = f.find(variable, KIND_VARIABLE);
            // -1 accepts any kind of object. A context passed here is still refused, because its
            // own context pointer is null and cannot equal that of the variable.
            Object* o = f.find(object, -1);
            return RTresult(v && o && o->context == v->context ? RT_RESULT_SUCCESS : RT_RESULT_INVALID_VALUE);
        });
    }

    static RTresult program_create(RTcontext context, const char* path, const char* name, RTprogram* out)
    {
        return with_fake([&](OptixFake& f) {
            if (out) *out = nullptr;
            RTresult code;
            if (f.log_and_check("rtProgramCreateFromPTXFile",
                                f.label_of(context) + ", " + (path ? path : "null") + ", " + (name ? name : "null"), code))
                return code;
            Object* c = f.find(context, KIND_CONTEXT);
            if (!c || !path || !name || !out) return RTresult(RT_RESULT_INVALID_VALUE);
            // The null checks above have to come first, as path and name are turned into
            // std::string here. The failure from the file check goes back unchanged and no object
            // is made.
            const RTresult found = find_entry(path, name);
            if (found != RT_RESULT_SUCCESS) return found;
            *out = reinterpret_cast<RTprogram>(f.make(KIND_PROGRAM, c, program_label(path, name)));
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    static RTresult material_create(RTcontext context, RTmaterial* out)
    {
        return with_fake([&](OptixFake& f) {
            if (out) *out = nullptr;
            RTresult code;
            if (f.log_and_check("rtMaterialCreate", f.label_of(context), code)) return code;
            Object* c = f.find(context, KIND_CONTEXT);
            if (!c || !out) return RTresult(RT_RESULT_INVALID_VALUE);
            *out = reinterpret_cast<RTmaterial>(f.make(KIND_MATERIAL, c, ""));
            return RTresult(RT_RESULT_SUCCESS);
        });
    }

    static RTresult material_program(const char* name, bool closest, RTmaterial material, unsigned int ray_type,
                                     RTprogram program)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check(name, f.label_of(material) + ", " + std::to_string(ray_type) + ", " + f.label_of(program),
                                code))
                return code;
            Object* m = f.find(material, KIND_MATERIAL);
            Object* p = f.find(program, KIND_PROGRAM);
            // Both handles must be live and belong to the same context. Binding again for a ray
            // type replaces the earlier label.
            if (!m || !p || p->context != m->context) return RTresult(RT_RESULT_INVALID_VALUE);
            (closest ? m->material.closest_hit : m->material.any_hit)[ray_type] = p->label;
            return RTresult(RT_RESULT_SUCCESS);
        });
    }
    static RTresult closest_hit(RTmaterial material, unsigned int ray_type, RTprogram program)
    {
        return material_program("rtMaterialSetClosestHitProgram", true, material, ray_type, program);
    }
    static RTresult any_hit(RTmaterial material, unsigned int ray_type, RTprogram program)
    {
        return material_program("rtMaterialSetAnyHitProgram", false, material, ray_type, program);
    }

    // The CUDA calls answer CUDA_RESULT_* codes through the same path.
    static cudaError_t cuda_get(int* device)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            // The injected code belongs to the other API and is dropped; a CUDA caller sees
            // CUDA_RESULT_NO_DEVICE instead.
            if (f.log_and_check("cudaGetDevice", "", code)) return RTresult(CUDA_RESULT_NO_DEVICE);
            if (!device) return RTresult(CUDA_RESULT_INVALID_DEVICE);
            if (f.m_devices.empty()) return RTresult(CUDA_RESULT_NO_DEVICE);
            // The initial device is fixed for a thread at its first successful query under this
            // fake. A later set_initial_cuda_device affects only threads that have neither asked
            // nor set a device yet.
            if (t_device.generation != f.m_generation) t_device = ThreadDevice{f.m_generation, f.m_initial_cuda_device};
            *device = t_device.device;
            return RTresult(CUDA_RESULT_SUCCESS);
        });
    }
    static cudaError_t cuda_set(int device)
    {
        return with_fake([&](OptixFake& f) {
            RTresult code;
            if (f.log_and_check("cudaSetDevice", std::to_string(device), code)) return RTresult(CUDA_RESULT_NO_DEVICE);
            if (device < 0 || size_t(device) >= f.m_devices.size()) return RTresult(CUDA_RESULT_INVALID_DEVICE);
            // Reached only for a valid index, so a refused or failing call leaves the thread's
            // current device as it was.
            t_device = ThreadDevice{f.m_generation, device};
            return RTresult(CUDA_RESULT_SUCCESS);
        });
    }
    static cudaError_t cuda_peer(int* can_access, int device, int peer)
    {
        return with_fake([&](OptixFake& f) {
            if (can_access) *can_access = 0;
            RTresult code;
            if (f.log_and_check("cudaDeviceCanAccessPeer", std::to_string(device) + ", " + std::to_string(peer), code))
                return RTresult(CUDA_RESULT_NO_DEVICE);
            if (!can_access || device < 0 || peer < 0 || size_t(device) >= f.m_devices.size() ||
                size_t(peer) >= f.m_devices.size())
                return RTresult(CUDA_RESULT_INVALID_DEVICE);
            // Access is directional: allowing {0, 1} says nothing about {1, 0}. A pair never set
            // answers 0, and find is used so that asking does not add an entry.
            const auto it = f.m_peer.find({device, peer});
            *can_access = it != f.m_peer.end() && it->second ? 1 : 0;
            return RTresult(CUDA_RESULT_SUCCESS);
        });
    }
};

// Positional, so the order has to follow the members of OptixBackend. Neighbours with the same
// signature, such as ray_type_count and entry_point_count, would still compile if swapped.
const OptixBackend OptixFake::s_backend = {
    OptixFakeCalls::device_count,
    OptixFakeCalls::device_attribute,
    OptixFakeCalls::global_attribute,
    OptixFakeCalls::context_create,
    OptixFakeCalls::context_destroy,
    OptixFakeCalls::error_string,
    OptixFakeCalls::set_devices,
    OptixFakeCalls::ray_type_count,
    OptixFakeCalls::entry_point_count,
    OptixFakeCalls::usage_callback,
    OptixFakeCalls::ray_generation,
    OptixFakeCalls::miss,
    OptixFakeCalls::query_variable,
    OptixFakeCalls::declare_variable,
    OptixFakeCalls::buffer_create,
    OptixFakeCalls::buffer_destroy,
    OptixFakeCalls::buffer_format,
    OptixFakeCalls::buffer_size,
    OptixFakeCalls::buffer_element_size,
    OptixFakeCalls::variable_set_object,
    OptixFakeCalls::program_create,
    OptixFakeCalls::program_destroy,
    OptixFakeCalls::material_create,
    OptixFakeCalls::material_destroy,
    OptixFakeCalls::closest_hit,
    OptixFakeCalls::any_hit,
    OptixFakeCalls::cuda_get,
    OptixFakeCalls::cuda_set,
    OptixFakeCalls::cuda_peer,
};

OptixFake::OptixFake() : m_generation(s_generations.fetch_add(1) + 1)
{
    std::lock_guard<std::mutex> active(s_active_mutex);
    // Thrown before anything is replaced. The destructor does not run for an object whose
    // constructor threw, so the fake already alive stays installed.
    if (s_active) throw std::logic_error("OptixFake: only one fake at a time");
    s_active = this;
    m_previous = optix_set_backend(&s_backend);
}

OptixFake::~OptixFake()
{
    // Waits for a backend call in progress. A call that entered the table earlier but gets the
    // mutex only afterwards finds s_active null and answers that there is no device.
    std::lock_guard<std::mutex> active(s_active_mutex);
    optix_set_backend(m_previous == &optix_get_default_backend() ? nullptr : m_previous);
    s_active = nullptr;
}

void OptixFake::set_devices(const std::vector<Device>& devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the whole list. Later calls check their indices against the new one, and contexts
    // already made are kept.
    m_devices = devices;
}

void OptixFake::set_device_count_fails(const bool& fails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count_fails = fails;
}

void OptixFake::set_peer_access(const int& device, const int& peer, const bool& can)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peer[{device, peer}] = can;
}

void OptixFake::set_initial_cuda_device(const int& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initial_cuda_device = device;
}

void OptixFake::inject_failure(const std::string& call, const unsigned int& occurrence, const RTresult& code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Injections for one name add up, so several occurrences can be made to fail. One whose number
    // has already passed never fires: after three calls, occurrence 2 has no effect and 4 hits the
    // next call.
    m_injections[call].push_back(Injection{occurrence, code});
}

// The caller holds m_mutex. code is written only when the answer is true; callers leave it
// uninitialized and must not read it otherwise.
bool OptixFake::log_and_check(const std::string& name, const std::string& arguments, RTresult& code)
{
    m_calls.push_back(Call{name, arguments});
    // Counted apart from m_calls, so clear_calls does not restart the numbering that injections
    // rely on.
    const unsigned int n = ++m_call_counts[name];
    const auto it = m_injections.find(name);
    if (it == m_injections.end()) return false;
    for (const Injection& injection : it->second) {
        if (injection.occurrence == n) {
            code = injection.code;
            return true;
        }
    }
    return false;
}

OptixFake::Object* OptixFake::find(const void* handle, const int& kind) const
{
    // The handle is only compared as a key and never dereferenced before it is known, so an
    // arbitrary pointer is simply not found.
    const auto it = m_by_handle.find(handle);
    if (it == m_by_handle.end() || it->second->destroyed) return nullptr;
    // A negative kind skips the type check.
    if (kind >= 0 && it->second->kind != kind) return nullptr;
    return it->second;
}

OptixFake::Object* OptixFake::make(const int& kind, Object* context, const std::string& label)
{
    auto object = std::make_unique<Object>();
    object->kind = kind;
    object->context = context;
    // Ids are counted per kind from 1, as in "buffer1" and "buffer2". An object with its own label
    // uses no id, and such labels may repeat: two programs made from the same entry and file read
    // the same.
    object->label = label.empty() ? s_kind_names[kind] + std::to_string(++m_next_id[kind]) : label;
    Object* raw = object.get();
    m_objects.push_back(std::move(object));
    // The record's address is the handle the caller gets back, cast to the API's type. Growing
    // m_objects moves only the owning pointers, so the address stays valid.
    m_by_handle[raw] = raw;
    return raw;
}

std::string OptixFake::label_of(const void* handle) const
{
    if (!handle) return "null";
    const auto it = m_by_handle.find(handle);
    // Destroyed objects keep their label here, which lets the log name them in late calls.
    // get_label answers an empty string where this says "null" or "unknown".
    return it == m_by_handle.end() ? "unknown" : it->second->label;
}

std::vector<OptixFake::Call> OptixFake::get_calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> OptixFake::get_call_texts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const Call& call : m_calls) texts.push_back(call.get_text());
    return texts;
}

unsigned int OptixFake::count_calls(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned int n = 0;
    // Counts the log, so the result starts again at 0 after clear_calls, unlike the numbering used
    // by inject_failure.
    for (const Call& call : m_calls) n += call.name == name;
    return n;
}

void OptixFake::clear_calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

std::string OptixFake::get_label(const void* object) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_by_handle.find(object);
    return it == m_by_handle.end() ? std::string() : it->second->label;
}

bool OptixFake::is_destroyed(const void* object) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_by_handle.find(object);
    // False also for a pointer the fake never made, so false alone does not prove that an object
    // is alive.
    return it != m_by_handle.end() && it->second->destroyed;
}

OptixFake::MaterialState OptixFake::get_material_state(RTmaterial material) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_by_handle.find(material);
    if (it == m_by_handle.end() || it->second->kind != KIND_MATERIAL) return MaterialState();
    // A copy taken under the lock. A destroyed material still reports its last bindings, with
    // destroyed set; a handle of another kind gives an empty state.
    return it->second->material;
}

unsigned int OptixFake::get_live_object_count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned int n = 0;
    // Variables count too and end only with their context. A context with one buffer and one
    // variable makes 3, destroying the buffer leaves 2, and destroying the context leaves 0.
    for (const std::unique_ptr<Object>& object : m_objects) n += !object->destroyed;
    return n;
}

void OptixFake::report_usage(const int& level, const std::string& tag, const std::string& message)
{
    RTusagereportcallback callback;
    void* data;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callback = m_usage_callback;
        data = m_usage_data;
    }
    // Called after the lock is released, so the callback may use the fake itself without blocking
    // on m_mutex.
    if (callback) callback(level, tag.c_str(), message.c_str(), data);
}
