# The build's secret and constants: the key file (its path only ever reaches the
# cache, a command line or a log), fixed_iv and fixed_aad.

set(CORVEL_KEY_FILE "" CACHE FILEPATH
    "File holding the 16-byte build key as 32 hex digits; empty: draw one for this build tree")
set(CORVEL_IV "636f7276656c2d6976303031" CACHE STRING "fixed_iv: 12 bytes as 24 hex digits")
set(CORVEL_AAD "7a7231" CACHE STRING "fixed_aad: 3 bytes as 6 hex digits")

function(corvel_fail_key file what)
    message(FATAL_ERROR "corvel: build key file '${file}' ${what}")
endfunction()

# Draws 16 bytes from the operating system's random source into a file only its
# owner can read. The key goes through a pipe, never through an argument.
function(corvel_draw_key file)
    execute_process(
        COMMAND sh -c "umask 077 && od -An -tx1 -N16 /dev/urandom | tr -d ' \\n' > \"$1\" && echo >> \"$1\""
                sh "${file}"
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "corvel: could not draw a build key from /dev/urandom into '${file}'")
    endif()
endfunction()

if(CORVEL_KEY_FILE STREQUAL "")
    set(CORVEL_EFFECTIVE_KEY_FILE "${PROJECT_BINARY_DIR}/corvel-build-key.hex")
    if(NOT EXISTS "${CORVEL_EFFECTIVE_KEY_FILE}")
        corvel_draw_key("${CORVEL_EFFECTIVE_KEY_FILE}")
        message(STATUS "corvel: drew a fresh random build key into ${CORVEL_EFFECTIVE_KEY_FILE} "
                       "(owner-readable only; rebuilds of this tree reuse it)")
    endif()
else()
    get_filename_component(CORVEL_EFFECTIVE_KEY_FILE "${CORVEL_KEY_FILE}" ABSOLUTE)
endif()

# Validate without ever printing the content.
set(_key_file "${CORVEL_EFFECTIVE_KEY_FILE}")
if(NOT EXISTS "${_key_file}")
    corvel_fail_key("${_key_file}" "does not exist")
endif()
if(IS_DIRECTORY "${_key_file}")
    corvel_fail_key("${_key_file}" "is a directory, not a file")
endif()
execute_process(COMMAND test -r "${_key_file}" RESULT_VARIABLE _readable)
if(NOT _readable EQUAL 0)
    corvel_fail_key("${_key_file}" "cannot be read")
endif()
file(SIZE "${_key_file}" _key_size)
if(_key_size GREATER 4096)
    corvel_fail_key("${_key_file}" "is too large for a key file (${_key_size} bytes)")
endif()
file(READ "${_key_file}" _key_text)
string(REGEX MATCH "^[ \t\r\n]*[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][ \t\r\n]*$" _key_ok "${_key_text}")
unset(_key_text)
if(_key_ok STREQUAL "")
    corvel_fail_key("${_key_file}"
        "is malformed: it must hold exactly 32 hex digits (16 bytes), optionally surrounded by white space")
endif()
unset(_key_ok)
# Rebuild the tables when the key file changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_key_file}")

# fixed_iv and fixed_aad become a generated header of byte initialisers.
function(corvel_hex_setting name digits out_var)
    string(REGEX MATCH "^[0-9A-Fa-f]+$" ok "${${name}}")
    string(LENGTH "${${name}}" len)
    if(ok STREQUAL "" OR NOT len EQUAL digits)
        message(FATAL_ERROR "corvel: ${name} must be exactly ${digits} hex digits, got '${${name}}'")
    endif()
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " bytes "${${name}}")
    set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()
corvel_hex_setting(CORVEL_IV 24 CORVEL_IV_BYTES)
corvel_hex_setting(CORVEL_AAD 6 CORVEL_AAD_BYTES)
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_constants.h.in"
               "${PROJECT_BINARY_DIR}/generated/build_constants.h" @ONLY)
