#pragma once
// Support of every reader: objects found by full name, the sample times of
// a property over a range, matrices flattened, and the archive of a handle
// taken with a reference that keeps it open while a reader uses it.

#include <cstdint>
#include <memory>
#include <utility>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_time_sampling.h"

struct AbcPivotData;

class AbcInternal {
public:
    AbcInternal& operator=(const AbcInternal&) { return *this; }
    AbcInternal& operator=(AbcInternal&&) { return *this; }

    // The object of that full name below parent ("/" between names; a
    // leading, trailing or doubled "/" changes nothing). False, out left
    // as it was, when a part is missing; no part gives parent itself.
    static bool get_object_by_full_name(Alembic::Abc::IObject parent, const CoreString& name,
                                        Alembic::Abc::IObject& out);
    // The samples from the floor of start to the ceiling of end, of
    // sample_count samples; evenly spread when they are, else explicit.
    // No samples give an empty sampling; end before start one sample at the
    // floor time of start.
    static void get_frame_sampling(const Alembic::Abc::TimeSamplingPtr& sampling, const uint64_t& sample_count,
                                   const double& start, const double& end, RUzuzTimeSampling& out);
    // As above from the floor of start and the ceiling of end (index, time)
    // already found, the ceiling not before the floor.
    static void get_frame_sampling(const Alembic::Abc::TimeSampling& sampling,
                                   const std::pair<int64_t, double>& floor, const std::pair<int64_t, double>& ceil,
                                   RUzuzTimeSampling& out);
    // The 16 elements in the matrix's own order (4 * row + column).
    static CoreArray<double> convert_matrix_to_array(const RUzuzMatrix4x4<double>& matrix);

    // The handle's archive and a reference that keeps it open; both null
    // when the handle holds none.
    static std::shared_ptr<const Alembic::Abc::IArchive> acquire_archive(const AbcInputArchiveHandle& handle);

    // The most objects, or property compounds, one walk of the archive may
    // visit: in a file each holds a group of its own of at least 16 bytes,
    // so a walk that meets more has met groups shared by several parents
    // (a small file could name 2^40 of them). Never below WALK_LIMIT_FLOOR.
    static uint64_t get_walk_limit(const Alembic::Abc::IArchive& archive);
    static constexpr uint64_t WALK_LIMIT_FLOOR = 16384;
    // The most objects an import's walk of the archive may visit, its
    // instances read through their sources included: get_walk_limit, or
    // the application's setting when that is more (0, the default: none).
    static uint64_t get_import_walk_limit(const Alembic::Abc::IArchive& archive);
    static void set_import_walk_limit_setting(const uint64_t& objects);
    static uint64_t get_import_walk_limit_setting();
    // Appends the digest's 32 lower-case hexadecimal digits (its str()),
    // made in place: keys are built of many.
    static void append_digest_text(CoreString& key, const Alembic::Util::Digest& digest)
    {
        static const char hex[] = "0123456789abcdef";
        char text[32];
        for (int i = 0; i < 16; ++i) {
            text[2 * i] = hex[digest.d[i] >> 4];
            text[2 * i + 1] = hex[digest.d[i] & 15];
        }
        key.append(text, 32);
    }

    // ---- Transforms (abc_input_xform.cpp) ----------------------------------

    // The local matrix at time, or the world matrix under parent when one
    // is given (a transform that does not inherit stays local); blended
    // between samples. No samples: parent, else the identity.
    static RUzuzMatrix4x4<double> get_xform_matrix(const Alembic::AbcGeom::IXformSchema& schema, const double& time,
                                                   const RUzuzMatrix4x4<double>* parent);
    // get_xform_matrix in two steps, for transforms read under many parents
    // (instances): what the samples at time give, then that under a parent,
    // with the same operations and bits as get_xform_matrix.
    struct XformAtTime {
        bool sampled = false;  // false: no samples
        bool lerp = false;     // two samples of different operations
        bool inherits_a = true, inherits_b = true;
        RUzuzMatrix4x4<double> a, b;  // b and weight when lerp
        double weight = 0.0;
    };
    static XformAtTime get_xform_at_time(const Alembic::AbcGeom::IXformSchema& schema, const double& time);
    static RUzuzMatrix4x4<double> get_xform_matrix(const XformAtTime& xform, const RUzuzMatrix4x4<double>* parent);
    // The transform at time as pivot data; no samples give the identity.
    static AbcPivotData get_xform_transform(const Alembic::AbcGeom::IXformSchema& schema, const double& time);
};
