# Installation: the public headers under include/qvx (<qvx/...>), the
# library, the programs, a CMake package giving qvx::qvx, and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QVX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qvx)
set(QVX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qvx)

# The shared library exports only the public operations (the objects are
# compiled with hidden visibility) and carries the ABI version in its name.
set_target_properties(qvx PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(qvx INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# The public headers: include/qvx as it is (the C headers and the C++ layer
# over them), with the generated version header.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qvx DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/qvx/version.h DESTINATION ${QVX_INSTALL_INCLUDEDIR})

install(TARGETS qvx EXPORT qvxTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qvxdemo qvxinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The committed reciprocal files, found by name (qvxReciprocalFind) in
# share/qvx/reciprocals: installed there, and copied to the same place in
# the build tree so that the programs and the Python package find them
# before any installation. The library looks above its own file first; the
# configured prefix's folder is its last resort.
set(QVX_RECIPROCAL_FILES ${PROJECT_SOURCE_DIR}/data/reciprocals/exact.qvxrcp
  ${PROJECT_SOURCE_DIR}/data/reciprocals/cpuid-00a00f11.qvxrcp)
set(QVX_INSTALL_RECIPROCALDIR ${CMAKE_INSTALL_DATADIR}/qvx/reciprocals)
install(FILES ${QVX_RECIPROCAL_FILES} DESTINATION ${QVX_INSTALL_RECIPROCALDIR})
file(COPY ${QVX_RECIPROCAL_FILES} DESTINATION ${PROJECT_BINARY_DIR}/share/qvx/reciprocals)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/replay/rcp_folder.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "QVX_RECIPROCAL_FOLDER=\"${CMAKE_INSTALL_FULL_DATADIR}/qvx/reciprocals\"")
# A shared build may install the static archive of the same objects too
# (libqvx.a, qvx::qvx_static), as a distribution's development package holds
# both; a shared Windows build always makes it.
option(QVX_INSTALL_STATIC "With a shared build, also install the static library" OFF)
get_target_property(qvx_type qvx TYPE)
if(QVX_INSTALL_STATIC AND qvx_type STREQUAL SHARED_LIBRARY AND NOT TARGET qvx_static)
  add_library(qvx_static STATIC ${QVX_LAYER_OBJECTS})
  set_target_properties(qvx_static PROPERTIES OUTPUT_NAME qvx)
  target_link_libraries(qvx_static PRIVATE Threads::Threads)
endif()
if(TARGET qvx_static)
  set_target_properties(qvx_static PROPERTIES EXPORT_NAME qvx_static)
  target_include_directories(qvx_static INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS qvx_static EXPORT qvxTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(WIN32)
    # Beside qvx.dll (bin) and its import library: qvx.def, from which
    # MSVC's lib makes an import library.
    install(FILES ${PROJECT_BINARY_DIR}/qvx.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()
# The installed programs find a shared libqvx beside them, wherever the
# prefix is: a run path relative to their own directory. A run path given
# by the caller (CMAKE_INSTALL_RPATH) stands.
if(qvx_type STREQUAL SHARED_LIBRARY AND NOT DEFINED CMAKE_INSTALL_RPATH)
  file(RELATIVE_PATH qvx_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(qvxdemo qvxinfo PROPERTIES INSTALL_RPATH "$ORIGIN/${qvx_bin_to_lib}")
endif()

install(EXPORT qvxTargets NAMESPACE qvx:: FILE qvxTargets.cmake DESTINATION ${QVX_INSTALL_CMAKEDIR})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/qvxConfig.cmake @ONLY CONTENT
[[# qvx: find_package(qvx) gives the target qvx::qvx.
include(CMakeFindDependencyMacro)
# The library's workers: a static qvx links the platform's threads.
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/qvxTargets.cmake")
]])
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qvxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qvxConfig.cmake ${PROJECT_BINARY_DIR}/qvxConfigVersion.cmake
  DESTINATION ${QVX_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the file itself, so that the package works
# wherever `cmake --install --prefix` puts it. The library needs no C++
# runtime, so a C program links it as it is; a static one with the thread
# flag its workers need (a shared one records its own dependencies).
file(RELATIVE_PATH QVX_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QVX_PC_TO_PREFIX "${QVX_PC_TO_PREFIX}")
set(QVX_PC_LIBS "-L\${libdir} -lqvx")
set(QVX_PC_LIBS_PRIVATE "-pthread")
if(qvx_type STREQUAL STATIC_LIBRARY)
  string(APPEND QVX_PC_LIBS " -pthread")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/qvx.pc @ONLY CONTENT
[[prefix=${pcfiledir}/@QVX_PC_TO_PREFIX@
exec_prefix=${prefix}
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: qvx
Description: Processor-dispatched element-wise division of single-precision images
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: @QVX_PC_LIBS@
Libs.private: @QVX_PC_LIBS_PRIVATE@
]])
install(FILES ${PROJECT_BINARY_DIR}/qvx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
