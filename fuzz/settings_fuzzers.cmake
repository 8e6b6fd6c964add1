# Fuzz targets of the settings change-file readers.
vorn_add_fuzzer(settings_ini ${CMAKE_CURRENT_LIST_DIR}/settings_ini_fuzzer.cpp qel_settings_tools)
vorn_add_fuzzer(settings_json ${CMAKE_CURRENT_LIST_DIR}/settings_json_fuzzer.cpp qel_settings_tools)
# The INI file applied to the sample structure of the tests, through their map locator.
vorn_add_fuzzer(settings_update ${CMAKE_CURRENT_LIST_DIR}/settings_update_fuzzer.cpp qel_settings_tools storage_services)
target_sources(fuzz_settings_update PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/map_service_locator.cpp)
target_include_directories(fuzz_settings_update PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
