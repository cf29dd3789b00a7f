# "lumora series" runs a capture series through the host-side series code.
target_link_libraries(lumora PRIVATE lumora_series)
