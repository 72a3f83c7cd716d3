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
  if(FW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
