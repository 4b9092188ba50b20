#pragma once
// Test support: a backend of the device layer (optix_api.h) that keeps its
// devices, files and objects itself. While an OptixFake lives, every call
// goes to it and is logged; destroying it restores the previous backend and
// frees all it made. One fake at a time. Safe to call from threads.
//
//     OptixFake fake;
//     fake.set_devices({{"Card A", 7, 5}});
//     fake.inject_failure("rtBufferCreate");        // its first call fails
//     ... run the code under test ...
//     fake.get_call_texts();   // {"rtDeviceGetDeviceCount()", "rtDeviceGetAttribute(0, 5, 256)", ...}
//
// Calls are logged as "name(arguments)": numbers in decimal (buffer formats
// and global attributes in hex), objects by label: "context1", "buffer1",
// "variable1", "material1", and programs as "entry@source" (the program
// file's name without the compiler's prefix and ".ptx":
// "occlusion@material_basic.cu"). rtContextGetErrorString is not logged.
//
// Program files: program creation needs a regular file at the path (at most
// 1 MiB) that lists the entry on a line of its own as ".entry NAME"; lines
// beginning with "//" are comments.
//
// CUDA: each thread has a current device, the initial device until the
// thread sets one; cudaSetDevice refuses an index that is not a device.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qd_optix/optix_api.h"

class OptixFake {
public:
    struct Device {
        std::string name;
        int major;
        int minor;
    };
    struct Call {
        std::string name;
        std::string arguments;
        std::string get_text() const { return name + "(" + arguments + ")"; }
    };
    // The programs bound to a material, by ray type, as program labels.
    struct MaterialState {
        std::map<unsigned int, std::string> closest_hit;
        std::map<unsigned int, std::string> any_hit;
        bool destroyed = false;
    };

    OptixFake();
    ~OptixFake();
    OptixFake(const OptixFake&) = delete;
    OptixFake& operator=(const OptixFake&) = delete;

    // ---- Devices ----------------------------------------------------------------
    void set_devices(const std::vector<Device>& devices);
    // rtDeviceGetDeviceCount fails (the count cannot be read).
    void set_device_count_fails(const bool& fails);
    // Whether device can access the memory of peer (none can at first).
    void set_peer_access(const int& device, const int& peer, const bool& can);
    // The current device of a thread that has set none (0 at first).
    void set_initial_cuda_device(const int& device);

    // ---- Failures ------------------------------------------------------------------
    // The occurrence-th call (1 for the first, counting every call of the
    // name since the fake was made) of the name fails with the code, changing
    // nothing. CUDA calls fail with CUDA_RESULT_NO_DEVICE whatever the code.
    void inject_failure(const std::string& call, const unsigned int& occurrence = 1,
                        const RTresult& code = RT_RESULT_FAILED);

    // ---- What happened -------------------------------------------------------------
    std::vector<Call> get_calls() const;
    std::vector<std::string> get_call_texts() const;
    unsigned int count_calls(const std::string& name) const;
    void clear_calls();
    // The label of an object made by the fake ("" for anything else).
    std::string get_label(const void* object) const;
    bool is_destroyed(const void* object) const;
    MaterialState get_material_state(RTmaterial material) const;
    // Objects made and not destroyed (contexts included).
    unsigned int get_live_object_count() const;
    // Calls the usage report callback installed last, if any.
    void report_usage(const int& level, const std::string& tag, const std::string& message);

private:
    struct Object;
    struct Injection {
        unsigned int occurrence;
        RTresult code;
    };
    static OptixFake* s_active;
    static std::mutex s_active_mutex;
    static const OptixBackend s_backend;

    friend struct OptixFakeCalls;

    // Logs the call and answers whether it was made to fail (and with what).
    bool log_and_check(const std::string& name, const std::string& arguments, RTresult& code);
    Object* find(const void* handle, const int& kind) const;
    Object* make(const int& kind, Object* context, const std::string& label);
    std::string label_of(const void* handle) const;

    mutable std::mutex m_mutex;
    std::vector<Device> m_devices;
    bool m_count_fails = false;
    std::map<std::pair<int, int>, bool> m_peer;
    int m_initial_cuda_device = 0;
    uint64_t m_generation;
    std::vector<Call> m_calls;
    std::map<std::string, unsigned int> m_call_counts;
    std::map<std::string, std::vector<Injection>> m_injections;
    std::vector<std::unique_ptr<Object>> m_objects;
    std::unordered_map<const void*, Object*> m_by_handle;
    std::map<int, unsigned int> m_next_id;
    RTusagereportcallback m_usage_callback = nullptr;
    void* m_usage_data = nullptr;
    const OptixBackend* m_previous = nullptr;
};
