# Arbitrary table files walked through the work-area dataset.
fg_fuzz_target(fuzz_dataset_walk DatasetWalk.cpp DEPS engine_dataset)
