# Change detection, frames, trimming and silence (no widgets); the live window
# offscreen on a scripted grab and a hand-moved clock, its requests going to
# the local HTTPS fake provider as the Gemini endpoint.
ostrel_add_test(NAME test_live_rules SOURCES test_live_rules.cpp CORE)
ostrel_add_test(NAME test_live_window SOURCES test_live_window.cpp live_rig.h
  LIBS ostrel_fake_provider_lib nlohmann_json::nlohmann_json)
