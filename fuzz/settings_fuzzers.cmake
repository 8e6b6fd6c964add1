# Fuzz targets of the settings change-file readers.
vorn_add_fuzzer(settings_ini ${CMAKE_CURRENT_LIST_DIR}/settings_ini_fuzzer.cpp qel_settings_tools)
vorn_add_fuzzer(settings_json ${CMAKE_CURRENT_LIST_DIR}/settings_json_fuzzer.cpp qel_settings_tools)
