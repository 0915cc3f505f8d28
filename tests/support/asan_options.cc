// Lets a test see a failed allocation as NULL under AddressSanitizer
// instead of a report, as on the target.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
