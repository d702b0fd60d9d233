# The host's inflater against zlib over fuzzed zlib streams.
if(TARGET vxhostcore)
  find_package(ZLIB REQUIRED)
  vx_fuzz_target(fuzz_zlib_inflate LIBS vxhostcore ZLIB::ZLIB)
endif()
