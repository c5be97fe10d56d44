# cmake -Dwhy=TEXT -P fail_with.cmake: a test that fails and says why.
message(FATAL_ERROR "${why}")
