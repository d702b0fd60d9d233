# Warnings are errors for every target of the project.
set(VX_WARNINGS
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wconversion -Wsign-conversion -Wcast-align -Wnull-dereference
  -Wformat=2 -Wimplicit-fallthrough)

function(vx_warnings target)
  target_compile_options(${target} PRIVATE ${VX_WARNINGS})
endfunction()
