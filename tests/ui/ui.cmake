# The windows, driven on Qt's offscreen platform by a scripted user: the thumbnail list, the
# folder tree and the browse dialogs over real folders and scans; the catalogue dialogs over
# a real registry store, alone and through the calibration manager.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_library(lumora_ui_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/ui_support.cpp)
target_link_libraries(lumora_ui_test_support PUBLIC lumora_qt lumora_test_support Qt6::Test GTest::gtest)
target_include_directories(lumora_ui_test_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)

lumora_add_test(ui_browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/slist_ctrl_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/folder_tree_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/browse_dialog_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/white_balance_views_test.cpp
  LIBS lumora_ui_test_support lumora_browser_ui lumora_pictures lumora_samples
  LABELS threads)
lumora_add_test(ui_catalogue
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogue_dialogs_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/calibration_dialogs_test.cpp
  LIBS lumora_ui_test_support lumora_catalogue_dialogs lumora_pictures)
# The directory picker as a host meets it: through the built plug-in, loaded with dlopen.
# With a display that names no server, a host run as a process of its own (browse_host) and
# the desktop host's help.
add_executable(browse_host ${CMAKE_CURRENT_LIST_DIR}/browse_host.cpp)
target_include_directories(browse_host PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(browse_host PRIVATE lumora_interfaces brxcore ${CMAKE_DL_LIBS})
lumora_add_test(ui_picker_library
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picker_library_test.cpp
  LIBS lumora_test_support ${CMAKE_DL_LIBS})
add_dependencies(ui_picker_library browse_host lumora-studio)
target_compile_definitions(ui_picker_library PRIVATE BROWSE_HOST="$<TARGET_FILE:browse_host>")
lumora_require_targets(Lumora)
add_dependencies(ui_picker_library Lumora)
