# The corvel package: find_package(corvel) gives the imported target
# corvel::corvel (the shared library and its public header).
include("${CMAKE_CURRENT_LIST_DIR}/corvelTargets.cmake")
