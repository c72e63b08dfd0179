# Packages of the installed tree: `cpack -G DEB` in a build directory makes
# a Debian package of everything the project installs (library, headers,
# CMake package, qvx.pc, programs). There are no components: every install()
# rule of the project is packed, so files that later parts install with
# install() (a Python module, man pages) travel without a change here.
# Parts whose files need further Debian packages recommend them, as
# python/CMakeLists.txt does:
#   set_property(GLOBAL APPEND PROPERTY QVX_PACKAGE_RECOMMENDS python3-numpy)
# The configuration is written once the top-level directory is read, so
# that such lines count wherever they stand.
set(QVX_PACKAGE_MAINTAINER "qvx maintainers <qvx@invalid>" CACHE STRING
  "Maintainer field of the packages")

function(qvx_write_package_config)
  set(CPACK_PACKAGE_NAME qvx)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Processor-dispatched element-wise division of single-precision images")
  set(CPACK_PACKAGE_DESCRIPTION
    "qvx divides single-precision images element by element through SIMD kernels chosen from the processor's features, with C linkage. The package holds the library, its headers, a CMake package (find_package(qvx)), qvx.pc and the programs qvxdemo and qvxinfo.")
  set(CPACK_PACKAGE_CONTACT "${QVX_PACKAGE_MAINTAINER}")
  # Debug information stays in the build; the package holds stripped files.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
  find_program(QVX_DPKG_DEB dpkg-deb)
  mark_as_advanced(QVX_DPKG_DEB)
  if(QVX_DPKG_DEB)
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()

  # Debian: installed under /usr; qvx_<version>_<arch>.deb.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  get_target_property(qvx_type qvx TYPE)
  if(qvx_type STREQUAL SHARED_LIBRARY)
    # A shlibs file for packages built against this one, and the ldconfig trigger.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  endif()
  # Run-time dependencies from the programs and the library themselves where
  # dpkg-shlibdeps is at hand (dpkg-dev), otherwise the C and C++ run-times.
  find_program(QVX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(QVX_DPKG_SHLIBDEPS)
  if(QVX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
  # What parts of the package need beyond the library (the Python module's
  # NumPy): recommended, so that a C user does not have to take them.
  get_property(recommends GLOBAL PROPERTY QVX_PACKAGE_RECOMMENDS)
  list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qvx_write_package_config)
