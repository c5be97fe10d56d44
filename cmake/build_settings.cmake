# The build's sealing mode, its secret and its constants: the key file (only
# its path ever reaches the cache, a command line or a log), fixed_iv (gcm
# only) and fixed_aad.

set(CORVEL_MODE "gcm" CACHE STRING
    "Sealing: gcm (AES-128-GCM under CORVEL_IV, the default) or siv (AES-SIV, RFC 5297)")
set_property(CACHE CORVEL_MODE PROPERTY STRINGS gcm siv)
if(NOT CORVEL_MODE STREQUAL "gcm" AND NOT CORVEL_MODE STREQUAL "siv")
    message(FATAL_ERROR "corvel: CORVEL_MODE must be gcm or siv, got '${CORVEL_MODE}'")
endif()

set(CORVEL_KEY_FILE "" CACHE FILEPATH
    "File holding the build key as hex digits (gcm: 32, siv: 64); empty: draw one for this build tree")
set(CORVEL_IV "" CACHE STRING
    "fixed_iv of a gcm build: 12 bytes as 24 hex digits; empty: 636f7276656c2d6976303031")
set(CORVEL_AAD "7a7231" CACHE STRING "fixed_aad: 3 bytes as 6 hex digits")

# The key file is judged by the table generator alone, when it runs at build
# time: a bad file stops the build with the generator's message, which names
# the file and never its content. Without a key file the build draws one,
# through the generator, into the build tree once.
if(CORVEL_KEY_FILE STREQUAL "")
    if(CORVEL_MODE STREQUAL "gcm")
        set(CORVEL_EFFECTIVE_KEY_FILE "${PROJECT_BINARY_DIR}/corvel-build-key.hex")
    else()
        set(CORVEL_EFFECTIVE_KEY_FILE "${PROJECT_BINARY_DIR}/corvel-build-key-siv.hex")
    endif()
    set(CORVEL_DRAW_KEY ON)
    if(NOT EXISTS "${CORVEL_EFFECTIVE_KEY_FILE}")
        message(STATUS "corvel: no CORVEL_KEY_FILE: the build draws a fresh random ${CORVEL_MODE} "
                       "build key into ${CORVEL_EFFECTIVE_KEY_FILE} (owner-readable only; "
                       "rebuilds of this tree reuse it). BACK UP THIS KEY FILE: texts sealed "
                       "by this build open only with a build of this key, and deleting the "
                       "build tree deletes it")
    endif()
else()
    get_filename_component(CORVEL_EFFECTIVE_KEY_FILE "${CORVEL_KEY_FILE}" ABSOLUTE)
    set(CORVEL_DRAW_KEY OFF)
endif()

# fixed_iv and fixed_aad become a generated header of byte initialisers.
function(corvel_hex_setting name value digits out_var)
    string(REGEX MATCH "^[0-9A-Fa-f]+$" ok "${value}")
    string(LENGTH "${value}" len)
    if(ok STREQUAL "" OR NOT len EQUAL digits)
        message(FATAL_ERROR "corvel: ${name} must be exactly ${digits} hex digits, got '${value}'")
    endif()
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " bytes "${value}")
    set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()
if(CORVEL_MODE STREQUAL "siv")
    if(NOT CORVEL_IV STREQUAL "")
        message(FATAL_ERROR "corvel: CORVEL_IV has no role in a siv build: AES-SIV derives its IV "
                            "from the text. Leave CORVEL_IV empty (-DCORVEL_IV=) with "
                            "CORVEL_MODE=siv.")
    endif()
    set(CORVEL_EFFECTIVE_IV "")
    set(CORVEL_IV_BYTES "")
    set(CORVEL_MODE_SIV 1)
else()
    set(CORVEL_EFFECTIVE_IV "${CORVEL_IV}")
    if(CORVEL_EFFECTIVE_IV STREQUAL "")
        set(CORVEL_EFFECTIVE_IV "636f7276656c2d6976303031")
    endif()
    corvel_hex_setting(CORVEL_IV "${CORVEL_EFFECTIVE_IV}" 24 CORVEL_IV_BYTES)
    set(CORVEL_MODE_SIV 0)
endif()
corvel_hex_setting(CORVEL_AAD "${CORVEL_AAD}" 6 CORVEL_AAD_BYTES)

# Key rotation: a build that also opens the texts of a previous build. The
# previous key file (its path only, like CORVEL_KEY_FILE) makes a second,
# open-only set of table stores; CORVEL_PREVIOUS_MODE, CORVEL_PREVIOUS_IV and
# CORVEL_PREVIOUS_AAD are the previous build's settings, with the same
# defaults as CORVEL_MODE, CORVEL_IV and CORVEL_AAD.
set(CORVEL_PREVIOUS_KEY_FILE "" CACHE FILEPATH
    "Key file of a previous build whose texts this build opens too (its key rotation); empty: none")
set(CORVEL_PREVIOUS_MODE "gcm" CACHE STRING "Sealing mode of the previous build: gcm or siv")
set_property(CACHE CORVEL_PREVIOUS_MODE PROPERTY STRINGS gcm siv)
set(CORVEL_PREVIOUS_IV "" CACHE STRING
    "fixed_iv of a gcm previous build: 24 hex digits; empty: 636f7276656c2d6976303031")
set(CORVEL_PREVIOUS_AAD "7a7231" CACHE STRING "fixed_aad of the previous build: 6 hex digits")
if(NOT CORVEL_PREVIOUS_MODE STREQUAL "gcm" AND NOT CORVEL_PREVIOUS_MODE STREQUAL "siv")
    message(FATAL_ERROR
            "corvel: CORVEL_PREVIOUS_MODE must be gcm or siv, got '${CORVEL_PREVIOUS_MODE}'")
endif()
set(CORVEL_PREVIOUS_IV_BYTES "")
set(CORVEL_EFFECTIVE_PREVIOUS_IV "")
if(CORVEL_PREVIOUS_KEY_FILE STREQUAL "")
    set(CORVEL_HAS_PREVIOUS 0)
    set(CORVEL_PREVIOUS_MODE_SIV 0)
    set(CORVEL_PREVIOUS_AAD_BYTES "")
else()
    get_filename_component(CORVEL_EFFECTIVE_PREVIOUS_KEY_FILE "${CORVEL_PREVIOUS_KEY_FILE}"
                           ABSOLUTE)
    set(CORVEL_HAS_PREVIOUS 1)
    # A rotation whose previous key is the build's own key rotates nothing.
    # The files are compared by their SHA-256 digests, so the key never enters
    # a CMake variable; the digests live in two plain variables, never cached
    # or printed, and are dropped at once. A file that is missing yet is left
    # to the generator, which names it at build time.
    if(EXISTS "${CORVEL_EFFECTIVE_KEY_FILE}" AND NOT IS_DIRECTORY "${CORVEL_EFFECTIVE_KEY_FILE}"
       AND EXISTS "${CORVEL_EFFECTIVE_PREVIOUS_KEY_FILE}"
       AND NOT IS_DIRECTORY "${CORVEL_EFFECTIVE_PREVIOUS_KEY_FILE}")
        file(SHA256 "${CORVEL_EFFECTIVE_KEY_FILE}" corvel_key_digest)
        file(SHA256 "${CORVEL_EFFECTIVE_PREVIOUS_KEY_FILE}" corvel_previous_key_digest)
        if(corvel_key_digest STREQUAL corvel_previous_key_digest)
            unset(corvel_key_digest)
            unset(corvel_previous_key_digest)
            message(FATAL_ERROR
                    "corvel: the previous key file '${CORVEL_EFFECTIVE_PREVIOUS_KEY_FILE}' "
                    "(CORVEL_PREVIOUS_KEY_FILE) holds the same key as the build key file "
                    "'${CORVEL_EFFECTIVE_KEY_FILE}': a rotation build seals with a new key and "
                    "opens the old one's texts too. Draw a new build key with "
                    "corvel-tablegen --mode ${CORVEL_MODE} --new-key FILE and pass it as "
                    "CORVEL_KEY_FILE, or leave CORVEL_PREVIOUS_KEY_FILE empty.")
        endif()
        unset(corvel_key_digest)
        unset(corvel_previous_key_digest)
    endif()
    if(CORVEL_PREVIOUS_MODE STREQUAL "siv")
        if(NOT CORVEL_PREVIOUS_IV STREQUAL "")
            message(FATAL_ERROR "corvel: CORVEL_PREVIOUS_IV has no role when the previous build "
                                "is a siv build (CORVEL_PREVIOUS_MODE=siv); leave it empty")
        endif()
        set(CORVEL_PREVIOUS_MODE_SIV 1)
    else()
        set(CORVEL_EFFECTIVE_PREVIOUS_IV "${CORVEL_PREVIOUS_IV}")
        if(CORVEL_EFFECTIVE_PREVIOUS_IV STREQUAL "")
            set(CORVEL_EFFECTIVE_PREVIOUS_IV "636f7276656c2d6976303031")
        endif()
        corvel_hex_setting(CORVEL_PREVIOUS_IV "${CORVEL_EFFECTIVE_PREVIOUS_IV}" 24
                           CORVEL_PREVIOUS_IV_BYTES)
        set(CORVEL_PREVIOUS_MODE_SIV 0)
    endif()
    corvel_hex_setting(CORVEL_PREVIOUS_AAD "${CORVEL_PREVIOUS_AAD}" 6 CORVEL_PREVIOUS_AAD_BYTES)
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_constants.h.in"
               "${PROJECT_BINARY_DIR}/generated/build_constants.h" @ONLY)
