#pragma once
// The one header callers include for the archive library: the stand-in's
// namespaces under the names callers use. Building against another archive
// library changes this header only.

#include "qd_abc/abc.h"
#include "qd_abc/abc_factory.h"
#include "qd_abc/abc_geom.h"
#include "qd_abc/abc_geom_mesh.h"
#include "qd_abc/abc_geom_param.h"
#include "qd_abc/core_abstract.h"
#include "qd_abc/core_layer.h"
#include "qd_abc/core_ogawa.h"
#include "qd_abc/ogawa.h"
#include "qd_abc/util.h"
#include "qd_abc/util_hash.h"

namespace Alembic = ::qd_abc;
