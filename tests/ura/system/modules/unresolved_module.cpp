// A module that cannot be opened with RTLD_NOW: it needs a symbol nothing defines.
extern "C" void vorn_test_symbol_defined_nowhere();

extern "C" __attribute__((visibility("default"))) void vorn_test_module_unresolved() {
    vorn_test_symbol_defined_nowhere();
}
