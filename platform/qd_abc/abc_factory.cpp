/*
 * Probes each named file, opens it through the Ogawa reader and hands the collected readers to the
 * layer reader, even when there is just one. The shorter overloads forward to the list version,
 * which stops at the first file that fails.
 */
#include "qd_abc/abc_factory.h"

#include "qd_abc/core_layer.h"
#include "qd_abc/ogawa.h"

namespace qd_abc {
namespace AbcCoreFactory {

using AbcCoreAbstract::ArchiveReaderPtr;

Abc::IArchive IFactory::getArchive(const std::string& fileName) const {
    CoreType type;
    return getArchive(fileName, type);
}

Abc::IArchive IFactory::getArchive(const std::string& fileName, CoreType& type) const {
    return getArchive(std::vector<std::string>{fileName}, type);
}

Abc::IArchive IFactory::getArchive(const std::vector<std::string>& fileNames, CoreType& type) const {
    type = kUnknown;
    Abc::IArchive invalid(ArchiveReaderPtr(), m_policy);
    if (fileNames.empty()) {
        invalid.getErrorHandler()("no file names", "IFactory::getArchive");
        return invalid;
    }
    std::vector<ArchiveReaderPtr> readers;
    for (const std::string& name : fileNames) {
        const Ogawa::IArchive probe(name);
        // The type is set before the error is raised, so a caller still learns kHDF5 if the
        // handler throws.
        if (probe.isHDF5()) {
            type = kHDF5;
            invalid.getErrorHandler()("HDF5 archives are not supported; convert the file to Ogawa",
                                      "IFactory::getArchive(\"" + name + "\")");
            return invalid;
        }
        // Collects the reader's own message without raising it, so that it can be reported below
        // with the file name and under m_policy.
        Util::ErrorHandler quiet(Util::ErrorHandler::kQuietNoopPolicy);
        ArchiveReaderPtr reader = AbcCoreOgawa::ReadArchive()(name, quiet);
        if (!reader) {
            invalid.getErrorHandler()(quiet.getErrorLog(), "IFactory::getArchive(\"" + name + "\")");
            return invalid;
        }
        readers.push_back(reader);
    }
    type = readers.size() == 1 ? (m_report_hdf5 ? kHDF5 : kOgawa) : kLayer;
    return Abc::IArchive(AbcCoreLayer::ReadArchive(readers), m_policy);
}

}  // namespace AbcCoreFactory
}  // namespace qd_abc
