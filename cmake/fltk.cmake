# FLTK 1.3 (and its GL library) as imported targets: qd_fltk, qd_fltk_gl.
# Debian's CMake package of FLTK names its link libraries through an unset
# variable, so the libraries and headers are found directly.
include_guard(GLOBAL)
find_library(QD_FLTK_LIBRARY fltk REQUIRED)
find_library(QD_FLTK_GL_LIBRARY fltk_gl REQUIRED)
find_path(QD_FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
add_library(qd_fltk UNKNOWN IMPORTED GLOBAL)
set_target_properties(qd_fltk PROPERTIES
  IMPORTED_LOCATION ${QD_FLTK_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QD_FLTK_INCLUDE_DIR})
add_library(qd_fltk_gl UNKNOWN IMPORTED GLOBAL)
set_target_properties(qd_fltk_gl PROPERTIES
  IMPORTED_LOCATION ${QD_FLTK_GL_LIBRARY}
  INTERFACE_LINK_LIBRARIES qd_fltk)
