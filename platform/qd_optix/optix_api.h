#pragma once
// The C-level calls of the GPU ray-tracing layer and of the GPU runtime that
// the GPU view manager makes, dispatched through one replaceable backend
// table. No such device exists on our machines: the default backend answers
// that the device count cannot be read, and every other call fails without
// creating anything. The test fake (qd_optix_testing) installs a backend of
// devices, files and objects it keeps itself.
//
// Result codes, constants and handle types are our own; only the values the
// manager passes (attribute numbers, buffer type and format) are fixed.

#include <cstddef>

typedef int RTresult;
enum : RTresult {
    RT_RESULT_SUCCESS = 0,
    RT_RESULT_NO_DEVICE = 1,       // the device layer has no device to work with
    RT_RESULT_INVALID_VALUE = 2,   // a null or destroyed object, an index out of range
    RT_RESULT_FILE_NOT_FOUND = 3,  // a program file that is missing or not a regular file
    RT_RESULT_NO_SUCH_PROGRAM = 4, // the program file does not hold the entry named
    RT_RESULT_FAILED = 5,          // any other failure
    // A context call that ran its timeout callback: counted as success.
    RT_RESULT_TIMEOUT_CALLBACK = 0x100,
};

// Values the manager passes.
enum : int {
    RT_DEVICE_ATTRIBUTE_NAME = 5,               // a text buffer
    RT_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY = 6, // two ints, major first
};
enum : unsigned int {
    RT_BUFFER_TYPE_INPUT = 1,
    RT_BUFFER_FORMAT_USER = 0x11D,
    RT_GLOBAL_ATTRIBUTE_EXECUTION_MODE = 0x10000000, // 1: the hardware ray-tracing mode
};

typedef struct RtContextObject* RTcontext;
typedef struct RtBufferObject* RTbuffer;
typedef struct RtProgramObject* RTprogram;
typedef struct RtMaterialObject* RTmaterial;
typedef struct RtVariableObject* RTvariable;
typedef struct RtObject* RTobject;  // any object a variable can be bound to

typedef void (*RTusagereportcallback)(int level, const char* tag, const char* message, void* data);

typedef int cudaError_t;
enum : cudaError_t { CUDA_RESULT_SUCCESS = 0, CUDA_RESULT_NO_DEVICE = 1, CUDA_RESULT_INVALID_DEVICE = 2 };

// Every call of the layer. A replaced table must stay valid while calls can
// reach it.
struct OptixBackend {
    RTresult (*device_get_device_count)(unsigned int* count);
    RTresult (*device_get_attribute)(int ordinal, int attribute, size_t size, void* out);
    RTresult (*global_set_attribute)(unsigned int attribute, size_t size, const void* value);

    RTresult (*context_create)(RTcontext* out);
    RTresult (*context_destroy)(RTcontext context);
    // Never fails; the text lives as long as the backend.
    void (*context_get_error_string)(RTcontext context, RTresult code, const char** text);
    RTresult (*context_set_devices)(RTcontext context, unsigned int count, const int* devices);
    RTresult (*context_set_ray_type_count)(RTcontext context, unsigned int count);
    RTresult (*context_set_entry_point_count)(RTcontext context, unsigned int count);
    RTresult (*context_set_usage_report_callback)(RTcontext context, RTusagereportcallback callback, int verbosity,
                                                  void* data);
    RTresult (*context_set_ray_generation_program)(RTcontext context, unsigned int entry, RTprogram program);
    RTresult (*context_set_miss_program)(RTcontext context, unsigned int ray_type, RTprogram program);
    // *out is null when the context has no variable of the name.
    RTresult (*context_query_variable)(RTcontext context, const char* name, RTvariable* out);
    RTresult (*context_declare_variable)(RTcontext context, const char* name, RTvariable* out);

    RTresult (*buffer_create)(RTcontext context, unsigned int type, RTbuffer* out);
    RTresult (*buffer_destroy)(RTbuffer buffer);
    RTresult (*buffer_set_format)(RTbuffer buffer, unsigned int format);
    RTresult (*buffer_set_size_1d)(RTbuffer buffer, size_t width);
    RTresult (*buffer_set_element_size)(RTbuffer buffer, size_t size);

    RTresult (*variable_set_object)(RTvariable variable, RTobject object);

    RTresult (*program_create_from_ptx_file)(RTcontext context, const char* path, const char* name, RTprogram* out);
    RTresult (*program_destroy)(RTprogram program);

    RTresult (*material_create)(RTcontext context, RTmaterial* out);
    RTresult (*material_destroy)(RTmaterial material);
    RTresult (*material_set_closest_hit_program)(RTmaterial material, unsigned int ray_type, RTprogram program);
    RTresult (*material_set_any_hit_program)(RTmaterial material, unsigned int ray_type, RTprogram program);

    cudaError_t (*cuda_get_device)(int* device);
    cudaError_t (*cuda_set_device)(int device);
    cudaError_t (*cuda_device_can_access_peer)(int* can_access, int device, int peer);
};

// The table calls go to: the default backend until replaced. Returns the
// previous table; null restores the default.
const OptixBackend* optix_set_backend(const OptixBackend* backend);
const OptixBackend& optix_get_backend();
const OptixBackend& optix_get_default_backend();

RTresult rtDeviceGetDeviceCount(unsigned int* count);
RTresult rtDeviceGetAttribute(int ordinal, int attribute, size_t size, void* out);
RTresult rtGlobalSetAttribute(unsigned int attribute, size_t size, const void* value);

RTresult rtContextCreate(RTcontext* out);
RTresult rtContextDestroy(RTcontext context);
void rtContextGetErrorString(RTcontext context, RTresult code, const char** text);
RTresult rtContextSetDevices(RTcontext context, unsigned int count, const int* devices);
RTresult rtContextSetRayTypeCount(RTcontext context, unsigned int count);
RTresult rtContextSetEntryPointCount(RTcontext context, unsigned int count);
RTresult rtContextSetUsageReportCallback(RTcontext context, RTusagereportcallback callback, int verbosity,
                                         void* data);
RTresult rtContextSetRayGenerationProgram(RTcontext context, unsigned int entry, RTprogram program);
RTresult rtContextSetMissProgram(RTcontext context, unsigned int ray_type, RTprogram program);
RTresult rtContextQueryVariable(RTcontext context, const char* name, RTvariable* out);
RTresult rtContextDeclareVariable(RTcontext context, const char* name, RTvariable* out);

RTresult rtBufferCreate(RTcontext context, unsigned int type, RTbuffer* out);
RTresult rtBufferDestroy(RTbuffer buffer);
RTresult rtBufferSetFormat(RTbuffer buffer, unsigned int format);
RTresult rtBufferSetSize1D(RTbuffer buffer, size_t width);
RTresult rtBufferSetElementSize(RTbuffer buffer, size_t size);

RTresult rtVariableSetObject(RTvariable variable, RTobject object);

RTresult rtProgramCreateFromPTXFile(RTcontext context, const char* path, const char* name, RTprogram* out);
RTresult rtProgramDestroy(RTprogram program);

RTresult rtMaterialCreate(RTcontext context, RTmaterial* out);
RTresult rtMaterialDestroy(RTmaterial material);
RTresult rtMaterialSetClosestHitProgram(RTmaterial material, unsigned int ray_type, RTprogram program);
RTresult rtMaterialSetAnyHitProgram(RTmaterial material, unsigned int ray_type, RTprogram program);

cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaDeviceCanAccessPeer(int* can_access, int device, int peer);
