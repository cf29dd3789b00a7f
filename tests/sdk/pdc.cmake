# A second build of the PDC SDK stand-in that lacks DCKCMSSenseCache, in a folder of its own:
# the binding must refuse it whole.
lumora_require_targets(PDC_SDK)
get_target_property(PDC_SOURCES_OF_SDK PDC_SDK SOURCES)
add_library(pdc_sdk_lacking SHARED ${PDC_SOURCES_OF_SDK})
target_compile_definitions(pdc_sdk_lacking PRIVATE PDC_OMIT_SENSE_CACHE)
target_include_directories(pdc_sdk_lacking PRIVATE ${PROJECT_SOURCE_DIR}/sdk/pdc/src
                           ${PROJECT_SOURCE_DIR})
target_link_libraries(pdc_sdk_lacking PRIVATE pdc_headers lumora_rawkit Threads::Threads)
set_target_properties(pdc_sdk_lacking PROPERTIES OUTPUT_NAME PDC_SDK
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-libs/pdc-lacking)

lumora_add_test(pdc_sdk_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdc_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/drivers/dcs315/dcs315_fixture.cpp
  LIBS PDC_SDK lumora_rawkit lumora_test_support
  LABELS threads)
