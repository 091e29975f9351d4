# pavaro_warnings(target): the project's warning set, as errors unless PAVARO_WERROR is off.
function(pavaro_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(PAVARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 at -O2 reports false positives inside libstdc++ itself: restrict on std::string
    # concatenation (GCC bug 105329), null dereferences in std::streambuf, and maybe-uninitialized
    # members of an empty std::optional (GCC bug 80635).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict -Wno-null-dereference
                                               -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()
