# Plug-ins under plugins/: each builds <name>.so for the class factory and
# a static <name>_code from the same sources, which its tests link. The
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
  add_library(${name}_code STATIC ${A_SOURCES} ${text_source})
  target_include_directories(${name}_code PUBLIC ${include_root})
  target_link_libraries(${name}_code PUBLIC ${A_DEPS})
  _qd_common(${name}_code OFF)
  qd_module(${name} SOURCES ${A_SOURCES} ${text_source} DEPS ${A_DEPS})
  target_include_directories(${name} PRIVATE ${include_root})
  # Only the entry point and the callbacks class leave the plug-in.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endfunction()
