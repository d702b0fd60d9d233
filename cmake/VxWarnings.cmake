# The project's warning set, for every target of its own. Warnings become
# errors only with VX_WERROR=ON (CI sets it): a user's or packager's build with
# another compiler or flags must not fail on a new diagnostic.
set(VX_WERROR_FLAGS "")
if(VX_WERROR)
  set(VX_WERROR_FLAGS -Werror)
endif()

set(VX_WARNINGS
  -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion -Wsign-conversion -Wcast-align -Wnull-dereference
  -Wformat=2 -Wimplicit-fallthrough
  ${VX_WERROR_FLAGS})

function(vx_warnings target)
  target_compile_options(${target} PRIVATE ${VX_WARNINGS})
endfunction()
