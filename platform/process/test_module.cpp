// Loaded by the process tests: one export to find and to trace back to this file.
extern "C" __attribute__((visibility("default"))) int process_test_module_answer() { return 42; }
