# The stream decoder over fuzzed streams (its target lives with the decoder).
vx_fuzz_target(fuzz_stream_decoder SOURCE ${PROJECT_SOURCE_DIR}/tools/stream_decoder/fuzz/decode_fuzzer.cpp
               LIBS vxdecode)
