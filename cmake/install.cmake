# What `cmake --install` (and `make install PREFIX=...`) puts where:
#   lib/libvtlqro.so*          the module (clients register it, never link it)
#   lib/libvtlqro-client.so*   the client runtime clients link
#   include/vtlqro/            the public headers, the client runtime's too
#   bin/vtlqro-probe, bin/vtlqro-regsvr and their manual pages
#   lib/pkgconfig/vtlqro.pc    and lib/cmake/vtlqro/ (find_package(vtlqro))
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vtlqro LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS vtlqro_client_shared EXPORT vtlqroTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vtlqro-probe vtlqro-regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/vtlqro DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_SOURCE_DIR}/man/vtlqro-probe.1 ${CMAKE_SOURCE_DIR}/man/vtlqro-regsvr.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The exported target is the client runtime with the public headers; the
# module's installed path is a variable of the package, for registration.
set_target_properties(vtlqro_client_shared PROPERTIES EXPORT_NAME client)
target_include_directories(vtlqro_client_shared INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vtlqro)
install(EXPORT vtlqroTargets NAMESPACE vtlqro:: DESTINATION ${cmake_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/vtlqroConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/vtlqroConfig.cmake
  INSTALL_DESTINATION ${cmake_dir}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vtlqroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/vtlqroConfig.cmake
  ${CMAKE_BINARY_DIR}/package/vtlqroConfigVersion.cmake DESTINATION ${cmake_dir})

# pkg-config: the prefix is found from the .pc file's own folder, so the
# prefix given at install time (cmake --install --prefix, make install
# PREFIX=...) and a staged or moved tree all hold.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
  set(pc_libdir ${CMAKE_INSTALL_LIBDIR})
else()
  string(REGEX REPLACE "[^/]+" ".." up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(pc_prefix "\${pcfiledir}/${up}")
  set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/vtlqro.pc.in ${CMAKE_BINARY_DIR}/package/vtlqro.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vtlqro.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
