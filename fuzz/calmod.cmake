# The calibration library: list file and whole jobs, and the table file
# container with curve installation.
vx_fuzz_target(fuzz_cal_flow LIBS calmod_core platform)
vx_fuzz_target(fuzz_table_file LIBS calmod_core platform)
