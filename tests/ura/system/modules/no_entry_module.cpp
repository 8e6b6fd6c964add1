// A module that loads but exports no factory entry.
extern "C" __attribute__((visibility("default"))) int vorn_test_module_without_entry() { return 1; }
