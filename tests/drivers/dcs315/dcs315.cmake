# The DCS315 driver over the real PDC SDK stand-in (linked, so that the tests script its
# cameras; the binding finds the same library through LUMORA_LIBRARY_PATH).
lumora_require_targets(PDC_SDK Lumora)
lumora_add_test(dcs315_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dcs315_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/camera_dll_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/source_image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/camera_control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/camera_properties_test.cpp
  LIBS lumora_dcs315 lumora_frame PDC_SDK lumora_rawkit lumora_test_support
  LABELS threads)
add_dependencies(dcs315_driver_test pdc_sdk_lacking)

# DCS315 raw pictures: through the opener of the built plug-in library, and the format made
# in the test's own process (which loads that library as a plug-in, as the product does).
lumora_add_test(dcs315_picture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dcs315_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dcs315_picture_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dcs315_format_test.cpp
  LIBS lumora_module PDC_SDK lumora_rawkit lumora_test_support ${CMAKE_DL_LIBS}
  LABELS threads
  LOADS Lumora PDC_SDK)
