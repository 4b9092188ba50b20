/*
 * Makes a uniquely named folder, with its stored path doubling as the sign of success, and deletes
 * the whole tree at the end.
 */
#include "qd_base/testing/core_temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

CoreTempFolder::CoreTempFolder(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (base.back() != '/') base += '/';
    std::string pattern = base + prefix + "XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer that
    // ends in a zero byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) m_path = std::string(buffer.data()) + "/";
}

CoreTempFolder::~CoreTempFolder()
{
    if (m_path.empty()) return;
    std::error_code error;
    // The error_code form reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(m_path, error);
}

void CoreTempFolderTest::SetUp()
{
    m_folder = new CoreTempFolder();
    ASSERT_TRUE(m_folder->is_valid()) << "could not make a temporary folder";
}

void CoreTempFolderTest::TearDown()
{
    delete m_folder;
    m_folder = nullptr;
}
