# The host's PNG decoder against libpng on the same fuzzed files.
vx_fuzz_target(fuzz_png_reader LIBS vxhostcore)
