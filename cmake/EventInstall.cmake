# What `cmake --install` puts under the prefix:
#
#   lib/libEvent.so.*, lib/libqor.so.*     the two libraries, with their sonames
#   include/Event, include/Qor             the public headers
#   lib/cmake/Event                        find_package(Event): Event::Event,
#                                          which brings Event::qor with it
#   lib/pkgconfig/Event.pc                 the same for pkg-config
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(EVENT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Event")

install(TARGETS qor Event EXPORT EventTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT EventTargets NAMESPACE Event:: DESTINATION "${EVENT_INSTALL_CMAKEDIR}")

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/EventConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/EventConfig.cmake" INSTALL_DESTINATION "${EVENT_INSTALL_CMAKEDIR}")
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/EventConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/EventConfig.cmake"
  "${PROJECT_BINARY_DIR}/EventConfigVersion.cmake" DESTINATION "${EVENT_INSTALL_CMAKEDIR}")

# Event.pc names the prefix that the files go to, which `cmake --install
# --prefix` may change after configuring; so the file is written when it is
# installed, from a template whose other fields are filled in now.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(EVENT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(EVENT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(EVENT_PC_PREFIX "@EVENT_PC_PREFIX@")  # left for the install
configure_file("${CMAKE_CURRENT_LIST_DIR}/Event.pc.in" "${PROJECT_BINARY_DIR}/Event.pc.in" @ONLY)
install(CODE "
  set(EVENT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/Event.pc.in\" \"${PROJECT_BINARY_DIR}/Event.pc\" @ONLY)
")
install(FILES "${PROJECT_BINARY_DIR}/Event.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
