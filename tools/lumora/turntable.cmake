# "lumora turntable --simulate" and the demo's turntable step run the controller simulator
# inside the host.
target_link_libraries(lumora PRIVATE turntable_sim)
