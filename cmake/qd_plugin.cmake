# Plug-ins under plugins/: each builds <name>.so for the class factory and
# a static <name>_code of the same objects, which its tests link. The
# class-definition text is enciphered at build time with the key the
# application deciphers it with.
#
#   qd_plugin(name CID file HEADER header FUNCTION function SOURCES ... DEPS ...)
#
# HEADER (written from the include root) declares `const char* FUNCTION()`,
# which returns the enciphered text as hexadecimal.
#
#   qd_class_text(out_var CID file HEADER header FUNCTION function)
#
# The same for one more text of a plug-in that holds several classes:
# out_var names the generated source, to be added to the plug-in's SOURCES.
set(QD_CLASS_DEFINITION_KEY "" CACHE STRING "Key of the class-definition texts the plug-ins ship")

function(qd_class_text out)
  cmake_parse_arguments(A "" "CID;HEADER;FUNCTION" "" ${ARGN})
  set(text_source ${CMAKE_CURRENT_BINARY_DIR}/${A_FUNCTION}.cpp)
  add_custom_command(OUTPUT ${text_source}
    COMMAND encipher_class_text "${QD_CLASS_DEFINITION_KEY}" ${CMAKE_CURRENT_SOURCE_DIR}/${A_CID} ${text_source}
      ${A_HEADER} ${A_FUNCTION}
    DEPENDS encipher_class_text ${CMAKE_CURRENT_SOURCE_DIR}/${A_CID}
    COMMENT "Enciphering the class text ${A_CID}"
    VERBATIM)
  set(${out} ${text_source} PARENT_SCOPE)
endfunction()

function(qd_plugin name)
  cmake_parse_arguments(A "" "CID;HEADER;FUNCTION" "SOURCES;DEPS" ${ARGN})
  qd_class_text(text_source CID ${A_CID} HEADER ${A_HEADER} FUNCTION ${A_FUNCTION})
  get_filename_component(include_root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  # Each source is compiled once, for the plug-in: position-independent,
  # and only the entry point and the callbacks class leave it. The static
  # library the tests link holds the same objects (hidden symbols still link
  # statically).
  add_library(${name}_objects OBJECT ${A_SOURCES} ${text_source})
  target_include_directories(${name}_objects PUBLIC ${include_root})
  target_link_libraries(${name}_objects PUBLIC ${A_DEPS})
  set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
  _qd_common(${name}_objects OFF)
  add_library(${name}_code STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name}_code PUBLIC ${include_root})
  target_link_libraries(${name}_code PUBLIC ${A_DEPS})
  set_target_properties(${name}_code PROPERTIES LINKER_LANGUAGE CXX)
  qd_module(${name} SOURCES $<TARGET_OBJECTS:${name}_objects> DEPS ${A_DEPS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()
