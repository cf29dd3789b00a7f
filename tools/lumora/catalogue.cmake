# The library asks the host's questions through the answerer the host exports.
target_link_options(lumora PRIVATE -Wl,--export-dynamic-symbol=LumoraHostInteraction)
