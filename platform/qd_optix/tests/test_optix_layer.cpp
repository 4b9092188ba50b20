// The device layer stand-in: the default backend has no device and makes
// nothing; handles share and never destroy; failures throw with the layer's
// text; the fake's files, devices and injections.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_optix/optix_objects.h"
#include "qd_optix/testing/optix_fake.h"

namespace {

// The outputs checked for clearing start as junk, so a zero or null afterwards proves that the
// failing call wrote it.
TEST(OptixDefaultBackend, HasNoDeviceAndMakesNothing)
{
    unsigned int count = 7;
    EXPECT_NE(rtDeviceGetDeviceCount(&count), RT_RESULT_SUCCESS);
    EXPECT_EQ(count, 0u);

    // The address of count is only a non-null marker that the test never reads through. If the
    // failed creation left the handle alone, the nullptr check below would catch it; the other
    // handle types repeat the pattern.
    RTcontext context = reinterpret_cast<RTcontext>(&count);
    EXPECT_NE(rtContextCreate(&context), RT_RESULT_SUCCESS);
    EXPECT_EQ(context, nullptr);
    RTbuffer buffer = reinterpret_cast<RTbuffer>(&count);
    EXPECT_NE(rtBufferCreate(nullptr, RT_BUFFER_TYPE_INPUT, &buffer), RT_RESULT_SUCCESS);
    EXPECT_EQ(buffer, nullptr);
    RTprogram program = reinterpret_cast<RTprogram>(&count);
    EXPECT_NE(rtProgramCreateFromPTXFile(nullptr, "/nowhere", "miss", &program), RT_RESULT_SUCCESS);
    EXPECT_EQ(program, nullptr);
    RTmaterial material = reinterpret_cast<RTmaterial>(&count);
    EXPECT_NE(rtMaterialCreate(nullptr, &material), RT_RESULT_SUCCESS);
    EXPECT_EQ(material, nullptr);
    RTvariable variable = reinterpret_cast<RTvariable>(&count);
    EXPECT_NE(rtContextQueryVariable(nullptr, "x", &variable), RT_RESULT_SUCCESS);
    EXPECT_EQ(variable, nullptr);
    const int one = 1;
    EXPECT_NE(rtGlobalSetAttribute(RT_GLOBAL_ATTRIBUTE_EXECUTION_MODE, sizeof(one), &one), RT_RESULT_SUCCESS);

    // Starting both at 5 tells two failure behaviours apart: cudaGetDevice leaves its output at 5,
    // while cudaDeviceCanAccessPeer overwrites it with 0.
    int device = 5, can = 5;
    EXPECT_NE(cudaGetDevice(&device), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(device, 5);  // untouched
    EXPECT_NE(cudaSetDevice(0), CUDA_RESULT_SUCCESS);
    EXPECT_NE(cudaDeviceCanAccessPeer(&can, 0, 1), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(can, 0);

    // The text is asked for with a null context, because this backend cannot create one. The
    // ASSERT stops the test before std::string could be built from a null pointer.
    const char* text = nullptr;
    rtContextGetErrorString(nullptr, RT_RESULT_NO_DEVICE, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("No device"), std::string::npos) << text;

    // Wrapping nothing is refused with the layer's text.
    try {
        optix::ContextObj::create(nullptr);
        FAIL() << "no exception";
    } catch (const optix::Exception& e) {
        EXPECT_EQ(e.get_error_code(), RT_RESULT_INVALID_VALUE);
        EXPECT_FALSE(e.get_error_string().empty());
    }
}

// The inner scope matters: the fake must be destroyed before the last check can see the default
// backend again. While it lives, constructing a second one throws std::logic_error.
TEST(OptixFake, InstallsItselfAndRestoresTheDefault)
{
    {
        OptixFake fake;
        EXPECT_NE(&optix_get_backend(), &optix_get_default_backend());
        EXPECT_THROW(OptixFake second, std::logic_error);
    }
    EXPECT_EQ(&optix_get_backend(), &optix_get_default_backend());
}

class OptixFakeFiles : public CoreTempFolderTest {
protected:
    std::string write_program_file(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is handed out.
        std::ofstream(temp_path(name)) << text;
        return temp_path(name);
    }
};

TEST_F(OptixFakeFiles, HandlesShareAndNeverDestroyWhatTheyHold)
{
    OptixFake fake;
    fake.set_devices({{"Card", 7, 5}});
    const std::string path =
        write_program_file("cuda_compile_ptx_1_generated_a.cu.ptx", "// placeholder\n.entry miss\n.entry other\n");
    RTcontext raw = nullptr;
    ASSERT_EQ(rtContextCreate(&raw), RT_RESULT_SUCCESS);
    optix::Handle<optix::ContextObj> context = optix::ContextObj::create(raw);
    {
        optix::Handle<optix::ProgramObj> program = context->create_program_from_ptx_file(path, "miss");
        // Copying a handle adds a reference, not an object: use_count becomes 2, while the live
        // count below is 3 for the context, the program and the buffer.
        optix::Handle<optix::ProgramObj> copy = program;
        EXPECT_TRUE(copy == program);
        EXPECT_EQ(program.use_count(), 2);
        EXPECT_EQ(fake.get_label(program->get()), "miss@a.cu");
        optix::Handle<optix::BufferObj> buffer = context->create_buffer(RT_BUFFER_TYPE_INPUT);
        EXPECT_EQ(fake.get_live_object_count(), 3u);
    }
    // The handles are gone, the objects stay until the context ends.
    EXPECT_EQ(fake.get_live_object_count(), 3u);
    // Destroying the context also ends the program and buffer made from it, so the count drops
    // from 3 to 0 without a destroy call on either.
    context->destroy();
    EXPECT_EQ(fake.get_live_object_count(), 0u);

    optix::Handle<optix::ProgramObj> empty;
    EXPECT_FALSE(empty);
    // Using an empty handle raises the layer's exception instead of dereferencing null.
    EXPECT_THROW(empty->destroy(), optix::Exception);
}

TEST_F(OptixFakeFiles, ProgramCreationChecksTheFileAndTheEntry)
{
    OptixFake fake;
    fake.set_devices({{"Card", 7, 5}});
    // One entry sits in a comment, one line ends in CR LF and the last .entry has no name. They
    // back the cases "hidden", "found" (which must match without the carriage return) and the
    // empty entry.
    const std::string path = write_program_file("p.ptx", "// .entry hidden\n.entry found\r\n.entry\n");
    ::mkdir(temp_path("folder.ptx").c_str(), 0700);
    RTcontext raw = nullptr;
    ASSERT_EQ(rtContextCreate(&raw), RT_RESULT_SUCCESS);
    optix::Handle<optix::ContextObj> context = optix::ContextObj::create(raw);

    const struct {
        std::string path;
        std::string entry;
        RTresult code;
    } cases[] = {
        {path, "found", RT_RESULT_SUCCESS},
        {path, "hidden", RT_RESULT_NO_SUCH_PROGRAM},  // only in a comment
        {path, "", RT_RESULT_NO_SUCH_PROGRAM},
        {path, "foun", RT_RESULT_NO_SUCH_PROGRAM},
        {temp_path("absent.ptx"), "found", RT_RESULT_FILE_NOT_FOUND},
        {temp_path("folder.ptx"), "found", RT_RESULT_FILE_NOT_FOUND},
    };
    // A failing case runs twice: through the C call, for the result code and the null program,
    // then through the wrapper, for the exception. The successful case stops after the C call.
    for (const auto& c : cases) {
        RTprogram program = nullptr;
        EXPECT_EQ(rtProgramCreateFromPTXFile(raw, c.path.c_str(), c.entry.c_str(), &program), c.code)
            << c.path << " " << c.entry;
        EXPECT_EQ(program != nullptr, c.code == RT_RESULT_SUCCESS);
        if (c.code == RT_RESULT_SUCCESS) continue;
        try {
            context->create_program_from_ptx_file(c.path, c.entry);
            // ADD_FAILURE records the miss and lets the loop go on, where FAIL would return and
            // skip the remaining cases.
            ADD_FAILURE() << "no exception for " << c.path << " " << c.entry;
        } catch (const optix::Exception& e) {
            EXPECT_EQ(e.get_error_code(), c.code);
            const char* text = nullptr;
            // The wrapper's message must equal the text the context gives for the same code, so
            // the expected wording is not repeated here.
            rtContextGetErrorString(raw, c.code, &text);
            EXPECT_EQ(e.get_error_string(), text);
        }
    }
    context->destroy();
}

TEST_F(OptixFakeFiles, InjectedFailuresThrowExceptContextTimeouts)
{
    OptixFake fake;
    fake.set_devices({{"Card", 7, 5}});
    // The number selects which call of the named function fails: the first ray type call times
    // out, the second fails with the default code, and the third succeeds.
    fake.inject_failure("rtContextSetRayTypeCount", 1, RT_RESULT_TIMEOUT_CALLBACK);
    fake.inject_failure("rtContextSetRayTypeCount", 2);
    fake.inject_failure("rtBufferSetSize1D", 1, RT_RESULT_TIMEOUT_CALLBACK);
    RTcontext raw = nullptr;
    ASSERT_EQ(rtContextCreate(&raw), RT_RESULT_SUCCESS);
    optix::Handle<optix::ContextObj> context = optix::ContextObj::create(raw);
    EXPECT_NO_THROW(context->set_ray_type_count(5));  // a context call takes the timeout result
    EXPECT_THROW(context->set_ray_type_count(5), optix::Exception);
    EXPECT_NO_THROW(context->set_ray_type_count(5));
    optix::Handle<optix::BufferObj> buffer = context->create_buffer(RT_BUFFER_TYPE_INPUT);
    EXPECT_THROW(buffer->set_size(1), optix::Exception);  // other calls do not
    // Calls with an injected failure are counted and recorded too. The six texts are one context
    // creation, three ray type calls, one buffer creation and one resize, which puts the buffer
    // calls at positions 4 and 5.
    EXPECT_EQ(fake.count_calls("rtContextSetRayTypeCount"), 3u);
    const std::vector<std::string> calls = fake.get_call_texts();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1], "rtContextSetRayTypeCount(context1, 5)");
    EXPECT_EQ(calls[4], "rtBufferCreate(context1, 1)");
    EXPECT_EQ(calls[5], "rtBufferSetSize1D(buffer1, 1)");
    context->destroy();
    // A destroyed context refuses further calls.
    EXPECT_THROW(context->set_entry_point_count(4), optix::Exception);
}

TEST(OptixFakeDevices, DeviceAttributesPeersAndCurrentDevices)
{
    OptixFake fake;
    // The 300-character name is longer than the 256-byte buffer used below, which forces
    // truncation.
    fake.set_devices({{std::string(300, 'n'), 5, 2}, {"Second", 3, 0}});
    fake.set_peer_access(0, 1, true);
    unsigned int count = 0;
    ASSERT_EQ(rtDeviceGetDeviceCount(&count), RT_RESULT_SUCCESS);
    EXPECT_EQ(count, 2u);
    char name[256];
    // Filling with 'x' first means an 'n' in the last byte can only have been written by the call.
    std::memset(name, 'x', sizeof(name));
    ASSERT_EQ(rtDeviceGetAttribute(0, RT_DEVICE_ATTRIBUTE_NAME, sizeof(name), name), RT_RESULT_SUCCESS);
    EXPECT_EQ(name[255], 'n');  // a name that fills the buffer is not terminated
    int capability[2] = {0, 0};
    ASSERT_EQ(rtDeviceGetAttribute(1, RT_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY, sizeof(capability), capability),
              RT_RESULT_SUCCESS);
    EXPECT_EQ(capability[0], 3);
    // Two devices have ordinals 0 and 1, so 2 is the first one out of range.
    EXPECT_NE(rtDeviceGetAttribute(2, RT_DEVICE_ATTRIBUTE_NAME, sizeof(name), name), RT_RESULT_SUCCESS);

    int can = -1;
    EXPECT_EQ(cudaDeviceCanAccessPeer(&can, 0, 1), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(can, 1);
    // Peer access has a direction: allowing 0 to 1 leaves 1 to 0 refused. The query itself still
    // succeeds and reports 0.
    EXPECT_EQ(cudaDeviceCanAccessPeer(&can, 1, 0), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(can, 0);
    int device = -1;
    EXPECT_EQ(cudaGetDevice(&device), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(cudaSetDevice(1), CUDA_RESULT_SUCCESS);
    // A refused switch leaves the current device as it was, so the query below still gives 1.
    EXPECT_NE(cudaSetDevice(2), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(cudaGetDevice(&device), CUDA_RESULT_SUCCESS);
    EXPECT_EQ(device, 1);

    fake.set_device_count_fails(true);
    EXPECT_NE(rtDeviceGetDeviceCount(&count), RT_RESULT_SUCCESS);
}

} // namespace
