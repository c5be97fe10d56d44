# The Debian packages libcorvel1, libcorvel-dev and corvel-tools (see
# packaging.cmake), made by CPack's DEB generator from components of their
# own. Those components are excluded from a plain install, so `cmake
# --install`, the .tar.gz and the .zip keep the tree's own layout, while the
# packages get Debian's: prefix /usr, the library in the multiarch directory,
# no RUNPATH, a gzipped manual page and a documentation directory for each.

if(NOT CORVEL_PACKAGE_CONTACT MATCHES "^[^<>]*[^ <>] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR "corvel: CORVEL_PACKAGE_CONTACT must be \"Name <address>\", as a .deb's "
                        "Maintainer field and its changelog need, got '${CORVEL_PACKAGE_CONTACT}'")
endif()
find_program(CORVEL_GZIP gzip DOC "gzip, for the manual page and changelogs of the .deb packages")
if(NOT CORVEL_GZIP)
    message(FATAL_ERROR "corvel: the .deb packages need gzip, which was not found")
endif()

set(corvel_deb_libdir lib)
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(corvel_deb_libdir "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
set(corvel_deb_library_package "libcorvel${PROJECT_VERSION_MAJOR}")
set(corvel_deb_packages ${corvel_deb_library_package} libcorvel-dev corvel-tools)
set(corvel_deb_dir "${PROJECT_BINARY_DIR}/debian")

# gzip -9n: compressed as Debian wants it, without a time stamp or name, so
# that the same input gives the same package.
function(corvel_gzip input output)
    execute_process(COMMAND "${CORVEL_GZIP}" -9nc "${input}" OUTPUT_FILE "${output}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "corvel: gzip could not compress ${input}")
    endif()
endfunction()

# The changelog of a native package: one entry for this version, dated by
# SOURCE_DATE_EPOCH when it is set (string(TIMESTAMP) reads it).
string(TIMESTAMP corvel_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${corvel_deb_dir}/changelog"
               @ONLY)
corvel_gzip("${corvel_deb_dir}/changelog" "${corvel_deb_dir}/changelog.gz")
string(TIMESTAMP corvel_year "%Y" UTC)
set(corvel_copyright_years 2026)
if(corvel_year GREATER 2026)
    set(corvel_copyright_years "2026-${corvel_year}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in" "${corvel_deb_dir}/copyright"
               @ONLY)
corvel_gzip("${PROJECT_BINARY_DIR}/corvel.1" "${corvel_deb_dir}/corvel.1.gz")
foreach(package IN LISTS corvel_deb_packages)
    install(FILES "${corvel_deb_dir}/copyright" "${corvel_deb_dir}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
            COMPONENT ${package} EXCLUDE_FROM_ALL)
endforeach()

# libcorvel1: the library and its SONAME link; libcorvel-dev: the link
# libcorvel.so, the headers, the CMake package and the pkg-config files, all
# found from /usr/lib/<multiarch>.
install(TARGETS corvel EXPORT corvel-deb-targets
        LIBRARY DESTINATION "${corvel_deb_libdir}" COMPONENT ${corvel_deb_library_package}
                NAMELINK_COMPONENT libcorvel-dev EXCLUDE_FROM_ALL)
install(FILES include/corvel.h include/corvel.hpp "${corvel_public_generated}/corvel_version.h"
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libcorvel-dev EXCLUDE_FROM_ALL)
install(EXPORT corvel-deb-targets NAMESPACE corvel:: FILE corvelTargets.cmake
        DESTINATION "${corvel_deb_libdir}/cmake/corvel" COMPONENT libcorvel-dev EXCLUDE_FROM_ALL)
install(FILES cmake/corvelConfig.cmake "${PROJECT_BINARY_DIR}/corvelConfigVersion.cmake"
        DESTINATION "${corvel_deb_libdir}/cmake/corvel" COMPONENT libcorvel-dev EXCLUDE_FROM_ALL)
file(RELATIVE_PATH corvel_pc_to_prefix "/prefix/${corvel_deb_libdir}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" corvel_pc_to_prefix "${corvel_pc_to_prefix}")
set(corvel_tree_libdir "${CMAKE_INSTALL_LIBDIR}")
set(CMAKE_INSTALL_LIBDIR "${corvel_deb_libdir}")  # for the templates only
configure_file(cmake/corvel.pc.in "${corvel_deb_dir}/corvel.pc" @ONLY)
configure_file(cmake/corvel++.pc.in "${corvel_deb_dir}/corvel++.pc" @ONLY)
set(CMAKE_INSTALL_LIBDIR "${corvel_tree_libdir}")
install(FILES "${corvel_deb_dir}/corvel.pc" "${corvel_deb_dir}/corvel++.pc"
        DESTINATION "${corvel_deb_libdir}/pkgconfig" COMPONENT libcorvel-dev EXCLUDE_FROM_ALL)
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/libcorvel-dev"
        COMPONENT libcorvel-dev EXCLUDE_FROM_ALL)
install(FILES ${corvel_reference_docs} DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/libcorvel-dev/doc"
        COMPONENT libcorvel-dev EXCLUDE_FROM_ALL)

# corvel-tools: the host, which loads libcorvel.so.1 by name. In /usr/bin it
# finds the library where the loader finds every system library, so it
# carries no RUNPATH (Debian's policy on RPATH).
install(TARGETS corvel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT corvel-tools
        EXCLUDE_FROM_ALL)
install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:corvel_cli>\")"
        COMPONENT corvel-tools EXCLUDE_FROM_ALL)
install(FILES "${corvel_deb_dir}/corvel.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
        COMPONENT corvel-tools EXCLUDE_FROM_ALL)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE corvel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# shlibs: a package that links libcorvel.so.1 depends on this version or a
# later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

string(TOUPPER "${corvel_deb_library_package}" library_component)
set(CPACK_DEBIAN_${library_component}_PACKAGE_NAME ${corvel_deb_library_package})
set(CPACK_DEBIAN_${library_component}_PACKAGE_SECTION libs)
string(CONCAT CPACK_COMPONENT_${library_component}_DESCRIPTION
    "The shared library libcorvel.so.${PROJECT_VERSION_MAJOR}, with the three C functions\n"
    "zr_encrypt, zr_decrypt and FreeDLL. Its tables hold the build key of the\n"
    "build that made this package: the texts it seals open only with a library\n"
    "of the same key.")
# The library's control files: shlibs (generated) and the ldconfig trigger.
# CPack adds a postinst and a postrm that run ldconfig to a package with a
# library in /usr/lib unless the package brings scripts of those names; with
# the trigger they would run it twice, so two names of files that do not
# exist stand in for them (CPack warns "missing file" and adds nothing).
set(CPACK_DEBIAN_${library_component}_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/cmake/debian/triggers"
    "${corvel_deb_dir}/no-maintainer-scripts/postinst"
    "${corvel_deb_dir}/no-maintainer-scripts/postrm")

set(CPACK_DEBIAN_LIBCORVEL-DEV_PACKAGE_NAME libcorvel-dev)
set(CPACK_DEBIAN_LIBCORVEL-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBCORVEL-DEV_PACKAGE_DEPENDS
    "${corvel_deb_library_package} (= ${PROJECT_VERSION})")
string(CONCAT CPACK_COMPONENT_LIBCORVEL-DEV_DESCRIPTION
    "The development files of libcorvel${PROJECT_VERSION_MAJOR}: the C header corvel.h, the C++ header\n"
    "corvel.hpp, the link libcorvel.so, the CMake package (find_package(corvel),\n"
    "target corvel::corvel) and the pkg-config files corvel and corvel++.")

set(CPACK_DEBIAN_CORVEL-TOOLS_PACKAGE_NAME corvel-tools)
set(CPACK_DEBIAN_CORVEL-TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_CORVEL-TOOLS_PACKAGE_DEPENDS
    "${corvel_deb_library_package} (>= ${PROJECT_VERSION})")
string(CONCAT CPACK_COMPONENT_CORVEL-TOOLS_DESCRIPTION
    "The command corvel, which seals and opens texts with the library\n"
    "libcorvel.so.${PROJECT_VERSION_MAJOR} and moves stored texts from one key to another\n"
    "(corvel reseal).")

# The DEB generator makes only these packages; the archives hold the plain
# install (CPACK_ARCHIVE_COMPONENT_INSTALL stays off).
set(CPACK_COMPONENTS_ALL ${corvel_deb_packages})
