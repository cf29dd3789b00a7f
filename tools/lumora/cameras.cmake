# lumora cameras lists property identifiers in arrays that the host owns and frees.
target_sources(lumora PRIVATE ${PROJECT_SOURCE_DIR}/frame/int_array.cpp)
