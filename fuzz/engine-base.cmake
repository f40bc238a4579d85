# The engine's readers of typed and imported text: dates, times, numbers and words.
fg_fuzz_target(fuzz_engine_texts EngineTexts.cpp DEPS engine)
