# Compiler settings shared by every target of ours.

# FW_SANITIZE=ON: address and undefined-behaviour sanitizers; FW_SANITIZE=thread: the
# thread sanitizer (it cannot be combined with the address sanitizer).
if(FW_SANITIZE STREQUAL "thread")
  # The instrumentation makes g++ 12's flow analysis report optional strings and variants
  # as maybe uninitialized where they are not; that warning stays on in the other builds.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=thread)
elseif(FW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# fw_warnings(target): our own code builds clean with these.
function(fw_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # In a batched build each source is compiled as an included file, and g++ then warns about a
  # class whose fields use that source's anonymous-namespace types as if it were defined in a
  # header that several sources share; it is not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE "$<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>")
  endif()
  # At -O3 g++ 12 raises these flow-based warnings falsely inside libstdc++'s inlined string,
  # vector, optional and variant code (GCC bugs 105329, 105651, 106199); the -O2 builds keep them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(noisy -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds -Wno-maybe-uninitialized)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:${noisy}>")
  endif()
  if(FW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The fuzzing configuration: Debian's libFuzzer runtime is built against GCC's standard
# library while our code needs libc++ 16 for C++23 under clang, so everything is compiled
# with libc++ and the runtime is linked by hand, after our objects, with libstdc++ beside it.
if(FW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FW_FUZZ needs clang (configure with CC=clang-16 CXX=clang++-16)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>)
  add_link_options(-fsanitize=address,undefined -stdlib=libc++)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                  OUTPUT_VARIABLE clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(FW_LIBFUZZER_RUNTIME libclang_rt.fuzzer-x86_64.a
            PATHS ${clang_resources}/lib/linux NO_DEFAULT_PATH REQUIRED)
endif()
