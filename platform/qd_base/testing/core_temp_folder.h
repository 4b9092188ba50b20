#pragma once
// Test support: a fresh folder under TMPDIR (or /tmp), removed with all it
// holds when the owner goes. CoreTempFolderTest gives one to every test.

#include <gtest/gtest.h>

#include <string>

#include "qd_base/core_string.h"

class CoreTempFolder {
public:
    explicit CoreTempFolder(const char* prefix = "qd_test_");
    ~CoreTempFolder();
    CoreTempFolder(const CoreTempFolder&) = delete;
    CoreTempFolder& operator=(const CoreTempFolder&) = delete;

    // The folder with a trailing "/" (empty when it could not be made).
    const std::string& get_path() const { return m_path; }
    // path + name.
    std::string get_file(const std::string& name) const { return m_path + name; }
    bool is_valid() const { return !m_path.empty(); }

private:
    std::string m_path;
};

class CoreTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The test's folder with a trailing "/".
    const std::string& temp_folder() const { return m_folder->get_path(); }
    std::string temp_path(const std::string& name) const { return m_folder->get_file(name); }
    CoreString temp_folder_string() const { return CoreString(m_folder->get_path().c_str()); }
    CoreString temp_path_string(const std::string& name) const { return CoreString(temp_path(name).c_str()); }

private:
    CoreTempFolder* m_folder = nullptr;
};
