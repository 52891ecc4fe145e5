# What `cmake --install` puts under the prefix, so that programs outside this tree can use the
# control:
#   bin/spectrel                                  the host, its manual page and bash completion
#   LIBDIR/libspectrel.so.2                       the C API (include/ondrelspectrel2/spectrel.h)
#   LIBDIR/libondrelplatform.so.2                 the platform, for hosts of the object model
#   LIBDIR/ondrelspectrel2/OndrelSpectrel2.so     the control's module, found by the C API and by
#                                                 spectrel beside their libraries, unregistered
#                                                 (the build tree links it beside its libraries too)
#   include/ondrelspectrel2/                      spectrel.h and the public headers of include/
#   LIBDIR/pkgconfig/ondrelspectrel2.pc           the C API; ondrelspectrel2-platform.pc the platform
#   LIBDIR/cmake/OndrelSpectrel2/                 find_package(OndrelSpectrel2): OndrelSpectrel2::spectrel,
#                                                 OndrelSpectrel2::platform, OndrelSpectrel2_MODULE
#   lib/python3.X/dist-packages/spectrel/         the Python module over the C API, for Debian's
#                                                 python3 (3.X), which looks there under /usr/local
#                                                 and /usr
# Every path inside is relative to the prefix, so an installed tree still works when moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ONDREL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/ondrelspectrel2)
set(ONDREL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/ondrelspectrel2)
# Where Debian's python3 finds modules of a prefix: lib/python3.X/dist-packages under /usr/local
# as under /usr (lib/python3/dist-packages only under /usr), as pip installs there.
set(ONDREL_PYTHON_DIR lib/python3/dist-packages)
if(EXISTS /usr/bin/python3)
  execute_process(COMMAND /usr/bin/python3 -c "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE ONDREL_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(NOT failed AND ONDREL_PYTHON_VERSION)
    set(ONDREL_PYTHON_DIR lib/python${ONDREL_PYTHON_VERSION}/dist-packages)
  endif()
endif()

# How one installed folder reaches another, for run paths and generated files.
function(ondrel_relative_path var from to)
  file(RELATIVE_PATH path /prefix/${from} /prefix/${to})
  string(REGEX REPLACE "/$" "" path "${path}")
  if(path STREQUAL "")
    set(path .)
  endif()
  set(${var} ${path} PARENT_SCOPE)
endfunction()
ondrel_relative_path(bin_to_lib ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
ondrel_relative_path(bin_to_module ${CMAKE_INSTALL_BINDIR} ${ONDREL_MODULE_DIR})
ondrel_relative_path(module_to_lib ${ONDREL_MODULE_DIR} ${CMAKE_INSTALL_LIBDIR})
ondrel_relative_path(pc_to_prefix ${CMAKE_INSTALL_LIBDIR}/pkgconfig "")

# The platform is a shared library other programs link (C++ hosts of the object model, and
# through libspectrel every C API host): it carries its major version in its name, as libspectrel
# does, so that a later incompatible one is never taken for it.
set_target_properties(platform PROPERTIES VERSION ${PROJECT_VERSION}.0 SOVERSION ${PROJECT_VERSION_MAJOR})

# The libraries find each other where they are installed.
set_target_properties(spectrel_capi platform PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(OndrelSpectrel2 spectrel_video PROPERTIES INSTALL_RPATH "$ORIGIN/${module_to_lib}")
set_target_properties(spectrel PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib};$ORIGIN/${bin_to_module}")

install(TARGETS spectrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS spectrel_capi platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS OndrelSpectrel2 spectrel_video LIBRARY DESTINATION ${ONDREL_MODULE_DIR})
# Every public header, the control's and the platform's, as include/ holds them.
install(FILES sdk/spectrel.h DESTINATION ${ONDREL_INCLUDE_DIR})
install(DIRECTORY include/ DESTINATION ${ONDREL_INCLUDE_DIR} FILES_MATCHING PATTERN "*.h")

# The manual page and the completion are made in the normal tree only.
if(DEFINED SPECTREL_MAN_PAGE)
  install(FILES ${SPECTREL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${SPECTREL_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# pkg-config: relative to the file itself, so that another prefix given at install time holds.
set(ONDREL_PKGCONFIG_DIR ${CMAKE_BINARY_DIR}/pkgconfig)
foreach(pc ondrelspectrel2 ondrelspectrel2-platform)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/${pc}.pc.in ${ONDREL_PKGCONFIG_DIR}/${pc}.pc @ONLY)
  install(FILES ${ONDREL_PKGCONFIG_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The CMake package.
set(ONDREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OndrelSpectrel2)
set(ONDREL_LIBRARY_PATH ${CMAKE_INSTALL_LIBDIR})
set(ONDREL_MODULE_PATH ${ONDREL_MODULE_DIR}/OndrelSpectrel2.so)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/OndrelSpectrel2Config.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/OndrelSpectrel2Config.cmake
  INSTALL_DESTINATION ${ONDREL_CMAKE_DIR}
  PATH_VARS ONDREL_LIBRARY_PATH ONDREL_INCLUDE_DIR ONDREL_MODULE_PATH)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/OndrelSpectrel2ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/OndrelSpectrel2Config.cmake
              ${CMAKE_BINARY_DIR}/cmake/OndrelSpectrel2ConfigVersion.cmake
        DESTINATION ${ONDREL_CMAKE_DIR})

# The Python module, which finds the C API's library from where it lies.
if(TARGET spectrel_python)
  ondrel_relative_path(python_to_lib ${ONDREL_PYTHON_DIR}/spectrel ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY sdk/python/spectrel DESTINATION ${ONDREL_PYTHON_DIR} FILES_MATCHING PATTERN "*.py"
          PATTERN "_library.py" EXCLUDE PATTERN "__pycache__" EXCLUDE)
  install(CODE "file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ONDREL_PYTHON_DIR}/spectrel/_library.py\"
\"# Where the C API's library lies, as the install step put it.\\nRELATIVE = '${python_to_lib}/libspectrel.so.${PROJECT_VERSION_MAJOR}'\\nABSOLUTE = None\\n\")")
endif()
