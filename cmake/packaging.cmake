# Release archives of the install tree, made with CPack:
#   cmake --build build/native --target package     -> .tar.gz and three .deb
#   cmake --build build/windows --target package    -> .zip
# (or cpack --config BUILD/CPackConfig.cmake). They are stripped, and they
# carry the library of this build, whose tables hold this build's key: make
# the archives you ship from a build of your own key.
#
# The .tar.gz and the .zip hold the install tree as `cmake --install` makes
# it. The .deb packages follow the Debian policy for a shared library, from
# their own install rules below (components left out of a plain install):
#   libcorvel1     the library in /usr/lib/<multiarch>, with its shlibs and
#                  the ldconfig trigger
#   libcorvel-dev  the headers, the libcorvel.so link, the CMake package and
#                  the pkg-config files
#   corvel-tools   the host and its manual page
# each with /usr/share/doc/PACKAGE/copyright and changelog.gz.
set(CPACK_PACKAGE_NAME corvel)
set(CPACK_PACKAGE_VENDOR corvel)
set(CORVEL_PACKAGE_CONTACT "corvel maintainers <corvel@maintainers.invalid>" CACHE STRING
    "Maintainer of the release packages, \"Name <address>\"; the default is a placeholder: set your own")
# Trees configured before the default had an address keep that default.
if(CORVEL_PACKAGE_CONTACT STREQUAL "corvel maintainers")
    set_property(CACHE CORVEL_PACKAGE_CONTACT PROPERTY VALUE
                 "corvel maintainers <corvel@maintainers.invalid>")
endif()
set(CPACK_PACKAGE_CONTACT "${CORVEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Seals short texts into printable texts and opens them again (${CORVEL_MODE} build)")
set(CPACK_PACKAGE_DESCRIPTION
    "A small C++ library with three C functions, zr_encrypt, zr_decrypt and FreeDLL, and the corvel host.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")
set(corvel_mode_suffix "")
if(NOT CORVEL_MODE STREQUAL "gcm")
    set(corvel_mode_suffix "-${CORVEL_MODE}")
endif()
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "corvel-${PROJECT_VERSION}${corvel_mode_suffix}-windows-x64")
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_PACKAGE_FILE_NAME
        "corvel-${PROJECT_VERSION}${corvel_mode_suffix}-linux-${CMAKE_SYSTEM_PROCESSOR}")
    include(cmake/debian_packages.cmake)
endif()
include(CPack)
