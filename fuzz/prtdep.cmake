# The model database: the six entry points with fuzzed contexts, and the
# evaluator and leaf reader over fuzzed and mutated images.
vx_fuzz_target(fuzz_db_entry LIBS prtdep prtdep_image vx_headers platform)
vx_fuzz_target(fuzz_rule_eval LIBS prtdep_core prtdep_builder platform)
