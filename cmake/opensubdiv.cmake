# OpenSubdiv's CPU library as one imported target. Debian's CMake package of
# it is broken, so the library and its headers are found directly.
include_guard(GLOBAL)
find_library(QD_OSD_CPU_LIBRARY osdCPU REQUIRED)
find_path(QD_OSD_INCLUDE_DIR opensubdiv/far/topologyRefiner.h REQUIRED)
add_library(qd_opensubdiv_cpu UNKNOWN IMPORTED GLOBAL)
set_target_properties(qd_opensubdiv_cpu PROPERTIES
  IMPORTED_LOCATION ${QD_OSD_CPU_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QD_OSD_INCLUDE_DIR})
