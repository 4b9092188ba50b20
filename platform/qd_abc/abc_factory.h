#pragma once
// Opens archives by file name: one Ogawa file, or several files layered into
// one archive (core_layer.h). HDF5 files are recognised and refused.

#include <string>
#include <vector>

#include "qd_abc/abc.h"

namespace qd_abc {
namespace AbcCoreFactory {

class IFactory {
public:
    enum CoreType { kOgawa, kHDF5, kLayer, kUnknown };

    // The policy of the archives made from now on.
    void setPolicy(Util::ErrorHandler::Policy policy) { m_policy = policy; }
    Util::ErrorHandler::Policy getPolicy() const { return m_policy; }
    // Accepted for the interface's sake; reads take no streams or caches.
    void setOgawaNumStreams(size_t count) { m_streams = count; }
    void setSampleCache(bool enabled) { m_sample_cache = enabled; }

    Abc::IArchive getArchive(const std::string& fileName) const;
    Abc::IArchive getArchive(const std::string& fileName, CoreType& type) const;
    // One name opens that file (kOgawa); several layer them, the later
    // overriding the earlier (kLayer). Any file that cannot be opened makes
    // the whole archive invalid, its reason in the archive's error log.
    Abc::IArchive getArchive(const std::vector<std::string>& fileNames, CoreType& type) const;

    // Test seam: report a valid Ogawa archive as kHDF5 (the archive itself
    // stays readable), so that callers' handling of that type can be tested.
    void setReportOgawaAsHDF5(bool report) { m_report_hdf5 = report; }

private:
    Util::ErrorHandler::Policy m_policy = Util::ErrorHandler::kThrowPolicy;
    size_t m_streams = 1;
    bool m_sample_cache = false;
    bool m_report_hdf5 = false;
};

}  // namespace AbcCoreFactory
}  // namespace qd_abc
