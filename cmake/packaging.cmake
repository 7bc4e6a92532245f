# Debian packages, made by CPack's DEB generator from the install rules
# (scripts/package.sh runs it):
#   libtolk1     the shared library and its SONAME link        (runtime)
#   libtolk-dev  header, .so link, tolk.pc, CMake package,
#                tolk(3) and the reference notes               (development)
#   tolk-tools   the tolk program and tolk(1)                  (tools)
# Library dependencies come from dpkg-shlibdeps, from what each file really
# links: the tolk program carries the library's code (it uses its internal
# building blocks), so tolk-tools does not depend on libtolk1.  libtolk-dev
# depends on the libtolk1 of exactly its version.
if(TOLK_FUZZ)
  return()
endif()

# The Maintainer field: the person or list that answers for the packages.
# The default is a placeholder that reaches no one; a package build left at
# it warns (cpack runs cmake/package-checks.cmake).
set(TOLK_PACKAGE_CONTACT_DEFAULT "tolk developers <tolk-dev@localhost>")
set(TOLK_PACKAGE_CONTACT "${TOLK_PACKAGE_CONTACT_DEFAULT}" CACHE STRING
    "Maintainer field of the Debian packages: NAME <ADDRESS>")

# Every package carries its copyright file in /usr/share/doc/PACKAGE/.  Only
# a package (a component install) gets it, not a plain cmake --install.
set(_tolk_debs runtime libtolk1 development libtolk-dev tools tolk-tools)
while(_tolk_debs)
  list(POP_FRONT _tolk_debs _component _package)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package}
    COMPONENT ${_component} EXCLUDE_FROM_ALL)
  string(TOUPPER ${_component} _upper)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_package})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolk)
set(CPACK_PACKAGE_VENDOR "tolk developers")
set(CPACK_PACKAGE_CONTACT "${TOLK_PACKAGE_CONTACT}")
set(CPACK_TOLK_CONTACT_DEFAULT "${TOLK_PACKAGE_CONTACT_DEFAULT}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-checks.cmake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET tolk_cli)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtolk1 declares its SONAME (DEBIAN/shlibs) and runs ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(_tolk_exact "libtolk1 (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${_tolk_exact}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "pkgconf | pkg-config")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)

# The first line is the synopsis, the rest the long description.
set(_tolk_about "tolk translates the strings a program shows: it finds the binary
catalog of the text domain for the locale category and the user's
preferred locales, looks the message up, converts it to the output
character set and returns it. Without a translation the message itself
comes back.
.
")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "message catalogs for C and C++ programs - shared library
${_tolk_about}This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "message catalogs for C and C++ programs - development files
${_tolk_about}This package holds the header, the link library, the pkg-config file,
the CMake package (target tolk::tolk), the tolk(3) manual and the
reference notes.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "message catalogs for C and C++ programs - command-line program
${_tolk_about}This package holds the tolk program: it translates a message as an
application would, explains every step of a lookup, checks catalog files,
and compiles and decompiles them. It carries its own copy of the library.")

include(CPack)
