# Release archives of the install tree, made with CPack:
#   cmake --build build/native --target package     -> .tar.gz and .deb
#   cmake --build build/windows --target package    -> .zip
# (or cpack --config BUILD/CPackConfig.cmake). They are stripped, and they
# carry the library of this build, whose tables hold this build's key: make
# the archives you ship from a build of your own key.
set(CPACK_PACKAGE_NAME corvel)
set(CPACK_PACKAGE_VENDOR corvel)
set(CORVEL_PACKAGE_CONTACT "corvel maintainers" CACHE STRING
    "The maintainer named in the release packages (a .deb requires one)")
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
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
