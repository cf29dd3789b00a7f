# The demo's pictures step writes its sample files with the sample generator.
target_link_libraries(lumora PRIVATE lumora_samples)
