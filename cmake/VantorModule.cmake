# vantor_library(name DEPENDS ...): one static library per source folder, its
# sources being every .cpp below that folder except those in a tools/
# sub-folder (host programs of the build, with a main of their own) and
# the sub-folders named after EXCLUDE (libraries of their own).
function(vantor_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)tools/")
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${folder}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# vantor_version_resource(target): gives a program or library the version
# block that the version-information reader finds in its own file.
function(vantor_version_resource target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND rescompile --version ${PROJECT_VERSION} --cpp ${out}
    DEPENDS rescompile
    COMMENT "Version resource of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# vantor_window_host(target): a GUI program whose window backend the modules
# it loads reach (platform/gdi/window_backend.h).
function(vantor_window_host target)
  target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=VantorWindowBackend)
endfunction()

# vantor_named_conf(target folder branding branding_target [program...]): a
# program built as "conf" in bin/<folder>, which the file-manager extension
# serves in full as it does the utility, beside a copy of the branding
# module and links to the build's programs it starts: vantorexplorer and
# those named.
function(vantor_named_conf target folder branding branding_target)
  set(bin ${CMAKE_BINARY_DIR}/bin/${folder})
  vantor_version_resource(${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME conf RUNTIME_OUTPUT_DIRECTORY ${bin})
  set(links)
  foreach(program vantorexplorer ${ARGN})
    list(APPEND links COMMAND ${CMAKE_COMMAND} -E create_symlink ../${program} ${bin}/${program})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy ${branding} ${bin}/oem.dll ${links})
  add_dependencies(${target} ${branding_target} vantorexplorer vantorshell ${ARGN})
endfunction()
