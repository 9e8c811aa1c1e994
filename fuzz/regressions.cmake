# Hand-made inputs that fuzzing does not reach by itself, written into the
# build tree at configure time (they are large and regular): nesting far
# deeper than any real file, and a provider body cut off after 2 MB.
set(_deep_open "")
set(_deep_close "")
string(REPEAT "[" 100000 _deep_open)
string(REPEAT "]" 100000 _deep_close)
file(WRITE ${_regressions}/fuzz_config/deep_nesting.json "{\"lang\": \"en\", \"x\": ${_deep_open}${_deep_close}}")
file(WRITE ${_regressions}/fuzz_config/deep_unclosed.json "{\"x\": ${_deep_open}")
# The first byte picks the status: 0 for 200, 2 for 400.
string(ASCII 2 _status_400)
file(WRITE ${_regressions}/fuzz_adapters/deep_error_body.json "${_status_400}${_deep_open}${_deep_close}")
string(REPEAT "answer text " 180000 _long)
file(WRITE ${_regressions}/fuzz_adapters/truncated_2mb.json
  "${_status_400}{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"${_long}")
