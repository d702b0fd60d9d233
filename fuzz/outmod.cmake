# The raster output library: sessions fed fuzzed records, tables, lines and calls.
vx_fuzz_target(fuzz_outmod_session LIBS outmod vxo_modetable vxdecode platform)
