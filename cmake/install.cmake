# Installation: the shared library (with its SONAME and version), the public
# header, a pkg-config file and a CMake package that gives the imported
# target tolk::tolk.  The static core, the test support and the benchmarks
# stay in the build tree; the tolk command-line tool is installed.
if(TOLK_FUZZ)
  # Fuzz builds do not build the shared library.
  return()
endif()

include(CMakePackageConfigHelpers)

set(TOLK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tolk CACHE STRING
    "Where the CMake package files of tolk are installed, below the prefix")
set(TOLK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
    "Where tolk.pc is installed, below the prefix")

install(TARGETS tolk EXPORT tolkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tolk.h ${PROJECT_SOURCE_DIR}/include/tolk.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(TARGET tolk_cli)
  install(TARGETS tolk_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# CMake package: tolkConfig.cmake, its version file and the exported target.
install(EXPORT tolkTargets NAMESPACE tolk:: FILE tolkTargets.cmake
  DESTINATION ${TOLK_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tolkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tolkConfig.cmake
  INSTALL_DESTINATION ${TOLK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tolkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tolkConfig.cmake
              ${PROJECT_BINARY_DIR}/tolkConfigVersion.cmake
  DESTINATION ${TOLK_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config file.  Paths are relative to the file's own place (pcfiledir)
# when the directories lie below the prefix, so the installed tree can be
# moved or installed with --prefix.
function(tolk_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${TOLK_INSTALL_PKGCONFIGDIR}")
  set(TOLK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _tolk_up "/prefix/${TOLK_INSTALL_PKGCONFIGDIR}" "/prefix")
  string(REGEX REPLACE "/$" "" _tolk_up "${_tolk_up}")
  set(TOLK_PC_PREFIX "\${pcfiledir}/${_tolk_up}")
endif()
tolk_pc_path(TOLK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
tolk_pc_path(TOLK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tolk.pc.in ${PROJECT_BINARY_DIR}/tolk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tolk.pc
  DESTINATION ${TOLK_INSTALL_PKGCONFIGDIR} COMPONENT development)

# Manual pages: the program in section 1, the library in section 3.  They
# are installed compressed, as man(1) reads them and Debian policy wants
# them: gzip -9n stores no name or time stamp, so packages are reproducible.
# The target tolk_man makes them (part of "all").
find_program(TOLK_GZIP gzip)
set(_tolk_man_pages 3)
if(TARGET tolk_cli)
  list(APPEND _tolk_man_pages 1)
endif()
set(_tolk_man_outputs)
foreach(_section IN LISTS _tolk_man_pages)
  set(_page ${PROJECT_SOURCE_DIR}/docs/man/tolk.${_section})
  set(_file ${_page})
  if(TOLK_GZIP)
    set(_file ${PROJECT_BINARY_DIR}/man/tolk.${_section}.gz)
    add_custom_command(OUTPUT ${_file}
      COMMAND ${CMAKE_COMMAND} -E copy ${_page} ${PROJECT_BINARY_DIR}/man/tolk.${_section}
      COMMAND ${TOLK_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/tolk.${_section}
      DEPENDS ${_page} VERBATIM)
    list(APPEND _tolk_man_outputs ${_file})
  endif()
  if(_section STREQUAL 1)
    set(_component tools)
  else()
    set(_component development)
  endif()
  install(FILES ${_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section}
    COMPONENT ${_component})
endforeach()
add_custom_target(tolk_man ALL DEPENDS ${_tolk_man_outputs})

# Each call name finds the library's page: a link NAME.3tolk(.gz) beside
# it, in a section suffix of its own so that no page the host already has
# (dgettext(3), say) is replaced.  The names: cmake/man-links.txt.
set(_tolk_man_ext "")
if(TOLK_GZIP)
  set(_tolk_man_ext .gz)
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/man-links.txt _tolk_man_links REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/cmake/man-links.txt)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man/links)
foreach(_name IN LISTS _tolk_man_links)
  set(_link ${PROJECT_BINARY_DIR}/man/links/${_name}.3tolk${_tolk_man_ext})
  file(CREATE_LINK tolk.3${_tolk_man_ext} ${_link} SYMBOLIC)
  install(FILES ${_link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
endforeach()

# Documentation: the README and the reference notes.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.md" PATTERN man EXCLUDE)
