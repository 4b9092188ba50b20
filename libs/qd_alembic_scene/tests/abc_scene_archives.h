#pragma once
// Support of the scene library's tests: small archives written through the
// archive library's writers into a test folder and opened again for reading.

#include <functional>
#include <string>

#include "qd_abc/alembic.h"

namespace abc_scene_test {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

// Writes an archive; build gets its top object.
inline void write_archive(const std::string& path, const std::function<void(Abc::OObject&)>& build)
{
    Abc::OArchive archive =
        Abc::CreateArchiveWithInfo(Alembic::AbcCoreOgawa::WriteArchive(), path, "scene test", "a description");
    Abc::OObject top = archive.getTop();
    build(top);
}

inline Abc::IArchive read_archive(const std::string& path)
{
    return Abc::IArchive(Alembic::AbcCoreOgawa::ReadArchive(), path);
}

// A uniform sampling of the step from start, added to the archive.
inline uint32_t uniform(Abc::OObject& top, double step, double start)
{
    return top.getArchive().addTimeSampling(Abc::TimeSampling(step, start));
}

} // namespace abc_scene_test
